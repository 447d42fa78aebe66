// Text of other scripts against Latin-1 text in an indexed column: the time
// to write N rows (a Long primary key and an indexed Text(100)) whose texts
// mix Greek, Cyrillic and CJK words, set against the same table whose texts
// are Latin-1 words of the same lengths. Access 2000 keys the mixed texts
// with the General sort order's codes of every character; Access 95/97
// converts them to code page 1252 first. The target is a ratio of at most
// 1.3 in both formats.
//
//   bench_jet_text [--rows N] [--format jet3|jet4|both] [--dir DIR] [--passes P]
//
// Each pass writes both tables into new databases; the best pass of each is
// printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/database.h"

namespace {

using clock_type = std::chrono::steady_clock;

const char* const k_latin[] = {"Zürich", "Málaga",  "Tromsø", "Kraków", "Ålesund",
                               "Nîmes",  "Sevilla", "Genève", "Côte",   "Bergamo"};
const char* const k_mixed[] = {"Αθήνα",    "Москва", "東京都", "Київ",     "北京市",
                               "Θεσσαλία", "Омск",   "大阪",   "Ηράκλειο", "Новосибирск"};

// The text of row i: three words of the list and the row's number, so that
// the index gets keys in no particular order.
void text_of(const char* const* words, long i, std::string& out) {
  const auto k = static_cast<unsigned long>(i) * 2654435761u;
  out.assign(words[k % 10]);
  out += ' ';
  out += words[(k >> 8) % 10];
  out += ' ';
  out += words[(k >> 16) % 10];
  out += ' ';
  out += std::to_string(k % 1000003);
}

double write_table(jet::file_format format, long rows, const char* const* words,
                   const std::filesystem::path& path) {
  std::filesystem::remove(path);
  const auto t0 = clock_type::now();
  jet::engine eng(format);
  auto db = eng.create_database(path);
  auto td = db->create_table_def("places");
  td->fields().append(td->create_field("id", jet::data_type::long_integer));
  td->fields().append(td->create_field("name", jet::data_type::text, 100));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  auto by_name = td->create_index("ByName");
  by_name->fields().append(by_name->create_field("name"));
  td->indexes().append(by_name);
  db->table_defs().append(td);
  auto rs = db->open_recordset("places", jet::db_open_dynaset, jet::db_append_only);
  const std::size_t c_id = *rs->ordinal_of("id"), c_name = *rs->ordinal_of("name");
  std::string text;
  for (long i = 0; i < rows; ++i) {
    text_of(words, i, text);
    rs->add_new();
    rs->set_collect(c_id, jet::value::integer(i + 1));
    rs->set_collect(c_name, jet::value::text(text));
    rs->update();
  }
  rs->close();
  db->close();
  const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  std::filesystem::remove(path);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  int passes = 1;
  std::string formats = "both";
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
      rows = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--format") && i + 1 < argc)
      formats = argv[++i];
    else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
      dir = argv[++i];
    else if (!std::strcmp(argv[i], "--passes") && i + 1 < argc)
      passes = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr,
                   "usage: %s [--rows N] [--format jet3|jet4|both] [--dir DIR] [--passes P]\n",
                   argv[0]);
      return 2;
    }
  }
  for (auto f : {jet::file_format::jet3, jet::file_format::jet4}) {
    const char* label = f == jet::file_format::jet3 ? "jet3" : "jet4";
    if (formats != "both" && formats != label)
      continue;
    double latin = 0, mixed = 0;
    for (int p = 0; p < passes; ++p) {
      const double l = write_table(f, rows, k_latin, dir / "bench_jet_text_latin.mdb");
      const double m = write_table(f, rows, k_mixed, dir / "bench_jet_text_mixed.mdb");
      latin = p == 0 ? l : std::min(latin, l);
      mixed = p == 0 ? m : std::min(mixed, m);
    }
    std::printf("%s: %ld rows, Latin-1 text %.2f s, mixed-script text %.2f s: ratio %.2f\n", label,
                rows, latin, mixed, mixed / latin);
  }
  return 0;
}
