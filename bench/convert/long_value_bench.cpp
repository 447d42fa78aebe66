// bench_long_values: the memory QMAGENT needs for a table whose one row holds
// a very long value, against the size of that value.
//
//   bench_long_values [megabytes[,megabytes...]] [kinds] [acc_ver]
//
// Connects with QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD (the test sandbox:
// scripts/mysql-sandbox start DIR PORT), raises the server's
// max_allowed_packet to 1 GB (a row must fit in one packet), and generates,
// unless they are there, qm_bench.long_blob_<MB> (id INT primary key, data
// LONGBLOB) and qm_bench.long_text_<MB> (id INT primary key, body LONGTEXT in
// utf8mb4, text with a few non-ASCII letters) with one row of that many
// megabytes each (default sizes 50,200; kinds "blob,text"). Each table is
// converted alone by QMAGENT into a new file (acc_ver 1, Access 2000, by
// default; 0 for Access 97) under /usr/bin/time -v, and the bench prints the
// time, the agent's peak resident memory and that peak less the value's
// size: what the conversion needs beyond the one copy the client library
// holds while the row is read. With QM_BENCH_KEEP=DIR each file written is
// kept there as long_<kind>_<MB>.mdb, for checking it.
//
// A value written from the client library's buffer, rather than copied into
// the record first, keeps the peak close to one copy of the value, and the
// files are the same either way; the figures are in docs/performance.md.
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr long k_mb = 1024 * 1024;

// One row of `mb` megabytes, built by the server: a 64-byte pattern repeated
// for the bytes, a sentence of 16 characters (19 bytes in UTF-8) for the text.
void generate(MYSQL* m, const std::string& kind, long mb) {
  const std::string table = "long_" + kind + "_" + std::to_string(mb);
  if (bench::bench_table_ready(m, table, 1))
    return;
  std::fprintf(stderr, "generating qm_bench.%s...\n", table.c_str());
  exec(m, "DROP TABLE IF EXISTS qm_bench." + table);
  if (kind == "blob") {
    exec(m, "CREATE TABLE qm_bench." + table +
                " (id INT NOT NULL PRIMARY KEY, data LONGBLOB) ENGINE=InnoDB");
    exec(m, "INSERT INTO qm_bench." + table + " VALUES (1, REPEAT(UNHEX(SHA2('quillmoor', 512)), " +
                std::to_string(mb * k_mb / 64) + "))");
  } else {
    exec(m, "CREATE TABLE qm_bench." + table +
                " (id INT NOT NULL PRIMARY KEY, body LONGTEXT) ENGINE=InnoDB"
                " DEFAULT CHARSET=utf8mb4");
    exec(m, "INSERT INTO qm_bench." + table + " VALUES (1, REPEAT(_utf8mb4'Grüße aus Köln. ', " +
                std::to_string(mb * k_mb / 19) + "))");
  }
}

struct run_figures {
  double seconds = 0;
  long peak_kb = 0;
};

run_figures convert(const settings& s, const std::string& table, const std::string& dir,
                    const std::string& acc_ver) {
  const std::string dest = dir + "/long.mdb";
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
    const std::string ver = "--acc_ver=" + acc_ver;
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      ::_exit(120);
    ::execl("/usr/bin/time", "time", "-v", "-o", report.c_str(), QMAGENT_PATH, "--src=qm_bench",
            out.c_str(), ver.c_str(), tab.c_str(), host.c_str(), port.c_str(), user.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run_figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_long_values: QMAGENT failed on %s (status %d)\n", table.c_str(),
                 status);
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

std::vector<std::string> split(const char* text) {
  std::vector<std::string> out;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ','))
    out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> sizes = split(argc > 1 ? argv[1] : "50,200");
  const std::vector<std::string> kinds = split(argc > 2 ? argv[2] : "blob,text");
  const std::string acc_ver = argc > 3 ? argv[3] : "1";
  const settings s = bench::mysql_settings_from_env();
  {
    MYSQL* m = raw_connect(s);
    exec(m, "SET GLOBAL max_allowed_packet = 1073741824");
    mysql_close(m);
  }
  const std::string dir = bench::private_home(s, "long");
  std::printf("%-6s %8s %10s %12s %16s\n", "kind", "value", "time", "agent peak",
              "peak less value");
  std::fflush(stdout);  // not again from the agent's forked copy
  for (const std::string& kind : kinds) {
    for (const std::string& size : sizes) {
      const long mb = std::strtol(size.c_str(), nullptr, 10);
      {
        // A new connection: it takes the raised max_allowed_packet.
        MYSQL* m = raw_connect(s);
        generate(m, kind, mb);
        mysql_close(m);
      }
      const std::string table = "long_" + kind + "_" + std::to_string(mb);
      const run_figures f = convert(s, table, dir, acc_ver);
      std::printf("%-6s %5ld MB %8.2f s %9.1f MB %13.1f MB\n", kind.c_str(), mb, f.seconds,
                  f.peak_kb / 1024.0, f.peak_kb / 1024.0 - static_cast<double>(mb));
      std::fflush(stdout);
      if (const char* keep = std::getenv("QM_BENCH_KEEP"))
        std::filesystem::copy_file(dir + "/long.mdb", std::string(keep) + "/" + table + ".mdb",
                                   std::filesystem::copy_options::overwrite_existing);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
