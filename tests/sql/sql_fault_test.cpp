// Bad input and faults against the real server: wrong credentials,
// unreachable servers, missing databases and tables, a table dropped while it
// is read, a connection killed in the middle of a table. Each gives a clear
// sql_exception, never a crash or a hang, and the engine stays usable.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sql/sql_exception.h"
#include "sql/sql_recordset.h"
#include "sql_test_support.h"

namespace {

using sql_test::admin_connection;
using sql_test::render;
using sql_test::server_test;

constexpr int k_big_rows = 200000;

// A private database per test, dropped at the end.
class faults : public server_test {
 protected:
  void SetUp() override {
    server_test::SetUp();
    if (IsSkipped())
      return;
    db_name_ = "qm_fault_" + std::to_string(::getpid());
    admin_ = std::make_unique<admin_connection>(settings_);
    admin_->exec("DROP DATABASE IF EXISTS " + db_name_ + "; CREATE DATABASE " + db_name_);
  }
  void TearDown() override {
    server_test::TearDown();
    if (admin_ != nullptr)
      admin_->exec("DROP DATABASE IF EXISTS " + db_name_);
  }
  // A table big enough that the server is still sending it when the test
  // disturbs the reader (the socket buffers hold only a few megabytes).
  void make_big_table(const std::string& name) {
    admin_->exec("CREATE TABLE " + db_name_ + "." + name +
                 " (id INT NOT NULL PRIMARY KEY, pad VARCHAR(100)) ENGINE=MyISAM;"
                 "INSERT INTO " +
                 db_name_ + "." + name + " SELECT seq, REPEAT('x', 100) FROM " + db_name_ +
                 ".seq_1_to_" + std::to_string(k_big_rows));
  }

  std::string db_name_;
  std::unique_ptr<admin_connection> admin_;
};

// What a failed connect throws.
sql_exception connect_error(sql_engine& engine, const std::string& host, const std::string& user,
                            const std::string& password, std::uint32_t port) {
  try {
    engine.connect(host, user, password, port);
  } catch (const sql_exception& e) {
    return e;
  }
  ADD_FAILURE() << "connected to " << host << ":" << port;
  return sql_exception(0, "");
}

TEST_F(faults, failed_connections_report_the_mapped_codes_and_leave_the_engine_usable) {
  struct connect_case {
    const char* what;
    std::string host;
    std::string user;
    std::string password;
    std::uint32_t port;
    int code;
  };
  const connect_case table[] = {
      {"wrong password", settings_.host, settings_.user, "wrong-password", settings_.port,
       0x400000 + 1045},
      {"unknown user", settings_.host, "qm_nobody", "x", settings_.port, 0x400000 + 1045},
      // Nothing listens on port 1: connection refused, reported as the
      // "Can't connect" error the message map knows.
      {"refused port", "127.0.0.1", settings_.user, settings_.password, 1, 0x400000 + 2003},
      {"unknown host", "qm-no-such-host.invalid", settings_.user, settings_.password, 3306,
       0x400000 + 2005},
  };
  for (const connect_case& c : table) {
    SCOPED_TRACE(c.what);
    sql_exception e = connect_error(*engine_, c.host, c.user, c.password, c.port);
    EXPECT_EQ(e.code, c.code) << e.what();
    EXPECT_EQ(e.level, tk_severity::reported);
    EXPECT_FALSE(std::string(e.what()).empty());
    EXPECT_FALSE(engine_->connected());
    // The password never shows in the message.
    EXPECT_EQ(std::string(e.what()).find("wrong-password"), std::string::npos);
  }
  // The same engine connects again with the right settings.
  EXPECT_NE(engine_->connect(settings_.host, settings_.user, settings_.password, settings_.port),
            nullptr);
  EXPECT_TRUE(engine_->connected());
  EXPECT_GE(engine_->server_version(), 0x050000u);
}

// A server that accepts the connection and then says nothing: the connect
// time-out ends the wait.
TEST_F(faults, silent_server_times_out) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  engine_->set_timeouts(2, 2, 2);
  sql_exception e = connect_error(*engine_, "127.0.0.1", "qmtest", "x", ntohs(addr.sin_port));
  EXPECT_EQ(e.error_number(), 2013u) << e.what();
  EXPECT_FALSE(engine_->connected());
  ::close(listener);
}

// A statement that the server keeps waiting (here on a table another session
// has locked): the read time-out ends the wait instead of hanging.
TEST_F(faults, read_time_out_ends_a_statement_the_server_keeps_waiting) {
  admin_->exec("CREATE TABLE " + db_name_ + ".locked (id INT); INSERT INTO " + db_name_ +
               ".locked VALUES (1)");
  admin_->exec("LOCK TABLES " + db_name_ + ".locked WRITE");
  engine_->set_timeouts(10, 2, 2);
  engine_->connect(settings_.host, settings_.user, settings_.password, settings_.port);
  auto db = open(db_name_);
  try {
    db->get_table("locked", 1);
    ADD_FAILURE() << "read a locked table";
  } catch (const sql_exception& e) {
    EXPECT_EQ(e.error_number(), 2013u) << e.what();
    EXPECT_EQ(e.level, tk_severity::ends_conversion);
  }
  admin_->exec("UNLOCK TABLES");
}

TEST_F(faults, missing_database) {
  try {
    engine_->open_db("qm_no_such_database", 1, "");
    FAIL() << "opened";
  } catch (const sql_exception& e) {
    EXPECT_EQ(e.code, 0x400000 + 1049);
    EXPECT_EQ(e.level, tk_severity::reported);
  }
  // Still connected and usable.
  EXPECT_NE(open("qm_types"), nullptr);
}

TEST_F(faults, table_dropped_after_the_list_was_read) {
  admin_->exec("CREATE TABLE " + db_name_ + ".gone (id INT); CREATE TABLE " + db_name_ +
               ".kept (id INT); INSERT INTO " + db_name_ + ".kept VALUES (1)");
  auto db = open(db_name_);
  ASSERT_TRUE(db->is_table_exist("gone"));
  admin_->exec("DROP TABLE " + db_name_ + ".gone");
  try {
    db->get_table("gone", 1);
    FAIL() << "read a dropped table";
  } catch (const sql_exception& e) {
    EXPECT_EQ(e.code, 0x400000 + 1146);
    EXPECT_EQ(e.level, tk_severity::reported);  // the conversion goes on with the next table
  }
  auto rs = db->get_table("kept", 1);
  EXPECT_EQ(rs->record_count(), 1u);
}

// DROP TABLE waits for the statement that streams the table; the reader
// delivers every row and the drop goes through once the reader is done.
TEST_F(faults, table_dropped_while_it_is_read) {
  make_big_table("big");
  auto db = open(db_name_);
  auto rs = db->get_table("big", 1);
  rs->move_first();
  for (int i = 0; i < 10; ++i)
    rs->move_next();

  std::thread dropper([this] {
    admin_connection other(settings_);
    other.exec("DROP TABLE " + db_name_ + ".big");
  });
  // Wait until the drop is queued behind the reader.
  std::string waiting = "0";
  for (int i = 0; i < 600 && waiting == "0"; ++i) {
    waiting = admin_->scalar(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST"
        " WHERE INFO LIKE 'DROP TABLE qm_fault_%' AND STATE LIKE '%metadata lock%'");
    if (waiting == "0")
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(waiting, "1");

  std::uint32_t n = 10;
  for (; !rs->is_eof(); rs->move_next())
    ++n;
  EXPECT_EQ(n, static_cast<std::uint32_t>(k_big_rows));
  rs.reset();
  dropper.join();
  EXPECT_EQ(admin_->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                           db_name_ + "' AND TABLE_NAME = 'big'"),
            "0");
}

// Reads until the reader throws; returns the exception (and fails when the
// table ended normally).
sql_exception read_until_error(udb_recordset& rs) {
  try {
    for (; !rs.is_eof(); rs.move_next())
      rs.get_record();
  } catch (const sql_exception& e) {
    return e;
  }
  ADD_FAILURE() << "the table was read to its end";
  return sql_exception(0, "");
}

// The connection killed from another session in the middle of a table: the
// reader reports the lost connection as an error that ends the conversion
// and stands at its end; the engine connects again.
TEST_F(faults, connection_killed_in_the_middle_of_a_table) {
  make_big_table("big");
  auto db = open(db_name_);
  auto rs = db->get_table("big", 1);
  rs->move_first();
  for (int i = 0; i < 1000; ++i)
    rs->move_next();
  admin_->exec("KILL " + std::to_string(engine_->thread_id()));

  sql_exception e = read_until_error(*rs);
  EXPECT_TRUE(e.error_number() == 2013 || e.error_number() == 2006) << e.what();
  EXPECT_EQ(e.level, tk_severity::ends_conversion);
  EXPECT_TRUE(rs->is_eof());
  EXPECT_EQ(rs->get_record(), nullptr);
  rs->move_next();  // harmless at the end
  rs.reset();

  // The next statement on the dead connection fails cleanly as well.
  EXPECT_THROW(db->get_table("big", 1), sql_exception);
  db.reset();
  engine_->connect(settings_.host, settings_.user, settings_.password, settings_.port);
  EXPECT_NE(open("qm_types"), nullptr);
}

// Only the statement killed: the table fails (level 0), the connection lives.
TEST_F(faults, statement_killed_in_the_middle_of_a_table) {
  make_big_table("big");
  admin_->exec("CREATE TABLE " + db_name_ + ".small (id INT); INSERT INTO " + db_name_ +
               ".small VALUES (1), (2)");
  auto db = open(db_name_);
  auto rs = db->get_table("big", 1);
  rs->move_first();
  for (int i = 0; i < 1000; ++i)
    rs->move_next();
  admin_->exec("KILL QUERY " + std::to_string(engine_->thread_id()));

  sql_exception e = read_until_error(*rs);
  EXPECT_EQ(e.level, tk_severity::reported) << e.what();
  EXPECT_TRUE(rs->is_eof());
  rs.reset();

  auto next = db->get_table("small", 1);
  EXPECT_EQ(read_all(*next).size(), 2u);
}

// Rows are counted on a second connection of the same login. When that
// connection is lost between tables it is made again; when the server allows
// the login only one connection the rows are counted on the main one, first.
TEST_F(faults, counting_connection_lost_or_refused) {
  admin_->exec("CREATE TABLE " + db_name_ + ".a (id INT PRIMARY KEY); INSERT INTO " + db_name_ +
               ".a SELECT seq FROM " + db_name_ + ".seq_1_to_300; CREATE TABLE " + db_name_ +
               ".b (id INT PRIMARY KEY); INSERT INTO " + db_name_ + ".b VALUES (1), (2)");
  auto read = [&](sql_database& db, const std::string& table) {
    auto rs = db.get_table(table, 1);
    const auto rows = read_all(*rs);
    EXPECT_EQ(rows.size(), rs->record_count()) << table;
    return rs->record_count();
  };
  auto others = [&] {
    return std::stoi(admin_->scalar(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_name_ +
        "' AND ID <> " + std::to_string(engine_->thread_id()) + " AND ID <> CONNECTION_ID()"));
  };
  {
    auto db = open(db_name_);
    EXPECT_EQ(read(*db, "a"), 300u);
    ASSERT_EQ(others(), 1) << "no counting connection";
    admin_->exec("KILL " +
                 admin_->scalar("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" +
                                db_name_ + "' AND ID <> " + std::to_string(engine_->thread_id()) +
                                " AND ID <> CONNECTION_ID()"));
    EXPECT_EQ(read(*db, "b"), 2u);
    EXPECT_EQ(read(*db, "a"), 300u);
  }

  admin_->exec(
      "CREATE USER IF NOT EXISTS 'qm_single'@'127.0.0.1' IDENTIFIED BY 'qm-single-pw'"
      " WITH MAX_USER_CONNECTIONS 1;"
      "CREATE USER IF NOT EXISTS 'qm_single'@'localhost' IDENTIFIED BY 'qm-single-pw'"
      " WITH MAX_USER_CONNECTIONS 1;"
      "GRANT SELECT ON " +
      db_name_ +
      ".* TO 'qm_single'@'127.0.0.1';"
      "GRANT SELECT ON " +
      db_name_ + ".* TO 'qm_single'@'localhost'");
  engine_->connect(settings_.host, "qm_single", "qm-single-pw", settings_.port);
  {
    auto db = open(db_name_);
    EXPECT_EQ(read(*db, "a"), 300u);
    EXPECT_EQ(read(*db, "b"), 2u);
    EXPECT_EQ(others(), 0);
  }
  admin_->exec("DROP USER 'qm_single'@'127.0.0.1'; DROP USER 'qm_single'@'localhost'");
}

}  // namespace
