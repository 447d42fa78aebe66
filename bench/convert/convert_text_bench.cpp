// bench_convert_text: how long QMAGENT takes to convert a table whose indexed
// VARCHAR(100) holds text mixing Greek, Cyrillic and CJK words, set against
// the same table holding Latin-1 words of the same lengths, into an Access
// 2000 and an Access 95/97 file. The target is a ratio of at most 1.3 in
// both formats.
//
//   bench_convert_text [rows] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates qm_bench.text_latin_<rows>
// and qm_bench.text_mixed_<rows> (default 1,000,000 rows: id INT primary key,
// name VARCHAR(100) with a plain index; three words of a list of ten and a
// number, in no particular order) unless they are there, then alternates
// `passes` (default 2) conversions of each table in each format and prints
// the best of each and the ratios: of the wall-clock time, and of the
// agent's processor time (user and system), which a busy machine disturbs
// less.
#include <mysql.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "bench_mysql.h"

namespace {

using bench::die;
using bench::exec;
using settings = bench::mysql_settings;

void generate(MYSQL* m, const std::string& table, const std::string& words, long rows) {
  if (bench::bench_table_ready(m, table, rows))
    return;
  std::fprintf(stderr, "generating qm_bench.%s (%ld rows)...\n", table.c_str(), rows);
  exec(m, "DROP TABLE IF EXISTS qm_bench." + table);
  exec(m, "CREATE TABLE qm_bench." + table +
              " (id INT NOT NULL PRIMARY KEY, name VARCHAR(100) NOT NULL, KEY by_name (name))"
              " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  exec(m, "SET NAMES utf8mb4");
  auto word = [&](const char* shift) {
    return "JSON_VALUE('" + words + "', CONCAT('$[', ((seq * 2654435761) DIV " + shift +
           ") % 10, ']'))";
  };
  exec(m, "INSERT INTO qm_bench." + table + " SELECT seq, CONCAT_WS(' ', " + word("1") + ", " +
              word("256") + ", " + word("65536") +
              ", (seq * 2654435761) % 1000003) FROM qm_bench.seq_1_to_" + std::to_string(rows));
}

struct times {
  double wall = 1e300;
  double cpu = 1e300;
};

times convert_pass(const settings& s, const std::string& table, int acc_ver,
                   const std::string& dir) {
  const std::string dest = dir + "/text.mdb";
  std::filesystem::remove(dest);
  const std::string list = dir + "/tables.txt";
  std::ofstream(list) << table << "\n";
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string home = "HOME=" + dir;
    ::putenv(const_cast<char*>(home.c_str()));
    const std::string port = "--port=" + std::to_string(s.port);
    const std::string host = "--mysqlh=" + s.host;
    const std::string user = "--mysqlu=" + s.user;
    const std::string tab = "--tab_file=" + list;
    const std::string out = "--dest=" + dest;
    const std::string version = "--acc_ver=" + std::to_string(acc_ver);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      ::_exit(120);
    ::execl(QMAGENT_PATH, "QMAGENT", "--src=qm_bench", out.c_str(), version.c_str(), tab.c_str(),
            host.c_str(), port.c_str(), user.c_str(), static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_convert_text: QMAGENT failed (status %d)\n", status);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const settings s = bench::mysql_settings_from_env();
  const std::string latin = "text_latin_" + std::to_string(rows);
  const std::string mixed = "text_mixed_" + std::to_string(rows);
  {
    MYSQL* m = bench::raw_connect(s);
    generate(m, latin,
             "[\"Zürich\",\"Málaga\",\"Tromsø\",\"Kraków\",\"Ålesund\",\"Nîmes\",\"Sevilla\","
             "\"Genève\",\"Côte\",\"Bergamo\"]",
             rows);
    generate(m, mixed,
             "[\"Αθήνα\",\"Москва\",\"東京都\",\"Київ\",\"北京市\",\"Θεσσαλία\",\"Омск\",\"大阪\","
             "\"Ηράκλειο\",\"Новосибирск\"]",
             rows);
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "text");
  for (int acc_ver : {1, 0}) {
    times best_latin, best_mixed;
    for (int p = 0; p < passes; ++p) {
      for (auto [table, best] : {std::pair{&latin, &best_latin}, std::pair{&mixed, &best_mixed}}) {
        const times t = convert_pass(s, *table, acc_ver, dir);
        best->wall = std::min(best->wall, t.wall);
        best->cpu = std::min(best->cpu, t.cpu);
      }
    }
    std::printf(
        "%s: %ld rows, Latin-1 text %.2f s (agent CPU %.2f s), mixed-script text %.2f s "
        "(agent CPU %.2f s): ratio %.2f (CPU %.2f)\n",
        acc_ver == 1 ? "Access 2000" : "Access 95/97", rows, best_latin.wall, best_latin.cpu,
        best_mixed.wall, best_mixed.cpu, best_mixed.wall / best_latin.wall,
        best_mixed.cpu / best_latin.cpu);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
