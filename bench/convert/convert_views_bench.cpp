// bench_convert_views: how long QMAGENT takes to convert a whole
// employees-shaped database, its six tables and its two views that the
// server computes with GROUP BY, beside the time `mariadb --quick` takes to
// read every table and view of it once. The target is a ratio of at most 1.2
// in both formats.
//
//   bench_convert_views [employees] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates qm_bench_empv_<employees>
// (default 100,000 employees, about 1.35 million rows: a third of the
// well-known sample's 3.9 million; 300024 gives its size) with the views
// dept_emp_latest_date and current_dept_emp unless it is there, then
// alternates `passes` (default 2) runs of:
//   read          mariadb --quick --batch running SELECT * on every table and
//                 view in turn, its output thrown away;
//   Access 2000   QMAGENT converting the whole database into a new Access
//                 2000 file;
//   Access 95/97  the same into an Access 95/97 file.
// Both programs connect in clear (--skip-ssl, --ssl_mode=disabled), so that
// they receive the same bytes, with the password in an option file of a
// private HOME. Prints each pass, the best of each (wall clock and the
// client's processor time) and the ratios conversion / read.
#include <mysql.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_mysql.h"
#include "bench_process.h"
#include "employees_db.h"

namespace {

using settings = bench::mysql_settings;

using times = bench::process_times;

times run(const std::vector<std::string>& args, const std::string& home) {
  return bench::timed_run("bench_convert_views", args, home);
}

}  // namespace

int main(int argc, char** argv) {
  const long employees = argc > 1 ? std::max(10L, std::strtol(argv[1], nullptr, 10)) : 100000;
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const settings s = bench::mysql_settings_from_env();
  const std::string db = "qm_bench_empv_" + std::to_string(employees);
  {
    MYSQL* m = bench::raw_connect(s);
    bench::generate_employees(m, db, employees, true);
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "views");
  const std::string port = std::to_string(s.port);
  std::string every_select;
  for (const char* t : {"departments", "employees", "dept_emp", "dept_manager", "titles",
                        "salaries", "dept_emp_latest_date", "current_dept_emp"})
    every_select += std::string("SELECT * FROM ") + t + ";";
  const std::vector<std::string> read = {
      "mariadb",          "--defaults-extra-file=" + dir + "/.my.cnf",
      "--quick",          "--batch",
      "--skip-ssl",       "--host=" + s.host,
      "--port=" + port,   "--user=" + s.user,
      "--database=" + db, "--execute=" + every_select};
  auto convert = [&](int acc_ver) {
    const std::string dest = dir + "/views.mdb";
    std::filesystem::remove(dest);
    return std::vector<std::string>{QMAGENT_PATH,         "--src=" + db,
                                    "--dest=" + dest,     "--acc_ver=" + std::to_string(acc_ver),
                                    "--mysqlh=" + s.host, "--port=" + port,
                                    "--mysqlu=" + s.user, "--ssl_mode=disabled"};
  };
  times best_read, best_2000, best_97;
  for (int p = 0; p < passes; ++p) {
    const times r = run(read, dir);
    const times a = run(convert(1), dir);
    const times b = run(convert(0), dir);
    std::printf("pass %d: read %.3f s, Access 2000 %.3f s, Access 95/97 %.3f s\n", p + 1, r.wall,
                a.wall, b.wall);
    std::fflush(stdout);
    best_read.keep_best(r);
    best_2000.keep_best(a);
    best_97.keep_best(b);
  }
  std::printf("%ld employees (about %ld rows), six tables and two views\n", employees,
              employees * 27 / 2);
  std::printf("mariadb --quick  %7.3f s (client CPU %.3f s)\n", best_read.wall, best_read.cpu);
  std::printf("Access 2000      %7.3f s (agent CPU %.3f s)  ratio %.2f\n", best_2000.wall,
              best_2000.cpu, best_2000.wall / best_read.wall);
  std::printf("Access 95/97     %7.3f s (agent CPU %.3f s)  ratio %.2f\n", best_97.wall,
              best_97.cpu, best_97.wall / best_read.wall);
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
  return 0;
}
