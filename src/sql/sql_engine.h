// sql_engine: the program's one connection to a MySQL (or MariaDB) server.
//
// A process-wide singleton (tk_singleton) that owns the client-library
// connection, connects, turns the server's version text into a number,
// lists the server's databases and opens one of them as an sql_database. The
// MySQL side of the program only reads: create_db and db_delete are internal
// errors.
//
// The connection talks utf8mb4, so text arrives as UTF-8. It is made with the
// option group "quillmoor" (the client library reads the [client] and
// [quillmoor] groups of the MySQL option files at connect time, which may
// override the options set here), a connect time-out of 10 seconds and read
// and write time-outs, so that neither a silent server nor a broken network
// hangs the program.
//
// Not thread-safe: one thread at a time uses the engine, its databases and
// their recordsets. A database must be destroyed before the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_tls.h"
#include "tk/tk_singleton.h"
#include "udb/udb_driver.h"

struct st_mysql;
class sql_database;
class sql_exception;

// Version thresholds of server_version ((major << 16) | (minor << 8) | patch).
inline constexpr std::uint32_t sql_version_backquotes = 0x031706;  // 3.23.6
inline constexpr std::uint32_t sql_version_fk_comment = 0x03172C;  // 3.23.44
inline constexpr std::uint32_t sql_version_old_auth = 0x040100;    // 4.1.0
inline constexpr std::uint32_t sql_version_fk_schema = 0x05010A;   // 5.1.10
inline constexpr std::uint32_t sql_version_utf8mb4 = 0x050503;     // 5.5.3

// The version number of a version text ("5.0.15-nt" -> 0x05000F); anything
// after the third number is ignored. Fewer than three numbers is an internal
// error.
std::uint32_t sql_parse_version(const char* text);

// Whether the client can log in to a server of that version with that
// password: 4.1.0 servers ask for an authentication protocol it cannot speak
// when a password is given.
bool sql_auth_supported(std::uint32_t server_version, const std::string& password);

// Whether the server's information_schema lists a column's default as SQL
// (string and date literals quoted, NULL and expressions in their own forms):
// MariaDB from 10.2.7 on, whose version text says MariaDB (the text may start
// with "5.5.5-", which older clients do not strip). MySQL lists the literal
// itself.
bool sql_server_quotes_defaults(const char* version_text);

// The name in backquotes (a backquote inside it doubled) for servers from
// 3.23.6 on; older servers get the name as it is.
std::string sql_quote_name(std::string_view name, std::uint32_t server_version);

class sql_engine : public udb_engine, public tk_singleton<sql_engine> {
 public:
  static constexpr const char* k_option_group = "quillmoor";
  static constexpr unsigned k_connect_timeout = 10;  // seconds
  // A statement may run long before its first row arrives (COUNT(*) of a
  // large table); a server silent for longer than this is taken as lost.
  static constexpr unsigned k_read_timeout = 900;
  static constexpr unsigned k_write_timeout = 300;

  sql_engine();
  ~sql_engine() override;

  // Connects (closing an earlier connection first); returns the server's
  // version text (valid while the connection stays open), or null when the
  // server reported none. Throws sql_exception when the connection fails,
  // sql_auth_not_supported_exception for a 4.1.0 server with a password.
  // The password is never traced.
  const char* connect(const std::string& host, const std::string& user, const std::string& password,
                      std::uint32_t port);

  // Selects the database and returns it (owned by the caller; destroy it
  // before the engine). The password is not used.
  std::unique_ptr<udb_database> open_db(const std::string& name, int mode,
                                        const std::string& password) override;
  std::unique_ptr<sql_database> open_sql_db(const std::string& name, int mode);
  // The MySQL side never creates or deletes databases: internal errors.
  std::unique_ptr<udb_database> create_db(const std::string& name) override;
  bool db_delete(const std::string& name) override;
  // Whether the server has a database of that name.
  bool is_db_exist(const std::string& name) override;

  // The server's databases in the order the server sends them.
  std::vector<std::string> get_contents();

  std::string quote_name(std::string_view name) const;
  // The text escaped for a quoted string literal of a statement on this
  // connection (mysql_real_escape_string).
  std::string escape_string(std::string_view text) const;
  std::string get_error_text() const;

  bool connected() const { return connected_; }
  std::uint32_t server_version() const { return server_version_; }
  // sql_server_quotes_defaults of the connected server.
  bool quotes_defaults() const { return quotes_defaults_; }
  bool blob_as_text() const { return blob_as_text_; }
  void set_blob_as_text(bool value) { blob_as_text_ = value; }
  // Whether tables are read through a prepared statement (the binary
  // protocol, which costs the server and the reader less per row) when every
  // column allows it; the same values either way. On by default.
  bool binary_rows() const { return binary_rows_; }
  void set_binary_rows(bool value) { binary_rows_ = value; }
  // Whether a table's rows are counted (SELECT COUNT(*), on a second
  // connection) while they are read, so that the count is known early, for a
  // progress display. Without it the count is the number of rows the table's
  // SELECT delivers, known once they have all been read, and COUNT(*) runs
  // only if the count is asked for before: the server does not scan the
  // table a second time. On by default.
  bool count_ahead() const { return count_ahead_; }
  void set_count_ahead(bool value) { count_ahead_ = value; }

  // The TLS settings of the next connect (sql_tls.h): the mode, the CA, the
  // client certificate and key; what is not given comes from the MySQL
  // option files, else the defaults (mode preferred).
  void set_tls(sql_tls_settings settings) { tls_ = std::move(settings); }
  const sql_tls_settings& tls() const { return tls_; }
  // What the last connect decided: its mode, whether the server offered TLS.
  const sql_tls_state& tls_state() const { return tls_state_; }
  // The TLS version of the connection ("TLSv1.3"), empty when it is not
  // encrypted.
  std::string tls_version() const;

  // Time-outs in seconds for the next connect (0 keeps the library's default).
  void set_timeouts(unsigned connect_timeout, unsigned read_timeout, unsigned write_timeout);

  // The connection handle (null only while the engine is being destroyed)
  // and the server's id of the connection.
  st_mysql* handle() const { return mysql_; }
  unsigned long thread_id() const;

  // A second connection made as the current one was (server, login, options,
  // character set) with `database` selected, for work beside a table being
  // read; the caller closes it (mysql_close). Null when none can be made
  // (no connection yet, or the server refuses another).
  st_mysql* connect_again(const std::string& database);

 private:
  void init_handle();
  void close_handle();
  void set_options(st_mysql* handle);
  void adjust_session(st_mysql* handle);
  // After a connect of `handle`: refuses a connection the mode does not allow
  // (throws sql_exception), traces its mode and TLS version.
  void check_tls(st_mysql* handle, const sql_tls_state& state, const std::string& host,
                 std::uint32_t port);
  // The exception for a failed connect of `handle`, worded for what failed.
  sql_exception connect_error(st_mysql* handle, const sql_tls_state& state, const std::string& host,
                              std::uint32_t port) const;

  bool connected_ = false;
  bool blob_as_text_ = false;
  bool binary_rows_ = true;
  bool count_ahead_ = true;
  std::uint32_t server_version_ = 0;
  bool quotes_defaults_ = false;
  st_mysql* mysql_ = nullptr;
  // The login of the connection, for connect_again; kept in memory only.
  std::string host_, user_, password_;
  std::uint32_t port_ = 0;
  unsigned connect_timeout_ = k_connect_timeout;
  unsigned read_timeout_ = k_read_timeout;
  unsigned write_timeout_ = k_write_timeout;
  sql_tls_settings tls_;
  sql_option_file_tls tls_files_;
  sql_tls_state tls_state_;
};
