// bench_convert_wide: how long QMAGENT takes to convert wide rows and long
// values, beside the bare streaming read of the same table. Two tables:
//   wide  60 columns of mixed types (integers of four sizes, DECIMAL, DOUBLE,
//         FLOAT, VARCHAR, CHAR, DATE, DATETIME, TIME and a short TEXT, some
//         of them NULL now and then), an INT primary key;
//   long  an INT primary key, a VARCHAR title, a 50 KB BLOB and a 20 KB TEXT
//         (utf8mb4, a few letters outside ASCII) in every row.
// The target is a ratio conversion / bare read of at most 1.3 for each table
// in both formats.
//
//   bench_convert_wide [scale] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates qm_bench.wide_<rows>
// (scale 1: 100,000 rows) and qm_bench.long_<rows> (scale 1: 20,000 rows,
// about 1.4 GB) unless they are there, then, table by table, alternates
// `passes` (default 3) runs of:
//   read          SELECT * with mysql_use_result / mysql_fetch_row over every
//                 row, in this process;
//   Access 2000   QMAGENT --tab_file=<the table> into a new Access 2000 file;
//   Access 95/97  the same into an Access 95/97 file (left out when the file
//                 would pass the format's 1 GB limit: the long table above
//                 scale 0.6).
// The agent connects with --ssl_mode=disabled, as the bare read does, so that
// both receive the same bytes; its password reaches it through an option
// file in a private HOME. Prints each pass, the best of each kind (wall
// clock; for the agent also its processor time and peak memory), the size of
// the files and the ratios conversion / read.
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
#include <vector>

#include "bench_mysql.h"

namespace {

using bench::die;
using bench::exec;
using bench::raw_connect;
using settings = bench::mysql_settings;

constexpr int k_wide_columns = 59;  // beside the primary key
constexpr long k_rows_per_insert = 1000;

// Column i (1..59) of the wide table: its type and the expression of its
// value in the row numbered seq.
struct wide_column {
  std::string type;
  std::string value;
};

wide_column wide_column_of(int i) {
  const std::string n = std::to_string(i);
  // Every seventh column of the nullable kinds is NULL in one row of 13.
  auto nullable = [&](const std::string& v) {
    return i % 7 == 0 ? "IF(seq % 13 = " + std::to_string(i % 13) + ", NULL, " + v + ")" : v;
  };
  switch ((i - 1) % 12) {
    case 0:
      return {"INT NULL", nullable("(seq * 7919 + " + n + ") % 1000003")};
    case 1:
      return {"BIGINT NOT NULL", "seq * 1000003 + " + n};
    case 2:
      return {"SMALLINT NOT NULL", "(seq + " + n + ") % 30000"};
    case 3:
      return {"DECIMAL(12,2) NULL", nullable("(seq * " + n + ") % 10000000 / 100")};
    case 4:
      return {"DOUBLE NOT NULL", "seq / " + n + ".5"};
    case 5:
      return {"FLOAT NOT NULL", "(seq % 1000) / 7"};
    case 6:
      return {"VARCHAR(40) NULL", nullable("CONCAT('Name ', seq, ' in column " + n + "')")};
    case 7:
      return {"CHAR(10) NOT NULL", "LPAD(seq % 100000, 10, 'x')"};
    case 8:
      return {"DATE NULL", nullable("'2000-01-01' + INTERVAL (seq + " + n + ") % 9000 DAY")};
    case 9:
      return {"DATETIME NOT NULL", "'2000-01-01' + INTERVAL seq * 3607 + " + n + " SECOND"};
    case 10:
      return {"TIME NOT NULL", "SEC_TO_TIME((seq * 13 + " + n + ") % 86400)"};
    default:
      return {"TEXT NULL",
              nullable("CONCAT('Note ', seq, ' ', REPEAT('ab', (seq + " + n + ") % 20))")};
  }
}

// INSERT ... SELECT in steps of a thousand rows, each its own transaction.
void insert_in_steps(MYSQL* m, const std::string& head, long rows) {
  for (long first = 1; first <= rows; first += k_rows_per_insert) {
    const long last = std::min(rows, first + k_rows_per_insert - 1);
    exec(m, head + " FROM qm_bench.seq_1_to_" + std::to_string(rows) + " WHERE seq BETWEEN " +
                std::to_string(first) + " AND " + std::to_string(last));
  }
}

void generate_wide(MYSQL* m, const std::string& table, long rows) {
  if (bench::bench_table_ready(m, table, rows))
    return;
  std::fprintf(stderr, "generating qm_bench.%s (%ld rows of %d columns)...\n", table.c_str(), rows,
               k_wide_columns + 1);
  std::string create = "CREATE TABLE qm_bench." + table + " (id INT NOT NULL PRIMARY KEY";
  std::string select = "INSERT INTO qm_bench." + table + " SELECT seq";
  for (int i = 1; i <= k_wide_columns; ++i) {
    const wide_column c = wide_column_of(i);
    char name[8];
    std::snprintf(name, sizeof name, "c%02d", i);
    create += std::string(", ") + name + " " + c.type;
    select += ", " + c.value;
  }
  exec(m, "DROP TABLE IF EXISTS qm_bench." + table);
  exec(m, create + ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  insert_in_steps(m, select, rows);
}

void generate_long(MYSQL* m, const std::string& table, long rows) {
  if (bench::bench_table_ready(m, table, rows))
    return;
  std::fprintf(stderr, "generating qm_bench.%s (%ld rows of 70 KB)...\n", table.c_str(), rows);
  exec(m, "DROP TABLE IF EXISTS qm_bench." + table);
  exec(m, "CREATE TABLE qm_bench." + table +
              " (id INT NOT NULL PRIMARY KEY, title VARCHAR(40) NOT NULL, data BLOB NOT NULL,"
              " body TEXT NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  exec(m, "SET NAMES utf8mb4");
  // 50 KB (51,200 bytes) of bytes that do not repeat within 32; 20 KB of
  // text (20,000 letters, a few of two bytes).
  insert_in_steps(m,
                  "INSERT INTO qm_bench." + table +
                      " SELECT seq, CONCAT('Document ', seq), REPEAT(UNHEX(SHA2(seq, 256)), 1600),"
                      " LEFT(REPEAT(CONCAT('Zeile ', seq, ': café crème ', MD5(seq), ' '), 400),"
                      " 20000)",
                  rows);
}

struct times {
  double wall = 1e300;
  double cpu = 1e300;
  long peak_kb = 0;
  void keep_best(const times& t) {
    wall = std::min(wall, t.wall);
    cpu = std::min(cpu, t.cpu);
    peak_kb = std::max(peak_kb, t.peak_kb);
  }
};

times read_pass(const settings& s, const std::string& table) {
  MYSQL* m = raw_connect(s);
  const auto start = std::chrono::steady_clock::now();
  const std::string sql = "SELECT * FROM qm_bench." + table;
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    die(m, "select");
  MYSQL_RES* r = mysql_use_result(m);
  while (mysql_fetch_row(r) != nullptr) {
  }
  if (mysql_errno(m) != 0)
    die(m, "fetch");
  mysql_free_result(r);
  times t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mysql_close(m);
  return t;
}

times convert_pass(const settings& s, const std::string& table, int acc_ver,
                   const std::string& dir) {
  const std::string dest = dir + "/wide.mdb";
  std::filesystem::remove(dest);
  const std::string list = dir + "/tables.txt";
  std::ofstream(list) << table << "\n";
  std::fflush(stdout);  // not again from the child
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
            host.c_str(), port.c_str(), user.c_str(), "--ssl_mode=disabled",
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_convert_wide: QMAGENT failed (status %d)\n", status);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  times t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  t.peak_kb = usage.ru_maxrss;
  return t;
}

void bench_table(const settings& s, const std::string& table, long rows, bool with_97, int passes,
                 const std::string& dir) {
  times read, a2000, a97;
  double size_2000 = 0, size_97 = 0;
  for (int p = 0; p < passes; ++p) {
    const times r = read_pass(s, table);
    const times a = convert_pass(s, table, 1, dir);
    size_2000 = std::filesystem::file_size(dir + "/wide.mdb") / 1048576.0;
    std::printf("%s pass %d: read %.3f s, Access 2000 %.3f s", table.c_str(), p + 1, r.wall,
                a.wall);
    read.keep_best(r);
    a2000.keep_best(a);
    if (with_97) {
      const times b = convert_pass(s, table, 0, dir);
      size_97 = std::filesystem::file_size(dir + "/wide.mdb") / 1048576.0;
      std::printf(", Access 95/97 %.3f s", b.wall);
      a97.keep_best(b);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("%s: %ld rows\n", table.c_str(), rows);
  std::printf("  read          %7.3f s\n", read.wall);
  std::printf(
      "  Access 2000   %7.3f s (agent CPU %.3f s, peak %.1f MB, file %.1f MB)  ratio %.2f\n",
      a2000.wall, a2000.cpu, a2000.peak_kb / 1024.0, size_2000, a2000.wall / read.wall);
  if (with_97)
    std::printf(
        "  Access 95/97  %7.3f s (agent CPU %.3f s, peak %.1f MB, file %.1f MB)  ratio %.2f\n",
        a97.wall, a97.cpu, a97.peak_kb / 1024.0, size_97, a97.wall / read.wall);
  else
    std::printf("  Access 95/97  left out: the file would pass the format's 1 GB limit\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::max(0.001, std::atof(argv[1])) : 1.0;
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const long wide_rows = static_cast<long>(100000 * scale);
  const long long_rows = static_cast<long>(20000 * scale);
  const settings s = bench::mysql_settings_from_env();
  const std::string wide = "wide_" + std::to_string(wide_rows);
  const std::string long_values = "long_" + std::to_string(long_rows);
  {
    MYSQL* m = raw_connect(s);
    generate_wide(m, wide, wide_rows);
    generate_long(m, long_values, long_rows);
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "wide");
  bench_table(s, wide, wide_rows, true, passes, dir);
  // About 72 KB a row in an Access 95/97 file.
  bench_table(s, long_values, long_rows, long_rows * 72 * 1024 < 1000L * 1024 * 1024, passes, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
