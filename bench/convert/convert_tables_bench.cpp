// bench_convert_tables: how long QMAGENT takes to convert a database of many
// small tables (the shape of ERP and CMS schemas), beside the time
// `mariadb-dump --quick` takes to dump the same database. The target is a
// ratio of at most 1.5 in both formats.
//
//   bench_convert_tables [tables] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates the database
// qm_tables_<tables> (default 500 tables t000, t001 ... of 20 rows each: an
// INT primary key, a VARCHAR code and a parent id with an index each, the
// parent id a foreign key to the previous table's key, a name, an amount
// and a date) unless it is there, then alternates `passes` (default 3) runs
// of the dump (its output thrown away), a conversion of the whole database
// into a new Access 2000 file and one into an Access 95/97 file. Prints the
// best run of each (wall clock, and processor time of the client), and the
// ratios conversion / dump.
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
#include "bench_process.h"

namespace {

using bench::die;
using bench::exec;
using settings = bench::mysql_settings;

constexpr long k_rows = 20;

std::string table_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%03d", i);
  return name;
}

bool ready(MYSQL* m, const std::string& db, int tables) {
  const std::string probe =
      "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db + "'";
  if (mysql_query(m, probe.c_str()) != 0)
    return false;
  MYSQL_RES* r = mysql_store_result(m);
  if (r == nullptr)
    return false;
  MYSQL_ROW row = mysql_fetch_row(r);
  const bool done = row != nullptr && std::strtol(row[0], nullptr, 10) == tables;
  mysql_free_result(r);
  if (!done)
    return false;
  // The last table is filled last.
  const std::string last = "SELECT COUNT(*) FROM " + db + "." + table_name(tables - 1);
  if (mysql_query(m, last.c_str()) != 0)
    return false;
  r = mysql_store_result(m);
  row = r != nullptr ? mysql_fetch_row(r) : nullptr;
  const bool filled = row != nullptr && std::strtol(row[0], nullptr, 10) == k_rows;
  if (r != nullptr)
    mysql_free_result(r);
  return filled;
}

void generate(MYSQL* m, const std::string& db, int tables) {
  if (ready(m, db, tables))
    return;
  std::fprintf(stderr, "generating %s (%d tables of %ld rows)...\n", db.c_str(), tables, k_rows);
  exec(m, "DROP DATABASE IF EXISTS " + db);
  exec(m, "CREATE DATABASE " + db + " DEFAULT CHARSET utf8mb4");
  exec(m, "USE " + db);
  // The first table's rows refer to each other.
  exec(m, "SET foreign_key_checks = 0");
  for (int i = 0; i < tables; ++i) {
    const std::string t = table_name(i);
    const std::string parent = table_name(i == 0 ? 0 : i - 1);
    exec(m, "CREATE TABLE " + t +
                " (id INT NOT NULL PRIMARY KEY, code VARCHAR(20) NOT NULL,"
                " parent_id INT NULL, name VARCHAR(60) NOT NULL DEFAULT '',"
                " amount DECIMAL(12,2) NOT NULL DEFAULT 0, created DATETIME NULL,"
                " KEY by_code (code), KEY by_parent (parent_id),"
                " CONSTRAINT fk_" +
                t + " FOREIGN KEY (parent_id) REFERENCES " + parent + " (id)) ENGINE=InnoDB");
    exec(m, "INSERT INTO " + t +
                " SELECT seq, CONCAT('C', LPAD((seq * 7919) % 1000, 4, '0')),"
                " NULLIF((seq * 13) % 21, 0), CONCAT('Item ', seq, ' of " +
                t + "'), seq * 12.5, '2020-01-01' + INTERVAL seq DAY FROM seq_1_to_" +
                std::to_string(k_rows));
  }
}

using times = bench::process_times;

times run(const std::vector<std::string>& args, const std::string& home) {
  return bench::timed_run("bench_convert_tables", args, home);
}

}  // namespace

int main(int argc, char** argv) {
  const int tables = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const settings s = bench::mysql_settings_from_env();
  const std::string db = "qm_tables_" + std::to_string(tables);
  {
    MYSQL* m = bench::raw_connect(s);
    exec(m, "CREATE DATABASE IF NOT EXISTS qm_bench");
    // The sequence engine's table lives in any database; this one is used.
    exec(m, "USE qm_bench");
    generate(m, db, tables);
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "tables");
  const std::string port = std::to_string(s.port);
  const std::vector<std::string> dump = {"mariadb-dump",
                                         "--defaults-extra-file=" + dir + "/.my.cnf",
                                         "--quick",
                                         "--host=" + s.host,
                                         "--port=" + port,
                                         "--user=" + s.user,
                                         db};
  auto convert = [&](int acc_ver) {
    const std::string dest = dir + "/tables.mdb";
    std::filesystem::remove(dest);
    return std::vector<std::string>{QMAGENT_PATH,         "--src=" + db,
                                    "--dest=" + dest,     "--acc_ver=" + std::to_string(acc_ver),
                                    "--mysqlh=" + s.host, "--port=" + port,
                                    "--mysqlu=" + s.user};
  };
  times best_dump, best_2000, best_97;
  for (int p = 0; p < passes; ++p) {
    const times d = run(dump, dir);
    const times a = run(convert(1), dir);
    const times b = run(convert(0), dir);
    std::printf("pass %d: dump %.3f s, Access 2000 %.3f s, Access 95/97 %.3f s\n", p + 1, d.wall,
                a.wall, b.wall);
    std::fflush(stdout);
    best_dump.keep_best(d);
    best_2000.keep_best(a);
    best_97.keep_best(b);
  }
  std::printf("%d tables of %ld rows\n", tables, k_rows);
  std::printf("mariadb-dump --quick %7.3f s (client CPU %.3f s)\n", best_dump.wall, best_dump.cpu);
  std::printf("Access 2000          %7.3f s (agent CPU %.3f s)  ratio %.2f\n", best_2000.wall,
              best_2000.cpu, best_2000.wall / best_dump.wall);
  std::printf("Access 95/97         %7.3f s (agent CPU %.3f s)  ratio %.2f\n", best_97.wall,
              best_97.cpu, best_97.wall / best_dump.wall);
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
  return 0;
}
