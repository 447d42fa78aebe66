// The real QMAGENT program, run as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../tk/tk_test_support.h"
#include "agent/agent_command_line.h"
#include "agent_test_server.h"
#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "sql_test_support.h"
#include "tk/tk_build_version.h"
#include "tls_cases.h"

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
  bool test_server = true;  // the test server's connection options follow the arguments
};

result run_agent(const std::vector<std::string>& args, const temp_dir& io,
                 const run_options& opt = {}) {
  const std::string out = io / "stdout", err = io / "stderr";
  std::vector<std::string> storage{QMAGENT_PATH};
  const std::vector<std::string> all = opt.test_server ? agent_test::with_test_server(args) : args;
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

// Encrypted connections: the table of cases on the agent's command line. The
// same options parsed in this process connect the engine, whose session says
// whether it is encrypted; the program itself converts or prints the message.
// The MySQL option files are those of an empty home folder (then of a
// .my.cnf written there).
struct tls_run {
  bool connected = false;
  bool encrypted = false;
  std::string error;  // what the agent prints after "Error:"
};

// The database both test servers hold for these runs.
void load_tls_database() {
  auto s = sql_test::settings_from_env();
  ASSERT_TRUE(s);
  for (const std::string& port :
       {tls_test::env("QM_TEST_MYSQL_PORT"), tls_test::env("QM_TEST_MYSQL_PLAIN_PORT")}) {
    s->port = static_cast<std::uint32_t>(std::stoul(port));
    sql_test::admin_connection admin(*s);
    admin.exec(
        "CREATE DATABASE IF NOT EXISTS qm_tls; CREATE TABLE IF NOT EXISTS qm_tls.t (id INT "
        "PRIMARY KEY, v VARCHAR(20)); REPLACE INTO qm_tls.t VALUES (1, 'one'), (2, 'two')");
  }
}

tls_run connect_in_process(const std::vector<std::string>& args) {
  std::vector<std::string> storage{"QMAGENT", "--src=qm_tls", "--acc_ver=1", "--dest=x"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage)
    argv.push_back(a.data());
  tls_run run;
  qmoor_convertor conv(-1);
  EXPECT_TRUE(parse_cmd_line(static_cast<int>(argv.size()), argv.data(), conv, stderr));
  try {
    conv.connect_mysql_server();
    run.connected = true;
    MYSQL* m = conv.engine.handle();
    EXPECT_EQ(mysql_query(m, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"), 0) << mysql_error(m);
    if (MYSQL_RES* r = mysql_store_result(m)) {
      MYSQL_ROW row = mysql_fetch_row(r);
      run.encrypted = row != nullptr && row[1] != nullptr && row[1][0] != '\0';
      mysql_free_result(r);
    }
    EXPECT_EQ(run.encrypted, !conv.engine.tls_version().empty());
  } catch (const tk_exception& e) {
    // As the agent words it: the error-code map's text where it has one.
    static const tk_error_converter map(static_cast<int>(mysql_error_rows().size()),
                                        mysql_error_rows().data());
    run.error = map.convert(e.code);
    if (run.error.empty())
      run.error = e.what();
    std::replace(run.error.begin(), run.error.end(), '\n', ' ');
    if (!e.note.empty())
      run.error += "\n" + e.note;
  }
  return run;
}

// Checks one case both ways; `message` is the expected error (empty: the
// run converts, encrypted or not).
void check_tls_case(const std::vector<std::string>& args, bool encrypted,
                    const std::string& message, const temp_dir& home) {
  const std::string old_home = tls_test::env("HOME");
  ::setenv("HOME", home.path().c_str(), 1);
  const tls_run run = connect_in_process(args);
  ::setenv("HOME", old_home.c_str(), 1);
  temp_dir io, work;
  run_options opt;
  opt.test_server = false;
  opt.env = {"HOME=" + home.path().string()};
  std::vector<std::string> all{"--src=qm_tls", "--acc_ver=1", "--dest=" + (work / "out")};
  all.insert(all.end(), args.begin(), args.end());
  const result r = run_agent(all, io, opt);
  if (message.empty()) {
    EXPECT_TRUE(run.connected) << run.error;
    EXPECT_EQ(run.encrypted, encrypted);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Done: 1 table, 2 records, 0 errors"), std::string::npos) << r.out;
  } else {
    EXPECT_FALSE(run.connected);
    EXPECT_EQ(run.error, message);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error:\n" + message + "\n");
  }
}

std::vector<std::string> tls_args(const tls_test::tls_case& c) {
  std::vector<std::string> args{"--mysqlh=" + std::string(c.host), "--port=" + tls_test::port_of(c),
                                "--mysqlu=" + std::string(c.user),
                                "--mysqlp=" + tls_test::env("QM_TEST_MYSQL_PASSWORD")};
  if (*c.mode != '\0')
    args.push_back("--ssl_mode=" + std::string(c.mode));
  if (*c.ca != '\0')
    args.push_back("--ssl_ca=" + tls_test::ca_of(c));
  if (*c.cert != '\0') {
    args.push_back("--ssl_cert=" + tls_test::cert_of(c));
    args.push_back("--ssl_key=" + tls_test::key_of(c));
  }
  return args;
}

TEST(AgentProgram, EncryptedConnectionCases) {
  if (const std::string why = tls_test::missing_servers(); !why.empty())
    GTEST_SKIP() << why;
  load_tls_database();
  temp_dir home;
  for (const tls_test::tls_case& c : tls_test::cases()) {
    SCOPED_TRACE(c.name);
    check_tls_case(tls_args(c), c.result == tls_test::encrypted,
                   c.result == tls_test::refused ? tls_test::expected_message(c) : "", home);
  }
  // A mode that is not one of the five is refused with the usage text.
  temp_dir io;
  for (const char* mode : {"--ssl_mode=", "--ssl_mode=verify", "--ssl_mode=on"}) {
    const result r = run_agent({"--src=a", "--dest=b", "--acc_ver=1", mode}, io);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, agent_usage_text() + "\n");
  }
}

// The option files' `ssl` and `ssl-mode` mean what they mean to MySQL's
// clients; the command line wins over them.
TEST(AgentProgram, EncryptedConnectionsAndOptionFiles) {
  if (const std::string why = tls_test::missing_servers(); !why.empty())
    GTEST_SKIP() << why;
  load_tls_database();
  const std::string ca = tls_test::tls_file("ca.pem"), other = tls_test::tls_file("other-ca.pem");
  const std::string tls_port = tls_test::env("QM_TEST_MYSQL_PORT");
  const std::string plain_port = tls_test::env("QM_TEST_MYSQL_PLAIN_PORT");
  const std::string password = tls_test::env("QM_TEST_MYSQL_PASSWORD");
  struct row {
    const char* name;
    std::string file;  // the [client] group of ~/.my.cnf
    std::vector<std::string> args;
    bool encrypted;
    std::string message;
  };
  const std::string plain = "127.0.0.1 port " + plain_port, tls = "127.0.0.1 port " + tls_port;
  const auto no_tls = [](const std::string& server, const char* mode) {
    return tls_test::fill_message(tls_test::k_no_tls, server, "", mode);
  };
  const row rows[] = {
      {"ssl_means_required", "ssl\n", {"--port=" + plain_port}, false, no_tls(plain, "required")},
      {"ssl_0_means_disabled", "ssl=0\n", {"--port=" + tls_port}, false, ""},
      {"skip_ssl_means_disabled", "skip-ssl\n", {"--port=" + tls_port}, false, ""},
      {"ssl_mode_file",
       "ssl-mode=REQUIRED\n",
       {"--port=" + plain_port},
       false,
       no_tls(plain, "required")},
      {"ssl_mode_disabled_file",
       "ssl-mode=DISABLED\n",
       {"--port=" + tls_port, "--mysqlu=qmtls_ssl"},
       false,
       std::string(tls_test::k_denied) +
           "\nThe server offers encrypted connections, and the account may require one (REQUIRE "
           "SSL): connect with the mode preferred or required."},
      {"command_line_mode_wins",
       "ssl-mode=VERIFY_IDENTITY\nssl-ca=" + ca + "\n",
       {"--port=" + tls_port, "--mysqlh=127.1", "--ssl_mode=verify_ca"},
       true,
       ""},
      {"command_line_disabled_wins",
       "ssl\nssl-ca=" + ca + "\nssl-verify-server-cert\n",
       {"--port=" + tls_port, "--ssl_mode=disabled"},
       false,
       ""},
      {"command_line_ca_wins",
       "ssl-ca=" + other + "\nssl-verify-server-cert\n",
       {"--port=" + tls_port, "--ssl_ca=" + ca},
       true,
       ""},
      {"file_ca_and_verification",
       "ssl-ca=" + other + "\nssl-verify-server-cert\n",
       {"--port=" + tls_port},
       false,
       "The certificate of the MySQL server at " + tls +
           " is not trusted (TLS/SSL error: self-signed certificate in certificate chain). Give "
           "the CA file of the CA that signed it, or choose the mode required, which encrypts "
           "without checking the certificate."},
      {"file_bad_mode",
       "ssl-mode=SOMETIMES\n",
       {"--port=" + tls_port},
       false,
       "The MySQL option files set ssl-mode=SOMETIMES, which is not a connection mode (disabled, "
       "preferred, required, verify_ca, verify_identity). Correct the option file, or choose the "
       "mode in the program."},
      {"file_bad_mode_command_line_wins",
       "ssl-mode=SOMETIMES\n",
       {"--port=" + tls_port, "--ssl_mode=preferred"},
       true,
       ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir home;
    home.write(".my.cnf", "[client]\n" + r.file);
    std::vector<std::string> args{"--mysqlh=127.0.0.1", "--mysqlu=qmtest", "--mysqlp=" + password};
    args.insert(args.end(), r.args.begin(), r.args.end());
    check_tls_case(args, r.encrypted, r.message, home);
  }
}

// The trace shows, at every level, how each connection travels; never the
// password or the key.
TEST(AgentProgram, TraceShowsTheConnectionsModeButNoSecret) {
  if (const std::string why = tls_test::missing_servers(); !why.empty())
    GTEST_SKIP() << why;
  load_tls_database();
  temp_dir io, work;
  const std::string trace = work / "agent.trace";
  const std::string password = tls_test::env("QM_TEST_MYSQL_PASSWORD");
  run_options opt;
  opt.test_server = false;
  opt.env = {"QM_TRACE=" + trace, "QM_TRACE_LEVEL=3", "HOME=" + work.path().string()};
  const result r = run_agent({"--src=qm_tls", "--acc_ver=1", "--dest=" + (work / "out"),
                              "--mysqlh=127.0.0.1", "--port=" + tls_test::env("QM_TEST_MYSQL_PORT"),
                              "--mysqlu=qmtls_x509", "--mysqlp=" + password, "--ssl_mode=required",
                              "--ssl_cert=" + tls_test::tls_file("client-cert.pem"),
                              "--ssl_key=" + tls_test::tls_file("client-key.pem")},
                             io, opt);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string text = slurp(trace);
  EXPECT_NE(text.find("Connection mode required: encrypted, TLSv1."), std::string::npos) << text;
  EXPECT_EQ(text.find(password), std::string::npos);
  EXPECT_EQ(text.find("client-key"), std::string::npos);
  EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos);
}

}  // namespace
