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
// each kind and the ratio with / without relationships, of the wall time
// and of the agent's processor time.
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
#include <vector>

#include "bench_mysql.h"
#include "bench_process.h"
#include "employees_db.h"

namespace {

using bench::die;
using bench::exec;
using bench::raw_connect;
using settings = bench::mysql_settings;

bench::process_times convert_pass(const settings& s, const std::string& db, const std::string& dir,
                                  bool relationships) {
  const std::string dest = dir + "/emp.mdb";
  std::filesystem::remove(dest);
  std::vector<std::string> args{QMAGENT_PATH,         "--src=" + db,
                                "--dest=" + dest,     "--acc_ver=1",
                                "--mysqlh=" + s.host, "--port=" + std::to_string(s.port),
                                "--mysqlu=" + s.user};
  if (!relationships)
    args.push_back("--skip_rel");
  return bench::timed_run("bench_convert_rel", args, dir);
}

}  // namespace

int main(int argc, char** argv) {
  const long employees = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30000;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
  const settings s = bench::mysql_settings_from_env();
  const std::string db = "qm_bench_emp_" + std::to_string(employees);
  {
    MYSQL* m = raw_connect(s);
    bench::generate_employees(m, db, employees, false);
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "rel");
  // Wall time, and the processor time of the agent and its threads, which
  // a loaded machine disturbs less.
  bench::process_times best_with, best_without;
  for (int p = 0; p < passes; ++p) {
    const bench::process_times without = convert_pass(s, db, dir, false);
    const bench::process_times with = convert_pass(s, db, dir, true);
    std::printf("pass %d: --skip_rel %.3f s (cpu %.3f s), with relationships %.3f s (cpu %.3f s)\n",
                p + 1, without.wall, without.cpu, with.wall, with.cpu);
    std::fflush(stdout);
    best_with.keep_best(with);
    best_without.keep_best(without);
  }
  std::printf("%ld employees (about %ld rows)\n", employees, employees * 27 / 2);
  std::printf("--skip_rel          %8.3f s (cpu %.3f s)\n", best_without.wall, best_without.cpu);
  std::printf("with relationships  %8.3f s (cpu %.3f s)\n", best_with.wall, best_with.cpu);
  if (passes > 0)
    std::printf("ratio with/without  %.3f (cpu %.3f)\n", best_with.wall / best_without.wall,
                best_with.cpu / best_without.cpu);
  if (const char* keep = std::getenv("QM_BENCH_KEEP"))
    std::filesystem::copy_file(dir + "/emp.mdb", std::string(keep) + "/" + db + ".mdb",
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
  return 0;
}
