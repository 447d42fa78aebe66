// The converter's connection step and the agent's use of it, against the
// real server: port texts, the error-code texts users read for MySQL errors,
// and the agent's exit status when the connection fails (nothing converted).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/agent_main.h"
#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "sql/sql_exception.h"
#include "sql_test_support.h"

namespace {

using sql_test::server_settings;

// The exact texts the handler must compose for access-denied and can't-connect failures; the agent
// test expects them again on the line after 'Error:'.
const char k_access_denied[] =
    "Access denied. Verify the user name and password are correct, and you have the necessary "
    "privileges to connect to the target MySQL server.";
const char k_cant_connect[] =
    "Can't connect to the MySQL server. Check to verify that MySQL server is launched and the "
    "correct host/port values were given.";

class connection : public ::testing::Test {
 protected:
  // With no MySQL server named in the environment the test is skipped, not failed, and settings_
  // stays unset.
  void SetUp() override {
    auto s = sql_test::settings_from_env();
    if (!s)
      GTEST_SKIP() << "no MySQL test server";
    settings_ = *s;
  }
  server_settings settings_;
};

TEST_F(connection, port_texts) {
  struct port_case {
    std::string port;
    bool connects;
  };
  const std::string p = std::to_string(settings_.port);
  // Port text is read as a leading integer: trailing letters, a leading space or a plus sign still
  // give the port. Text with no digits, zero, empty text and ' -0x' are refused with the 'Invalid
  // port number' tk_exception instead of an sql_exception from the server.
  const port_case table[] = {
      {p, true},      {p + "abc", true}, {" " + p, true}, {"+" + p, true},
      {"abc", false}, {"0", false},      {"", false},     {" -0x", false},
  };
  qmoor_convertor conv(-1);
  conv.set_connection(settings_.host, settings_.user, settings_.password, "");
  for (const port_case& c : table) {
    SCOPED_TRACE("port '" + c.port + "'");
    // The port is assigned as text to the public member, so the number is parsed inside
    // connect_mysql_server on each call.
    conv.port = c.port;
    if (c.connects) {
      EXPECT_NO_THROW(conv.connect_mysql_server());
      EXPECT_TRUE(conv.engine.connected());
    } else {
      try {
        conv.connect_mysql_server();
        ADD_FAILURE() << "connected";
      } catch (const sql_exception&) {
        ADD_FAILURE() << "reached the server";
      } catch (const tk_exception& e) {
        EXPECT_STREQ(e.what(), "Invalid port number");
        EXPECT_EQ(e.level, tk_severity::ends_conversion);
      }
    }
  }
}

// The texts of the MySQL error rows for what a connection meets, as the
// agent's handler composes them.
TEST_F(connection, failures_read_as_the_error_rows) {
  struct failure_case {
    const char* what;
    std::string host, user, password, port;
    const char* message;
  };
  const std::string p = std::to_string(settings_.port);
  // A wrong password maps to the access-denied text, while a refused port and an unresolvable host
  // both map to the same can't-connect text.
  const failure_case table[] = {
      {"wrong password", settings_.host, settings_.user, "not-the-password", p, k_access_denied},
      {"refused port", "127.0.0.1", settings_.user, settings_.password, "1", k_cant_connect},
      {"unknown host", "qm-no-such-host.invalid", settings_.user, settings_.password, p,
       k_cant_connect},
  };
  std::FILE* sink = std::tmpfile();
  // The handler is given a temporary file as its output; the test checks only what compose_message
  // returns.
  console_error_handler handler(sink);
  qmoor_convertor conv(-1);
  for (const failure_case& c : table) {
    SCOPED_TRACE(c.what);
    conv.set_connection(c.host, c.user, c.password, c.port);
    try {
      conv.connect_mysql_server();
      ADD_FAILURE() << "connected";
    } catch (const tk_exception& e) {
      // Connection failures are reported-level, unlike the invalid port above, which ends the
      // conversion.
      EXPECT_EQ(e.level, tk_severity::reported);
      EXPECT_EQ(handler.compose_message(e), c.message);
    }
    // A failed attempt leaves the converter disconnected, and the same converter is reused for the
    // next case.
    EXPECT_FALSE(conv.engine.connected());
  }
  // The object stays usable: corrected settings connect.
  conv.set_connection(settings_.host, settings_.user, settings_.password, p);
  EXPECT_NO_THROW(conv.connect_mysql_server());
  std::fclose(sink);
}

// A database the user may not use: the open fails with the row of 1044.
TEST_F(connection, database_the_user_may_not_use) {
  {
    sql_test::admin_connection admin(settings_);
    admin.exec(
        "CREATE USER IF NOT EXISTS 'qm_limited'@'127.0.0.1' IDENTIFIED BY 'qm-limited-pw';"
        "CREATE USER IF NOT EXISTS 'qm_limited'@'localhost' IDENTIFIED BY 'qm-limited-pw'");
  }
  std::FILE* sink = std::tmpfile();
  console_error_handler handler(sink);
  qmoor_convertor conv(-1);
  conv.set_connection(settings_.host, "qm_limited", "qm-limited-pw",
                      std::to_string(settings_.port));
  // Connecting succeeds, so the failure appears only when the database is opened.
  conv.connect_mysql_server();
  try {
    conv.engine.open_db("qm_types", 1, "");
    ADD_FAILURE() << "opened";
  } catch (const sql_exception& e) {
    // 0x400414 is 0x400000 plus 0x414, which is 1044.
    EXPECT_EQ(e.code, 0x400414);
    EXPECT_EQ(handler.compose_message(e),
              "Access denied. Ask your system administrator to grant you the necessary privileges "
              "to read the database.");
  }
  std::fclose(sink);
}

// Flushes and rewinds so that everything written through the same FILE is read back from its
// start, with nothing left in the buffer.
std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  return text;
}

struct agent_outcome {
  int status;
  std::string out, err;
};

// Builds a null-terminated argv with the program name first, pointing into args, which stays alive
// through the agent_main call; standard output and error go to temporary files whose contents are
// returned with the status.
agent_outcome run_agent(std::vector<std::string> args) {
  args.insert(args.begin(), "QMAGENT");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = agent_main(static_cast<int>(args.size()), argv.data(), out, err);
  agent_outcome o{status, read_all(out), read_all(err)};
  std::fclose(out);
  std::fclose(err);
  return o;
}

// A failed connection ends the agent with the failure status (255 for the
// system), whatever the level of the error: nothing was converted.
TEST_F(connection, agent_ends_with_the_failure_status_when_the_connection_fails) {
  const std::string dest = "--dest=" + std::string(::testing::TempDir()) + "qm_connect_out";
  const std::string host = "--mysqlh=" + settings_.host;
  const std::string port = "--port=" + std::to_string(settings_.port);
  const std::string user = "--mysqlu=" + settings_.user;
  struct agent_case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Each failing case exits with -1 and writes 'Error:' and the message to the output stream.
  const agent_case table[] = {
      {"wrong password",
       {"--src=qm_types", dest, "--acc_ver=1", host, port, user, "--mysqlp=not-the-password"},
       -1,
       std::string("Error:\n") + k_access_denied + "\n"},
      {"refused port",
       {"--src=qm_types", dest, "--acc_ver=1", "--mysqlh=127.0.0.1", "--port=1", user},
       -1,
       std::string("Error:\n") + k_cant_connect + "\n"},
      {"invalid port",
       {"--src=qm_types", dest, "--acc_ver=1", host, "--port=abc", user},
       -1,
       "Error:\nInvalid port number\n"},
      // Connected, the agent converts: its output starts with the database line.
      {"connected",
       {"--src=qm_types", dest, "--acc_ver=1", host, port, user, "--mysqlp=" + settings_.password},
       0,
       "Converting database qm_types("},
  };
  for (const agent_case& c : table) {
    SCOPED_TRACE(c.what);
    agent_outcome o = run_agent(c.args);
    EXPECT_EQ(o.status, c.status);
    // A successful run prints more than the database line, so only the start of its output is
    // compared (rfind at position 0).
    if (c.status == 0)
      EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
    else
      EXPECT_EQ(o.out, c.out);
    // Nothing is written to the error stream in any case.
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
