// bench_sql_read: how fast the MySQL driver delivers records, beside the
// floor of the client library itself, measured in one run on the same table.
//
//   bench_sql_read [rows] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates the table
// qm_bench.rows_<rows> (default 1,000,000 rows of typical columns: integers
// of several widths, a DECIMAL, a DOUBLE, short and medium texts, a DATETIME,
// a flag, some NULLs) unless it is there, then alternates `passes` (default
// 3) reads of the whole table:
//   floor   one SELECT * with mysql_use_result, mysql_fetch_row and
//           mysql_fetch_lengths, nothing else;
//   driver  sql_database::get_table and move_first / get_record /
//           move_next over every record, as the conversion reads it (the
//           reader's metadata statements, SELECT COUNT(*) among them, count).
// Prints rows/s and MB/s (bytes of the server's text of the values) of the
// best pass of each, and the driver's rate as a share of the floor's.
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sql/sql_database.h"
#include "sql/sql_engine.h"
#include "udb/udb_driver.h"

#include "bench_mysql.h"

namespace {

using bench::die;
using bench::exec;
using bench::raw_connect;
using settings = bench::mysql_settings;

// The data generator: a table of `rows` rows built by the server itself from
// a sequence, so that generating a million rows takes seconds.
void generate(MYSQL* m, const std::string& table, long rows) {
  if (bench::bench_table_ready(m, table, rows))
    return;
  std::fprintf(stderr, "generating qm_bench.%s (%ld rows)...\n", table.c_str(), rows);
  exec(m, "DROP TABLE IF EXISTS qm_bench." + table);
  exec(m, "CREATE TABLE qm_bench." + table +
              " (id INT NOT NULL PRIMARY KEY, qty SMALLINT, code BIGINT, price DECIMAL(10,2),"
              " ratio DOUBLE, name VARCHAR(40), city VARCHAR(30), created DATETIME,"
              " active TINYINT(1), note TEXT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  exec(m, "INSERT INTO qm_bench." + table +
              " SELECT seq, seq % 1000, seq * 7919, (seq % 100000) / 100, seq / 7.0,"
              " CONCAT('Customer name ', seq), ELT(1 + seq % 5, 'Berlin', 'Zürich', 'Łódź',"
              " 'São Paulo', 'Kraków'), '2020-01-01 00:00:00' + INTERVAL seq SECOND,"
              " seq % 2, IF(seq % 10 = 0, NULL, REPEAT('note ', 1 + seq % 12))"
              " FROM qm_bench.seq_1_to_" +
              std::to_string(rows));
}

struct figures {
  double seconds = 1e300;
  double cpu = 0;  // this process's processor time
  unsigned long long rows = 0;
  unsigned long long bytes = 0;
};

figures floor_pass(const settings& s, const std::string& table) {
  MYSQL* m = raw_connect(s);
  figures f;
  const std::clock_t cpu_start = std::clock();
  auto start = std::chrono::steady_clock::now();
  std::string sql = "SELECT * FROM qm_bench." + table;
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    die(m, "select");
  MYSQL_RES* r = mysql_use_result(m);
  const unsigned n = mysql_num_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    const unsigned long* lengths = mysql_fetch_lengths(r);
    for (unsigned i = 0; i < n; ++i)
      f.bytes += lengths[i];
    ++f.rows;
    (void)row;
  }
  if (mysql_errno(m) != 0)
    die(m, "fetch");
  mysql_free_result(r);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  mysql_close(m);
  return f;
}

figures driver_pass(const settings& s, const std::string& table) {
  sql_engine engine;
  engine.connect(s.host, s.user, s.password, s.port);
  auto db = engine.open_sql_db("qm_bench", 1);
  figures f;
  const std::clock_t cpu_start = std::clock();
  auto start = std::chrono::steady_clock::now();
  auto rs = db->get_table(table, 1);
  for (rs->move_first(); !rs->is_eof(); rs->move_next()) {
    const udb_record& record = *rs->get_record();
    for (std::size_t i = 0; i < record.size(); ++i)
      f.bytes += record[i].size;
    ++f.rows;
  }
  rs.reset();
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  return f;
}

void print(const char* name, const figures& f) {
  std::printf("%-7s %10llu rows %8.3f s %12.0f rows/s %8.1f MB/s  (client cpu %.3f s)\n", name,
              f.rows, f.seconds, f.rows / f.seconds, f.bytes / f.seconds / 1e6, f.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
  const settings s = bench::mysql_settings_from_env();
  const std::string table = "rows_" + std::to_string(rows);
  {
    MYSQL* m = raw_connect(s);
    generate(m, table, rows);
    mysql_close(m);
  }
  figures best_floor, best_driver;
  try {
    for (int p = 0; p < passes; ++p) {
      figures f = floor_pass(s, table);
      figures d = driver_pass(s, table);
      if (f.seconds < best_floor.seconds)
        best_floor = f;
      if (d.seconds < best_driver.seconds)
        best_driver = d;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sql_read: %s\n", e.what());
    return 1;
  }
  std::printf("table qm_bench.%s, best of %d passes each\n", table.c_str(), passes);
  print("floor", best_floor);
  print("driver", best_driver);
  std::printf("driver/floor: %.0f%% of the floor's rows/s\n",
              100.0 * best_floor.seconds / best_driver.seconds);
  return best_driver.rows == best_floor.rows ? 0 : 1;
}
