// bench_convert_rel: what making relationships from foreign keys costs a
// whole conversion. An employees-shaped database (six tables, six foreign
// keys: departments, employees, dept_emp, dept_manager, titles, salaries,
// about 13.5 rows per employee) converted by QMAGENT into Access 2000 files,
// with relationships and with --skip_rel, in alternating passes.
//
//   bench_convert_rel [employees] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates qm_bench_emp_<employees>
// (default 30,000 employees, about 405,000 rows: a tenth of the well-known
// sample's 3.9 million) unless it is there. Prints each pass, the best of
// each kind and the ratio with / without relationships.
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_mysql.h"

namespace {

using bench::die;
using bench::exec;
using bench::raw_connect;
using settings = bench::mysql_settings;

bool ready(MYSQL* m, const std::string& db, long employees) {
  const std::string sql = "SELECT COUNT(*) FROM " + db + ".employees";
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    return false;
  MYSQL_RES* r = mysql_store_result(m);
  MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
  const bool ok = row != nullptr && std::strtol(row[0], nullptr, 10) == employees;
  if (r)
    mysql_free_result(r);
  return ok;
}

void generate(MYSQL* m, const std::string& db, long n) {
  if (ready(m, db, n))
    return;
  std::fprintf(stderr, "generating %s (%ld employees)...\n", db.c_str(), n);
  const std::string seq = " FROM qm_bench.seq_1_to_";
  exec(m, "CREATE DATABASE IF NOT EXISTS qm_bench");
  exec(m, "DROP DATABASE IF EXISTS " + db);
  exec(m, "CREATE DATABASE " + db);
  exec(m, "CREATE TABLE " + db +
              ".employees (emp_no INT NOT NULL PRIMARY KEY, birth_date DATE NOT NULL,"
              " first_name VARCHAR(14) NOT NULL, last_name VARCHAR(16) NOT NULL,"
              " gender ENUM('M','F') NOT NULL, hire_date DATE NOT NULL) ENGINE=InnoDB");
  exec(m, "CREATE TABLE " + db +
              ".departments (dept_no CHAR(4) NOT NULL PRIMARY KEY,"
              " dept_name VARCHAR(40) NOT NULL, UNIQUE KEY (dept_name)) ENGINE=InnoDB");
  for (const char* t : {"dept_emp", "dept_manager"})
    exec(m, "CREATE TABLE " + db + "." + t +
                " (emp_no INT NOT NULL, dept_no CHAR(4) NOT NULL, from_date DATE NOT NULL,"
                " to_date DATE NOT NULL, PRIMARY KEY (emp_no, dept_no), KEY (dept_no),"
                " FOREIGN KEY (emp_no) REFERENCES employees (emp_no) ON DELETE CASCADE,"
                " FOREIGN KEY (dept_no) REFERENCES departments (dept_no) ON DELETE CASCADE)"
                " ENGINE=InnoDB");
  exec(m, "CREATE TABLE " + db +
              ".titles (emp_no INT NOT NULL, title VARCHAR(50) NOT NULL,"
              " from_date DATE NOT NULL, to_date DATE, PRIMARY KEY (emp_no, title, from_date),"
              " FOREIGN KEY (emp_no) REFERENCES employees (emp_no) ON DELETE CASCADE)"
              " ENGINE=InnoDB");
  exec(m, "CREATE TABLE " + db +
              ".salaries (emp_no INT NOT NULL, salary INT NOT NULL, from_date DATE NOT NULL,"
              " to_date DATE NOT NULL, PRIMARY KEY (emp_no, from_date),"
              " FOREIGN KEY (emp_no) REFERENCES employees (emp_no) ON DELETE CASCADE)"
              " ENGINE=InnoDB");
  const std::string ns = std::to_string(n);
  exec(m, "INSERT INTO " + db +
              ".departments SELECT CONCAT('d00', seq), CONCAT('Department ', seq)" + seq + "9");
  exec(m, "INSERT INTO " + db +
              ".employees SELECT 10000 + seq, '1950-01-01' + INTERVAL seq % 5000 DAY,"
              " CONCAT('First', seq % 1000), CONCAT('Last', seq % 3000),"
              " IF(seq % 2 = 0, 'M', 'F'), '1985-01-01' + INTERVAL seq % 4000 DAY" +
              seq + ns);
  exec(m, "INSERT INTO " + db +
              ".dept_emp SELECT 10000 + seq, CONCAT('d00', 1 + seq % 9),"
              " '1985-01-01' + INTERVAL seq % 4000 DAY, '9999-01-01'" +
              seq + ns);
  exec(m, "INSERT INTO " + db +
              ".dept_manager SELECT 10000 + seq * 7, CONCAT('d00', 1 + seq % 9),"
              " '1985-01-01', '9999-01-01'" +
              seq + "24");
  exec(m, "INSERT INTO " + db +
              ".titles SELECT 10000 + seq, 'Staff', '1985-01-01' + INTERVAL seq % 4000 DAY,"
              " NULL" +
              seq + ns);
  exec(m, "INSERT INTO " + db +
              ".titles SELECT 10000 + seq, 'Senior Staff', '1995-01-01' + INTERVAL seq % 4000 DAY,"
              " NULL" +
              seq + ns + " WHERE seq % 2 = 0");
  exec(m, "INSERT INTO " + db +
              ".salaries SELECT 10001 + (seq - 1) DIV 10, 40000 + (seq * 7919) % 80000,"
              " '1985-01-01' + INTERVAL (seq - 1) % 10 YEAR,"
              " '1986-01-01' + INTERVAL (seq - 1) % 10 YEAR" +
              seq + std::to_string(10 * n));
}

double convert_pass(const settings& s, const std::string& db, const std::string& dir,
                    bool relationships) {
  const std::string dest = dir + "/emp.mdb";
  std::filesystem::remove(dest);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string home = "HOME=" + dir;
    ::putenv(const_cast<char*>(home.c_str()));
    const std::string port = "--port=" + std::to_string(s.port);
    const std::string host = "--mysqlh=" + s.host;
    const std::string user = "--mysqlu=" + s.user;
    const std::string src = "--src=" + db;
    const std::string out = "--dest=" + dest;
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      ::_exit(120);
    ::execl(QMAGENT_PATH, QMAGENT_PATH, src.c_str(), out.c_str(), "--acc_ver=1", host.c_str(),
            port.c_str(), user.c_str(), relationships ? "--acc_ver=1" : "--skip_rel",
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_convert_rel: QMAGENT failed (status %d)\n", status);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long employees = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30000;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
  const settings s = bench::mysql_settings_from_env();
  const std::string db = "qm_bench_emp_" + std::to_string(employees);
  {
    MYSQL* m = raw_connect(s);
    generate(m, db, employees);
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "rel");
  double best_with = 1e300, best_without = 1e300;
  for (int p = 0; p < passes; ++p) {
    const double without = convert_pass(s, db, dir, false);
    const double with = convert_pass(s, db, dir, true);
    std::printf("pass %d: --skip_rel %.3f s, with relationships %.3f s\n", p + 1, without, with);
    std::fflush(stdout);
    best_with = std::min(best_with, with);
    best_without = std::min(best_without, without);
  }
  std::printf("%ld employees (about %ld rows)\n", employees, employees * 27 / 2);
  std::printf("--skip_rel          %8.3f s\n", best_without);
  std::printf("with relationships  %8.3f s\n", best_with);
  std::printf("ratio with/without  %.3f\n", best_with / best_without);
  if (const char* keep = std::getenv("QM_BENCH_KEEP"))
    std::filesystem::copy_file(dir + "/emp.mdb", std::string(keep) + "/" + db + ".mdb",
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
  return 0;
}
