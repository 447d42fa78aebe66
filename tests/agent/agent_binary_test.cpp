// The real QMAGENT program, run as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../tk/tk_test_support.h"
#include "agent/agent_cmdline.h"
#include "agent_test_server.h"
#include "sql_test_support.h"
#include "tk/tk_build_version.h"

namespace {

using tk_test::temp_dir;

struct result {
  int status;  // exit status, or -1000 - signal
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct run_options {
  std::string cwd;
  bool unprivileged = false;  // as an unprivileged user when the tests run as root
  std::vector<std::string> env;
};

result run_agent(const std::vector<std::string>& args, const temp_dir& io,
                 const run_options& opt = {}) {
  const std::string out = io / "stdout", err = io / "stderr";
  std::vector<std::string> storage{QMAGENT_PATH};
  const std::vector<std::string> all = agent_test::with_test_server(args);
  storage.insert(storage.end(), all.begin(), all.end());
  std::vector<char*> argv;
  for (auto& s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fo < 0 || fe < 0 || ::dup2(fo, 1) < 0 || ::dup2(fe, 2) < 0)
      ::_exit(120);
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0)
      ::_exit(121);
    for (const auto& e : opt.env)
      ::putenv(const_cast<char*>(e.c_str()));
    if (opt.unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(122);
    ::execv(argv[0], argv.data());
    dprintf(2, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(123);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  return {code, slurp(out), slurp(err)};
}

// When the tests run as root, the unprivileged user must be able to reach the
// agent: not so when the build lies under a folder only root may enter.
bool unprivileged_user_can_run_agent() {
  if (::geteuid() != 0)
    return true;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(1);
    ::_exit(::access(QMAGENT_PATH, X_OK) == 0 ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AgentProgram, UsageAndRefusedOptionsEndWithStatus255) {
  temp_dir io;
  const std::string usage = agent_usage_text() + "\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"--bogus", "--src=a", "--dest=x", "--acc_ver=1"}}) {
    result r = run_agent(args, io);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
  }
  result r = run_agent({"--mode=02"}, io);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Invalid merge/overwrite mode\n");
  EXPECT_EQ(usage.substr(0, 14), "QMAGENT v3.1\nU");
}

// --version wherever it stands prints the version on the standard output and
// ends with status 0, before any other option is looked at; the version is
// the one the usage text's first line names (3.1), with the patch level and
// the checkout's description after it.
TEST(AgentProgram, VersionWhereverItStands) {
  temp_dir io;
  const std::string version = tk_build_version();
  EXPECT_EQ(version.substr(0, 4), "3.1.");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--help", "--version"}, {"--src=a", "--mode=9", "--version"}}) {
    result r = run_agent(args, io);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QMAGENT " + version + "\n");
    EXPECT_EQ(r.err, "");
  }
  // Only the whole argument counts.
  EXPECT_EQ(run_agent({"--versions"}, io).status, 255);
}

// The shop's customer names include Cyrillic and Japanese text, which an
// Access 2000 file keeps as it is, in its name index too.
const std::string k_shop_out =
    "Converting database shop(4 tables)\n"
    "Converting table customers(6 records)\n"
    "Converting table order_items(7 records)\n"
    "Converting table orders(5 records)\n"
    "Converting table products(5 records)\n";

// The demo's shop database on the test server, which the runs below convert.
void load_shop() {
  if (auto s = sql_test::settings_from_env()) {
    const char* root = std::getenv("QM_SOURCE_DIR");
    sql_test::load_once(*s, "shop", {std::string(root != nullptr ? root : ".") + "/demo/shop.sql"});
  }
}

TEST(AgentProgram, DestinationChecks) {
  if (!unprivileged_user_can_run_agent())
    GTEST_SKIP() << "the user nobody cannot run " << QMAGENT_PATH
                 << " (a folder above it is closed to others), and a read-only destination "
                    "can only be checked as an unprivileged user";
  load_shop();
  temp_dir io, work;
  std::filesystem::create_directory(work / "folder.mdb");
  const std::string read_only = work.write("ro.mdb", "keep me");
  std::filesystem::permissions(read_only, std::filesystem::perms(0444));
  const std::string existing = work.write("old.mdb", "keep me too");
  // Writable for whoever runs the agent (an unprivileged user when the tests
  // run as root), so that only ro.mdb is read-only.
  std::filesystem::permissions(existing, std::filesystem::perms(0666));
  std::filesystem::permissions(work.path(), std::filesystem::perms(0777));
  struct row {
    std::string dest;
    int status;
    std::string out;
  };
  const row rows[] = {
      {work / "folder", 255, "Error:\nDestination name should specify a file, not folder.\n"},
      {work / "ro.accdb", 255, "Error:\nDestination name specifies an existing read-only file.\n"},
      {work / "missing/out", 255,
       "Error:\nDestination path does not exist. Please verify the correct path was given.\n"},
      // Taken against the current directory; the conversion of shop follows.
      {"new", 0, k_shop_out},
      {"old.txt", 0, k_shop_out},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dest);
    run_options opt;
    opt.cwd = work.path().string();
    opt.unprivileged = true;
    result res = run_agent({"--src=shop", "--acc_ver=1", "--dest=" + r.dest}, io, opt);
    EXPECT_EQ(res.status, r.status);
    if (r.status == 0) {
      // A finished run ends with its summary: the four tables, their 23
      // records, no error and the file with the name given.
      const std::string file = work / (r.dest.substr(0, r.dest.find('.')) + ".mdb");
      const std::string prefix = "Done: 4 tables, 23 records, 0 errors, ";
      const std::size_t start = res.out.rfind(prefix);
      ASSERT_NE(start, std::string::npos) << res.out;
      const std::string done = res.out.substr(start);
      EXPECT_NE(done.find(" s -> " + file + " ("), std::string::npos) << done;
      EXPECT_EQ(done.back(), '\n');
      res.out.erase(start);
    }
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.err, "");
  }
  EXPECT_EQ(slurp(read_only), "keep me");
  // The converted databases: old.mdb replaced once its new content was complete.
  EXPECT_EQ(slurp(existing).substr(4, 15), "Standard Jet DB");
  EXPECT_EQ(slurp(work / "new.mdb").substr(4, 15), "Standard Jet DB");
}

TEST(AgentProgram, TraceFileOnlyWhenAskedAndWithoutThePassword) {
  load_shop();
  temp_dir io, work;
  const std::string trace = work / "agent.trace";
  run_options opt;
  opt.env = {"QM_TRACE=" + trace, "QM_TRACE_LEVEL=1"};
  // The test server's password (a distinct text when the run has no server).
  const std::string password = agent_test::env_or("QM_TEST_MYSQL_PASSWORD", "hunter2");
  result r =
      run_agent({"--src=shop", "--acc_ver=0", "--dest=" + (work / "out"), "--mysqlp=" + password,
                 "--mysqlu=" + agent_test::env_or("QM_TEST_MYSQL_USER", "qm")},
                io, opt);
  EXPECT_EQ(r.status, 0);
  const std::string text = slurp(trace);
  EXPECT_NE(text.find("check_dest(" + (work / "out.mdb") + ")"), std::string::npos) << text;
  EXPECT_NE(text.find("sql_engine::connect("), std::string::npos) << text;
  EXPECT_EQ(text.find(password), std::string::npos);
}

}  // namespace
