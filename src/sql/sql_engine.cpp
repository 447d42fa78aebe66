/*
 * Keeps the main client connection to the server and opens databases on it. connect() rebuilds the
 * handle with the stored options, wraps mysql_real_connect in the TLS preparation, and turns
 * failures into explanatory sql_exception texts through connect_error() and check_tls(). It then
 * records the server version and fixes the session. The credentials and TLS settings kept from a
 * successful connect() let connect_again() open an independent second connection. The version
 * helpers pack major, minor and patch into one number, which quoting and the feature checks
 * compare.
 */
#include "sql/sql_engine.h"

#include <mysql.h>

#include <cstdio>
#include <cstring>

#include "sql/sql_database.h"
#include "sql/sql_exception.h"
#include "tk/tk_trace.h"

namespace {

// CR_CONNECTION_ERROR and CR_CONN_HOST_ERROR: the MariaDB client reports a
// refused TCP connection with the first, which older clients kept for the
// local socket; the error-code map knows the second.
constexpr unsigned k_cr_connection_error = 2002;
constexpr unsigned k_cr_conn_host_error = 2003;
// CR_SSL_CONNECTION_ERROR, and ER_ACCESS_DENIED_ERROR.
constexpr unsigned k_cr_ssl_connection_error = 2026;
constexpr unsigned k_er_access_denied = 1045;
constexpr unsigned k_cr_server_lost = 2013;

// How long the server waits for the program to take the next rows of a
// streamed table. The program reads a table with one statement and writes
// each row into the destination before it fetches the next, so the wait
// includes the destination's work and, in the wizard, an error dialog that
// waits for the user; the server's default of 60 seconds would break the
// statement.
constexpr unsigned k_net_write_timeout = 86400;

// Used for host, user and password, so that an empty string reaches mysql_real_connect as null.
const char* or_null(const std::string& s) {
  return s.empty() ? nullptr : s.c_str();
}

}  // namespace

// Packs a dotted version into 0xMMmmpp, each part masked to 8 bits; sscanf ignores any suffix, so
// "10.6.12-MariaDB" gives 0x0A060C. Fewer than three numbers is an internal error.
std::uint32_t sql_parse_version(const char* text) {
  int major = 0, minor = 0, patch = 0;
  if (text == nullptr || std::sscanf(text, "%d.%d.%d", &major, &minor, &patch) != 3)
    TK_FAIL();
  return (static_cast<std::uint32_t>(major & 0xFF) << 16) |
         (static_cast<std::uint32_t>(minor & 0xFF) << 8) | static_cast<std::uint32_t>(patch & 0xFF);
}

// True only for a version text that contains MariaDB and is 10.2.7 or later. A leading "5.5.5-" is
// skipped first, so "5.5.5-10.3.1-MariaDB" reads as 10.3.1 and gives true, while "10.2.6-MariaDB"
// gives false.
bool sql_server_quotes_defaults(const char* version_text) {
  if (version_text == nullptr || std::strstr(version_text, "MariaDB") == nullptr)
    return false;
  const char* text = version_text;
  if (std::strncmp(text, "5.5.5-", 6) == 0)
    text += 6;
  int major = 0, minor = 0, patch = 0;
  if (std::sscanf(text, "%d.%d.%d", &major, &minor, &patch) != 3)
    return false;
  return major > 10 || (major == 10 && (minor > 2 || (minor == 2 && patch >= 7)));
}

// Refuses exactly one combination: a server at sql_version_old_auth with a non-empty password.
bool sql_auth_supported(std::uint32_t server_version, const std::string& password) {
  return server_version != sql_version_old_auth || password.empty();
}

// Below sql_version_backquotes the name is returned bare. Otherwise it is wrapped in backquotes,
// with each inner backquote doubled, so a`b becomes `a``b`.
std::string sql_quote_name(std::string_view name, std::uint32_t server_version) {
  if (server_version < sql_version_backquotes)
    return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    if (c == '`')
      out += '`';
    out += c;
  }
  out += '`';
  return out;
}

sql_engine::sql_engine() {
  tk_trace(1, "sql_engine::initialize");
  init_handle();
}

sql_engine::~sql_engine() {
  close_handle();
}

// mysql_init(nullptr) fails only when it cannot allocate, hence bad_alloc.
void sql_engine::init_handle() {
  mysql_ = mysql_init(nullptr);
  if (mysql_ == nullptr)
    throw std::bad_alloc();
  set_options(mysql_);
}

// Time-outs of 0 are not set, which leaves them to the library and the option group's files.
void sql_engine::set_options(st_mysql* handle) {
  mysql_optionsv(handle, MYSQL_READ_DEFAULT_GROUP, k_option_group);
  if (connect_timeout_ != 0)
    mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout_);
  if (read_timeout_ != 0)
    mysql_optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &read_timeout_);
  if (write_timeout_ != 0)
    mysql_optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout_);
  mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
}

void sql_engine::close_handle() {
  if (mysql_ != nullptr)
    mysql_close(mysql_);
  mysql_ = nullptr;
  connected_ = false;
}

// Only handles made later see these values: the next connect() or connect_again(), which both run
// set_options() on a fresh handle.
void sql_engine::set_timeouts(unsigned connect_timeout, unsigned read_timeout,
                              unsigned write_timeout) {
  connect_timeout_ = connect_timeout;
  read_timeout_ = read_timeout;
  write_timeout_ = write_timeout;
}

const char* sql_engine::connect(const std::string& host, const std::string& user,
                                const std::string& password, std::uint32_t port) {
  tk_trace(2, "sql_engine::connect(%s,%s,%s)", host.c_str(), user.c_str(),
           password.empty() ? "" : "*****");
  if (connected_)
    tk_trace(1, "Connection was established already - disconnecting...");
  // Every attempt starts from a fresh handle with the same options, also
  // after a failed one.
  close_handle();
  init_handle();

  // The option files' TLS keys that the client library does not read itself
  // (ssl, ssl-mode): read at each attempt, as the library reads the files.
  tls_files_ = sql_read_option_file_tls(k_option_group);
  // The TLS step gets both the program's settings and those the option files gave. Afterwards
  // attempt.state is what connect_error() and check_tls() read, and it is kept in tls_state_.
  sql_tls_attempt attempt;
  attempt.settings = &tls_;
  attempt.files = &tls_files_;
  sql_tls_prepare(mysql_, &attempt);
  // Empty settings are passed as null so that the option files fill them in.
  const bool made = mysql_real_connect(mysql_, or_null(host), or_null(user), or_null(password),
                                       nullptr, port, nullptr, 0) != nullptr;
  sql_tls_disarm(mysql_);
  tls_state_ = attempt.state;
  if (!made) {
    sql_exception e = connect_error(mysql_, tls_state_, host, port);
    // A refused connection to a named remote host is reported under k_cr_conn_host_error instead.
    // For a host such as "db1" the code becomes sql_error_code_base plus that constant, while an
    // empty host or localhost keeps the library's code.
    if (e.error_number() == k_cr_connection_error && !host.empty() && host != "localhost")
      e.code = sql_error_code_base + static_cast<int>(k_cr_conn_host_error);
    throw e;
  }
  // A connection that came up but breaks the mode's TLS rule is dropped. The handle is then
  // rebuilt, which leaves the engine unconnected but with a usable handle.
  try {
    check_tls(mysql_, tls_state_, host, port);
  } catch (const sql_exception&) {
    close_handle();
    init_handle();
    throw;
  }
  // Credentials are stored only after the connection succeeded and passed its TLS check, because
  // connect_again() reuses them.
  connected_ = true;
  host_ = host;
  user_ = user;
  password_ = password;
  port_ = port;

  // Reset first, so an empty version text leaves it false. connect() then returns null with
  // server_version_ and the session settings not updated.
  quotes_defaults_ = false;
  const char* version = mysql_get_server_info(mysql_);
  if (version == nullptr || *version == '\0')
    return nullptr;
  tk_trace(1, "Got MySQL server version: %s", version);
  server_version_ = sql_parse_version(version);
  quotes_defaults_ = sql_server_quotes_defaults(version);
  tk_trace(1, "Hex version: %08X", server_version_);
  if (!sql_auth_supported(server_version_, password))
    throw sql_auth_not_supported_exception();
  adjust_session(mysql_);
  return version;
}

// Used for both the main and the second connection, and picks the character set from the
// server_version_ that connect() read. Servers below sql_version_utf8mb4 get plain utf8.
void sql_engine::adjust_session(st_mysql* handle) {
  // The option files may name another character set; text must arrive as
  // UTF-8 whatever they say.
  const char* charset = mysql_character_set_name(handle);
  const char* wanted = server_version_ >= sql_version_utf8mb4 ? "utf8mb4" : "utf8";
  if (charset == nullptr || std::strcmp(charset, wanted) != 0) {
    tk_trace(2, "Connection character set %s, setting %s", charset ? charset : "", wanted);
    if (mysql_set_character_set(handle, wanted) != 0)
      throw sql_exception(handle);
  }
  // 64 bytes fit the statement with any unsigned value. A failed SET is only traced, and the
  // session keeps the server's own net_write_timeout.
  char statement[64];
  std::snprintf(statement, sizeof statement, "SET SESSION net_write_timeout=%u",
                k_net_write_timeout);
  if (mysql_query(handle, statement) != 0)
    tk_trace(2, "%s failed: %s", statement, mysql_error(handle));
}

// Opens a second connection with the host, user, password, port, options and TLS settings of the
// last successful connect(), selecting `database` at login. Every failure is traced and closes the
// handle, then returns null instead of throwing; the caller owns a returned handle.
st_mysql* sql_engine::connect_again(const std::string& database) {
  if (!connected_)
    return nullptr;
  st_mysql* handle = mysql_init(nullptr);
  if (handle == nullptr)
    return nullptr;
  set_options(handle);
  sql_tls_attempt attempt;
  attempt.settings = &tls_;
  attempt.files = &tls_files_;
  sql_tls_prepare(handle, &attempt);
  const bool made = mysql_real_connect(handle, or_null(host_), or_null(user_), or_null(password_),
                                       database.c_str(), port_, nullptr, 0) != nullptr;
  sql_tls_disarm(handle);
  if (!made) {
    tk_trace(2, "sql_engine::connect_again: %s", mysql_error(handle));
    mysql_close(handle);
    return nullptr;
  }
  try {
    // Checked against this handle's own attempt.state, not the main connection's tls_state_.
    check_tls(handle, attempt.state, host_, port_);
    adjust_session(handle);
  } catch (const sql_exception& e) {
    tk_trace(2, "sql_engine::connect_again: %s", e.what());
    mysql_close(handle);
    return nullptr;
  }
  return handle;
}

std::unique_ptr<udb_database> sql_engine::open_db(const std::string& name, int mode,
                                                  const std::string& /*password*/) {
  return open_sql_db(name, mode);
}

// Selects the database on the shared main handle, so the sql_database built here and the engine
// use one connection and one current database.
std::unique_ptr<sql_database> sql_engine::open_sql_db(const std::string& name, int mode) {
  tk_trace(2, "sql_engine::open_db (%s)", name.c_str());
  if (mysql_select_db(mysql_, name.c_str()) != 0)
    throw sql_exception(mysql_);
  return std::make_unique<sql_database>(name, mysql_, mode);
}

std::unique_ptr<udb_database> sql_engine::create_db(const std::string& /*name*/) {
  TK_FAIL();
}

bool sql_engine::db_delete(const std::string& /*name*/) {
  TK_FAIL();
}

bool sql_engine::is_db_exist(const std::string& name) {
  for (const std::string& db : get_contents())
    if (db == name)
      return true;
  return false;
}

// sql_tmp_recordset reads every row and frees the result before the loop, so the connection is
// free again while the names are copied.
std::vector<std::string> sql_engine::get_contents() {
  tk_trace(2, "sql_engine::get_contents");
  MYSQL_RES* result = mysql_list_dbs(mysql_, nullptr);
  if (result == nullptr)
    throw sql_exception(mysql_);
  sql_tmp_recordset rows(mysql_, result);
  std::vector<std::string> names;
  names.reserve(rows.record_count());
  for (rows.move_first(); !rows.is_eof(); rows.move_next())
    names.push_back(rows.text(0));
  return names;
}

std::string sql_engine::quote_name(std::string_view name) const {
  return sql_quote_name(name, server_version_);
}

// The library may write up to twice the input plus a terminating byte, which sets the buffer size,
// and resize() trims it to the returned length: "it's" (4 bytes) gets a 9-byte buffer and comes
// back as the 5 bytes it\'s. (unsigned long)-1 signals failure.
std::string sql_engine::escape_string(std::string_view text) const {
  std::string out(text.size() * 2 + 1, '\0');
  unsigned long n = mysql_real_escape_string(mysql_, out.data(), text.data(), text.size());
  if (n == static_cast<unsigned long>(-1))
    throw sql_exception(mysql_);
  out.resize(n);
  return out;
}

namespace {

// The server as the messages name it.
std::string server_name(const std::string& host, std::uint32_t port) {
  if (host.empty())
    return "the MySQL server on this computer";
  return "the MySQL server at " + host + " port " + std::to_string(port);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

std::string no_tls_text(const std::string& server, sql_ssl_mode mode) {
  return "The connection was refused before the login: " + server +
         " does not offer encrypted connections (TLS), and the connection mode is " +
         sql_ssl_mode_name(mode) +
         ". Turn TLS on at the server, or choose the mode preferred if the data may travel in "
         "clear.";
}

// The text with its first letter in upper case.
std::string sentence(std::string text) {
  // Only an ASCII a–z first byte is changed, so "the MySQL server at h" becomes "The MySQL server
  // at h".
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

sql_exception client_cert_refused(const std::string& server, const std::string& text) {
  tk_trace(2, "client certificate refused: %s", text.c_str());
  return sql_exception::tls_error(
      sentence(server) +
      " refused the client certificate. Give a client certificate and key "
      "signed by a CA the server trusts.");
}

}  // namespace

// Runs from the most to the least specific case. The TLS step's own findings come before the
// library's error number. Within TLS errors, the library's text is matched by substring, and the
// first match wins. Anything else keeps the library's error.
sql_exception sql_engine::connect_error(st_mysql* handle, const sql_tls_state& state,
                                        const std::string& host, std::uint32_t port) const {
  const std::string server = server_name(host, port);
  if (!state.bad_mode.empty())
    return sql_exception::tls_error(
        "The MySQL option files set ssl-mode=" + state.bad_mode +
        ", which is not a connection mode (disabled, preferred, required, "
        "verify_ca, verify_identity). Correct the option file, or choose "
        "the mode in the program.");
  if (!state.no_trust_store.empty())
    return sql_exception::tls_error("The connection mode verify_ca checks the certificate of " +
                                    server +
                                    " against a CA, and none was given and no system trust store "
                                    "was found. Give the CA file that signed the server's "
                                    "certificate.");
  if (state.refused_no_tls)
    return sql_exception::tls_error(no_tls_text(server, state.mode));
  const unsigned number = mysql_errno(handle);
  const std::string text = mysql_error(handle) != nullptr ? mysql_error(handle) : "";
  if (number == k_cr_ssl_connection_error) {
    if (contains(text, "server does not support it"))
      return sql_exception::tls_error(no_tls_text(server, state.mode));
    if (contains(text, "Validation of SSL server certificate failed"))
      return sql_exception::tls_error(
          "The certificate of " + server + " is not issued for the name " +
          (host.empty() ? std::string("localhost") : host) +
          " (the host name does not match). Connect with a host name that the "
          "certificate names, or choose the mode verify_ca, which checks the "
          "certificate but not the name.");
    // A TLS alert means the server ended the handshake. With a client certificate given, this is
    // reported as that certificate being refused; otherwise the message suggests the server wants
    // one.
    if (contains(text, "alert"))
      return state.client_cert ? client_cert_refused(server, text)
                               : sql_exception::tls_error(sentence(server) +
                                                          " refused the encrypted connection "
                                                          "(" +
                                                          text +
                                                          "): it may ask for a client "
                                                          "certificate. Give the client "
                                                          "certificate and its key.");
    // Tested after the host-name and alert cases, so it catches the remaining certificate
    // failures.
    if (contains(text, "certificate"))
      return sql_exception::tls_error("The certificate of " + server + " is not trusted (" + text +
                                      "). Give the CA file of the CA that signed it, or "
                                      "choose the mode required, which encrypts without "
                                      "checking the certificate.");
    return sql_exception::tls_error("The encrypted connection to " + server + " failed (" + text +
                                    "). Check the certificate and key files and the mode.");
  }
  // With TLS 1.3 the server's refusal of a client certificate may reach the
  // client only as a connection reset while the login is sent.
  if (number == k_cr_server_lost && state.client_cert && state.server_offers_tls)
    return client_cert_refused(server, text);
  sql_exception e(handle);
  // Adds the note only when the login was not encrypted although the server offers TLS. If the TLS
  // step decided, its state says whether the server offered TLS; otherwise the handshake's
  // capability flags are read. For example, mode disabled against a server offering TLS gets the
  // note.
  if (number == k_er_access_denied) {
    const bool encrypted =
        state.decided && state.mode != sql_ssl_mode::disabled && state.server_offers_tls;
    const bool offers =
        state.decided ? state.server_offers_tls : (handle->server_capabilities & CLIENT_SSL) != 0;
    if (!encrypted && offers)
      e.note =
          "The server offers encrypted connections, and the account may require one (REQUIRE "
          "SSL): connect with the mode preferred or required.";
  }
  return e;
}

// Runs after a successful connect. It throws when the connection is unencrypted while the mode is
// required, verify_ca or verify_identity, and otherwise traces how the data travels.
void sql_engine::check_tls(st_mysql* handle, const sql_tls_state& state, const std::string& host,
                           std::uint32_t port) {
  const bool encrypted = mysql_get_ssl_cipher(handle) != nullptr;
  sql_ssl_mode mode = state.mode;
  if (!state.decided) {
    // The program's step did not run (the option files name another
    // authentication method, or the server is older than 5.5): the library
    // used the option files' settings. A connection the mode forbids is
    // closed; a verifying mode cannot be vouched for.
    mode = sql_effective_mode(tls_, tls_files_, false, false, false);
    // Only a verifying mode fails outright here; for the other modes the encryption test below
    // decides.
    if (mode == sql_ssl_mode::verify_ca || mode == sql_ssl_mode::verify_identity)
      throw sql_exception::tls_error(
          "The connection mode " + std::string(sql_ssl_mode_name(mode)) +
          " could not be applied: the MySQL option files name an authentication method "
          "(default-auth). Remove it from the option files.");
  }
  // For example, mode required over an unencrypted connection throws, while preferred accepts it.
  if (!encrypted && mode != sql_ssl_mode::disabled && mode != sql_ssl_mode::preferred)
    throw sql_exception::tls_error(no_tls_text(server_name(host, port), mode));
  // At every trace level: how the data travels.
  if (encrypted)
    tk_trace(3, "Connection mode %s: encrypted, %s, %s", sql_ssl_mode_name(mode),
             sql_tls_version(handle).c_str(), mysql_get_ssl_cipher(handle));
  else
    tk_trace(3, "Connection mode %s: not encrypted", sql_ssl_mode_name(mode));
}

std::string sql_engine::tls_version() const {
  return connected_ ? sql_tls_version(mysql_) : std::string();
}

std::string sql_engine::get_error_text() const {
  return mysql_ != nullptr ? mysql_error(mysql_) : "";
}

unsigned long sql_engine::thread_id() const {
  return mysql_ != nullptr ? mysql_thread_id(mysql_) : 0;
}
