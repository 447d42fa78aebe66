// bench_convert: how long QMAGENT takes to convert a large table, beside the
// floor of reading the same table with one streaming SELECT, and how much
// memory the agent needs for it.
//
//   bench_convert [rows[,rows...]] [passes]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT). Generates qm_bench.salaries_<rows>
// (default 2,000,000 rows shaped like the salaries table of the well-known
// employees sample: emp_no INT, salary INT, from_date DATE, to_date DATE,
// primary key (emp_no, from_date)) unless it is there, then alternates
// `passes` (default 3) runs of:
//   floor    SELECT * with mysql_use_result / mysql_fetch_row over every row;
//   convert  QMAGENT --tab_file=<the table> into a new Access 2000 file, run
//            under /usr/bin/time -v for its peak resident memory (the password
//            reaches it through an option file in a private HOME).
// With QM_BENCH_TLS=1 each pass converts twice more, over a connection
// encrypted with TLS (--ssl_mode=required) and over one in clear
// (--ssl_mode=disabled), and the ratio of the two is printed (the server must
// offer TLS: the test sandbox does).
// Prints the best pass of each, the ratio convert / floor and the agent's
// largest peak memory, for each table size given (e.g. 2000000,4000000,8000000
// shows whether the memory stays flat). With QM_BENCH_KEEP=DIR the last file
// written for each size is kept there as salaries_<rows>.mdb, for checking it.
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_mysql.h"

namespace {

using bench::die;
using bench::exec;
using bench::raw_connect;
using settings = bench::mysql_settings;

// Built by the server itself from a sequence: ten salary periods of a year
// per employee.
void generate(MYSQL* m, const std::string& table, long rows) {
  if (bench::bench_table_ready(m, table, rows))
    return;
  std::fprintf(stderr, "generating qm_bench.%s (%ld rows)...\n", table.c_str(), rows);
  exec(m, "DROP TABLE IF EXISTS qm_bench." + table);
  exec(m, "CREATE TABLE qm_bench." + table +
              " (emp_no INT NOT NULL, salary INT NOT NULL, from_date DATE NOT NULL,"
              " to_date DATE NOT NULL, PRIMARY KEY (emp_no, from_date)) ENGINE=InnoDB");
  exec(m, "INSERT INTO qm_bench." + table +
              " SELECT 10001 + (seq - 1) DIV 10, 40000 + (seq * 7919) % 80000,"
              " '1985-01-01' + INTERVAL (seq - 1) % 10 YEAR,"
              " '1986-01-01' + INTERVAL (seq - 1) % 10 YEAR"
              " FROM qm_bench.seq_1_to_" +
              std::to_string(rows));
}

double floor_pass(const settings& s, const std::string& table, long& rows) {
  MYSQL* m = raw_connect(s);
  const auto start = std::chrono::steady_clock::now();
  std::string sql = "SELECT * FROM qm_bench." + table;
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    die(m, "select");
  MYSQL_RES* r = mysql_use_result(m);
  rows = 0;
  while (mysql_fetch_row(r) != nullptr)
    ++rows;
  if (mysql_errno(m) != 0)
    die(m, "fetch");
  mysql_free_result(r);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mysql_close(m);
  return seconds;
}

struct run_figures {
  double seconds = 0;
  long peak_kb = 0;
};

run_figures convert_pass(const settings& s, const std::string& table, const std::string& dir,
                         const char* ssl_mode = nullptr) {
  const std::string dest = dir + "/salaries.mdb";
  std::filesystem::remove(dest);
  const std::string list = dir + "/tables.txt";
  std::ofstream(list) << table << "\n";
  const std::string report = dir + "/time.txt";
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
    const std::string mode = ssl_mode != nullptr ? std::string("--ssl_mode=") + ssl_mode : "";
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      ::_exit(120);
    ::execl("/usr/bin/time", "time", "-v", "-o", report.c_str(), QMAGENT_PATH, "--src=qm_bench",
            out.c_str(), "--acc_ver=1", tab.c_str(), host.c_str(), port.c_str(), user.c_str(),
            mode.empty() ? static_cast<char*>(nullptr) : mode.c_str(), static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run_figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_convert: QMAGENT failed (status %d)\n", status);
    std::exit(1);
  }
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    auto at = line.find("Maximum resident set size (kbytes): ");
    if (at != std::string::npos)
      f.peak_kb = std::strtol(line.c_str() + at + 36, nullptr, 10);
  }
  return f;
}

void bench_size(const settings& s, long rows, int passes, const std::string& dir) {
  const std::string table = "salaries_" + std::to_string(rows);
  {
    MYSQL* m = raw_connect(s);
    generate(m, table, rows);
    mysql_close(m);
  }
  double best_floor = 1e300, best_convert = 1e300, best_tls = 1e300, best_clear = 1e300;
  long peak_kb = 0, floor_rows = 0;
  const char* tls_env = std::getenv("QM_BENCH_TLS");
  const bool tls = tls_env != nullptr && std::string(tls_env) == "1";
  for (int p = 0; p < passes; ++p) {
    const double fl = floor_pass(s, table, floor_rows);
    const run_figures cv = convert_pass(s, table, dir);
    std::printf("pass %d: floor %.3f s, convert %.3f s, agent peak %.1f MB\n", p + 1, fl,
                cv.seconds, cv.peak_kb / 1024.0);
    std::fflush(stdout);  // not again from the next pass's child
    if (tls) {
      const run_figures encrypted = convert_pass(s, table, dir, "required");
      const run_figures clear = convert_pass(s, table, dir, "disabled");
      std::printf("pass %d: convert over TLS %.3f s, in clear %.3f s\n", p + 1, encrypted.seconds,
                  clear.seconds);
      best_tls = std::min(best_tls, encrypted.seconds);
      best_clear = std::min(best_clear, clear.seconds);
    }
    std::fflush(stdout);
    best_floor = std::min(best_floor, fl);
    best_convert = std::min(best_convert, cv.seconds);
    peak_kb = std::max(peak_kb, cv.peak_kb);
  }
  const auto file_size = std::filesystem::file_size(dir + "/salaries.mdb");
  if (const char* keep = std::getenv("QM_BENCH_KEEP"))
    std::filesystem::copy_file(dir + "/salaries.mdb",
                               std::string(keep) + "/salaries_" + std::to_string(rows) + ".mdb",
                               std::filesystem::copy_options::overwrite_existing);
  std::printf("rows %ld\n", floor_rows);
  std::printf("floor   %8.3f s %12.0f rows/s\n", best_floor, floor_rows / best_floor);
  std::printf("convert %8.3f s %12.0f rows/s  (Access 2000 file of %.1f MB)\n", best_convert,
              floor_rows / best_convert, file_size / 1048576.0);
  std::printf("ratio convert/floor %.2f\n", best_convert / best_floor);
  std::printf("agent peak memory %.1f MB\n", peak_kb / 1024.0);
  if (tls)
    std::printf("convert over TLS %.3f s, in clear %.3f s, ratio TLS/clear %.2f\n", best_tls,
                best_clear, best_tls / best_clear);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  {
    std::stringstream list(argc > 1 ? argv[1] : "2000000");
    std::string item;
    while (std::getline(list, item, ','))
      sizes.push_back(std::strtol(item.c_str(), nullptr, 10));
  }
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
  const settings s = bench::mysql_settings_from_env();
  const std::string dir = bench::private_home(s, "convert");
  for (long rows : sizes)
    bench_size(s, rows, passes, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
