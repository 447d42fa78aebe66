// Appending to an existing table: the time to append M rows to an indexed
// table that already holds N rows (the database opened from its file), set
// against the time to write the same M rows into a new table of a new
// database. The target is a ratio of at most 2.
//
//   bench_jet_append [--base N] [--rows M] [--format jet3|jet4|both] [--dir DIR]
//                    [--text-index] [--shuffle]
//
// The peak memory of the append (Linux: the process's high-water mark,
// reset before it) is printed too.
//
// The table has a Long primary key; --text-index adds an index on a Text
// column whose values come in no particular order. Keys are appended in
// order; with --shuffle the table's rows have the even keys and the M rows
// appended the odd ones in no particular order, each falling inside the
// primary key's tree.
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>

#include "jet/database.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Long primary key, a Text(50) (indexed with text_index), a Text(50), a
// Double, a Date/Time.
void define(jet::database& db, bool text_index) {
  auto td = db.create_table_def("customers");
  td->fields().append(td->create_field("id", jet::data_type::long_integer));
  td->fields().append(td->create_field("name", jet::data_type::text, 50));
  td->fields().append(td->create_field("city", jet::data_type::text, 50));
  td->fields().append(td->create_field("balance", jet::data_type::double_));
  td->fields().append(td->create_field("created", jet::data_type::date_time));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  if (text_index) {
    auto by_name = td->create_index("ByName");
    by_name->fields().append(by_name->create_field("name"));
    td->indexes().append(by_name);
  }
  db.table_defs().append(td);
}

// Appended keys in no particular order (--shuffle).
bool g_shuffle = false;
long g_base = 0, g_rows = 0;

// The primary key of the i-th row.
long key_of(long i) {
  if (!g_shuffle)
    return i + 1;
  if (i < g_base)
    return 2 * (i + 1);
  // i - base through a multiplier prime to the row count: a permutation of
  // the appended rows.
  static const long step = [] {
    long a = g_rows * 5 / 8 + 1;
    while (std::gcd(a, g_rows) != 1)
      ++a;
    return a;
  }();
  const long j = static_cast<long>((static_cast<unsigned long long>(i - g_base) * step) %
                                   static_cast<unsigned long long>(g_rows));
  return 2 * j + 1;
}

void add_rows(jet::database& db, long first, long count) {
  static const char* cities[] = {"Lisboa", "Zürich",  "Kraków", "Reykjavík", "Ålesund",
                                 "Nantes", "Bergamo", "Málaga", "Tromsø",    "Sevilla"};
  auto rs = db.open_recordset("customers", jet::db_open_dynaset, jet::db_append_only);
  const std::size_t c_id = *rs->ordinal_of("id"), c_name = *rs->ordinal_of("name"),
                    c_city = *rs->ordinal_of("city"), c_balance = *rs->ordinal_of("balance"),
                    c_created = *rs->ordinal_of("created");
  std::string name;
  for (long i = first; i < first + count; ++i) {
    // Names in no particular order, so that the text index is not filled
    // from its end.
    name.assign("Customer ");
    name += std::to_string((i * 7919) % 1000003);
    rs->add_new();
    rs->set_collect(c_id, jet::value::integer(key_of(i)));
    rs->set_collect(c_name, jet::value::text(name));
    rs->set_collect(c_city, jet::value::text(cities[i % 10]));
    rs->set_collect(c_balance, jet::value::real(static_cast<double>(i) * 1.25 - 1000.0));
    rs->set_collect(c_created, jet::value::date(36526.0 + static_cast<double>(i % 9000) + 0.5));
    rs->update();
  }
  rs->close();
}

// The peak resident memory counts from here on: what earlier steps freed is
// given back first, and the high-water mark is reset.
void reset_peak_memory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Peak resident memory in MB since reset_peak_memory (0: not known).
double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  long base = 1000000, rows = 100000;
  std::string formats = "both";
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  bool text_index = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--base") && i + 1 < argc)
      base = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
      rows = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--format") && i + 1 < argc)
      formats = argv[++i];
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
      dir = argv[++i];
    else if (!std::strcmp(argv[i], "--text-index"))
      text_index = true;
    else if (!std::strcmp(argv[i], "--shuffle"))
      g_shuffle = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--base N] [--rows M] [--format jet3|jet4|both] [--dir DIR] "
                   "[--text-index] [--shuffle]\n",
                   argv[0]);
      return 2;
    }
  }
  g_base = base;
  g_rows = rows;
  std::filesystem::create_directories(dir);
  for (auto f : {jet::file_format::jet3, jet::file_format::jet4}) {
    const char* label = f == jet::file_format::jet3 ? "jet3" : "jet4";
    if (formats != "both" && formats != label)
      continue;
    const auto big = dir / (std::string("bench_jet_append_big_") + label + ".mdb");
    const auto fresh = dir / (std::string("bench_jet_append_new_") + label + ".mdb");
    std::filesystem::remove(big);
    std::filesystem::remove(fresh);
    jet::engine eng(f);
    {
      auto db = eng.create_database(big);
      define(*db, text_index);
      add_rows(*db, 0, base);
      db->close();
    }
    auto t0 = clock_type::now();
    {
      auto db = eng.create_database(fresh);
      define(*db, text_index);
      add_rows(*db, g_shuffle ? base : 0, rows);
      db->close();
    }
    const double new_table = seconds_since(t0);
    reset_peak_memory();
    t0 = clock_type::now();
    {
      auto db = eng.open_database(big);
      add_rows(*db, base, rows);
      db->close();
    }
    const double append = seconds_since(t0);
    std::printf(
        "%s: %ld rows into a new table %.2f s; appended to a table of %ld rows %.2f s "
        "(peak memory %.1f MB); ratio %.2f (target <= 2)\n",
        label, rows, new_table, base, append, peak_memory_mb(), append / new_table);
    std::filesystem::remove(big);
    std::filesystem::remove(fresh);
  }
  return 0;
}
