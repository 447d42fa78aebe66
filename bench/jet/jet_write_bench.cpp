// Writes a table of N rows (Long primary key, two Text(50), a Double, a
// Date/Time and a Memo of about 200 characters) through the DAO-shaped
// interface and prints rows per second, the file size and the peak memory.
//
//   bench_jet_write [--rows N] [--format jet3|jet4|both] [--dir DIR] [--keep]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "jet/database.h"

namespace {

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct result {
  double seconds_rows;   // appending the rows
  double seconds_close;  // building the index and writing the rest
  std::uintmax_t bytes;
};

result write_table(jet::file_format format, long rows, const std::filesystem::path& path) {
  using clock = std::chrono::steady_clock;
  jet::engine eng(format);
  auto db = eng.create_database(path);
  auto td = db->create_table_def("customers");
  td->fields().append(td->create_field("id", jet::data_type::long_integer));
  td->fields().append(td->create_field("name", jet::data_type::text, 50));
  td->fields().append(td->create_field("city", jet::data_type::text, 50));
  td->fields().append(td->create_field("balance", jet::data_type::double_));
  td->fields().append(td->create_field("created", jet::data_type::date_time));
  td->fields().append(td->create_field("note", jet::data_type::memo));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  db->table_defs().append(td);

  static const char* cities[] = {"Lisboa", "Zürich",  "Kraków", "Reykjavík", "Ålesund",
                                 "Nantes", "Bergamo", "Málaga", "Tromsø",    "Sevilla"};
  std::string name, note;
  std::string note_base;
  for (int i = 0; i < 20; ++i)
    note_base += "Remark " + std::to_string(i) + ", ";
  note_base.resize(190);
  auto rs = db->open_recordset("customers", jet::db_open_dynaset, jet::db_append_only);
  const std::size_t c_id = *rs->ordinal_of("id"), c_name = *rs->ordinal_of("name"),
                    c_city = *rs->ordinal_of("city"), c_balance = *rs->ordinal_of("balance"),
                    c_created = *rs->ordinal_of("created"), c_note = *rs->ordinal_of("note");
  auto t0 = clock::now();
  for (long i = 0; i < rows; ++i) {
    name.assign("Customer number ");
    name += std::to_string(i);
    note.assign(note_base);
    note += std::to_string(i * 7919);
    rs->add_new();
    rs->set_collect(c_id, jet::value::integer(i + 1));
    rs->set_collect(c_name, jet::value::text(name));
    rs->set_collect(c_city, jet::value::text(cities[i % 10]));
    rs->set_collect(c_balance, jet::value::real(static_cast<double>(i) * 1.25 - 1000.0));
    rs->set_collect(c_created, jet::value::date(36526.0 + static_cast<double>(i % 9000) + 0.5));
    rs->set_collect(c_note, jet::value::text(note));
    rs->update();
  }
  auto t1 = clock::now();
  rs->close();
  db->close();
  auto t2 = clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(),
          std::chrono::duration<double>(t2 - t1).count(), std::filesystem::file_size(path)};
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  std::string formats = "both";
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
      rows = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--format") && i + 1 < argc)
      formats = argv[++i];
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
      dir = argv[++i];
    else if (!std::strcmp(argv[i], "--keep"))
      keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--rows N] [--format jet3|jet4|both] [--dir DIR] [--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  for (auto f : {jet::file_format::jet3, jet::file_format::jet4}) {
    const char* label = f == jet::file_format::jet3 ? "jet3" : "jet4";
    if (formats != "both" && formats != label)
      continue;
    auto path = dir / (std::string("bench_jet_write_") + label + ".mdb");
    std::filesystem::remove(path);
    result r = write_table(f, rows, path);
    double total = r.seconds_rows + r.seconds_close;
    std::printf(
        "%s: %ld rows in %.2f s (appending %.2f s, index and close %.2f s): %.0f rows/s, "
        "file %.1f MB, peak memory %.1f MB\n",
        label, rows, total, r.seconds_rows, r.seconds_close, rows / total,
        static_cast<double>(r.bytes) / 1e6, peak_rss_kb() / 1024.0);
    if (!keep)
      std::filesystem::remove(path);
  }
  return 0;
}
