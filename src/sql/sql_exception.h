// The MySQL driver's exceptions.
//
// sql_exception reports a failed client-library call: its message is the
// library's text for the connection's last error, its code 0x400000 plus the
// MySQL error number (the error-code map turns the codes it knows into the
// texts users read). Level 0, so that the conversion skips the table it was
// reading, except when the connection itself is gone (the server went away or
// the connection broke in the middle of a statement): nothing more can be read
// through it, so that error ends the conversion (level 1) instead of failing
// every remaining table one by one.
#pragma once

#include <string>

#include "tk/tk_exception.h"

struct st_mysql;
struct st_mysql_stmt;

// Base of the codes of MySQL errors in tk_exception::code.
inline constexpr int sql_error_code_base = 0x400000;

class sql_exception : public tk_exception {
 public:
  // From the connection's last error (mysql_errno / mysql_error). A null
  // handle is an internal error.
  explicit sql_exception(st_mysql* handle);
  // From an error number and text (for errors found by the driver itself).
  sql_exception(unsigned int error_number, const std::string& text);

  // A connection that TLS kept from being made (refused before the login, a
  // certificate not trusted, ...): error 2026 (CR_SSL_CONNECTION_ERROR) with
  // the program's own text. The other constructors take 2026 as what the
  // library reports it for on an open connection: the connection broke.
  static sql_exception tls_error(const std::string& text);

  // The MySQL error number (mysql_errno), as reported by the library (2013
  // for a TLS error on an open connection, see tls_error).
  unsigned int error_number() const { return error_number_; }

  // Whether the number says that the connection is lost (the server went
  // away, or the connection broke during a statement).
  static bool is_connection_lost(unsigned int error_number);

 private:
  void set_from(unsigned int error_number);
  sql_exception() : tk_exception(tk_severity::reported) {}
  unsigned int error_number_ = 0;
};

// The last error of a prepared statement of `handle`, or the connection's
// when the statement has none of its own (a connection lost while its rows
// stream).
sql_exception sql_statement_exception(st_mysql* handle, st_mysql_stmt* statement);

// A server that asks for an authentication protocol the client cannot speak
// (a 4.1.0 server with a password). Level 1: it ends the conversion.
class sql_auth_not_supported_exception : public tk_exception {
 public:
  sql_auth_not_supported_exception();
};
