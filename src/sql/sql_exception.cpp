#include "sql/sql_exception.h"

#include <mysql.h>

#include "tk/tk_trace.h"

sql_exception::sql_exception(st_mysql* handle) : tk_exception(tk_severity::reported) {
  TK_ASSERT(handle != nullptr);
  const char* text = mysql_error(handle);
  message = (text != nullptr && *text != '\0') ? text : k_unknown;
  set_from(mysql_errno(handle));
}

sql_exception::sql_exception(unsigned int error_number, const std::string& text)
    : tk_exception(text, tk_severity::reported) {
  set_from(error_number);
}

namespace {
constexpr unsigned k_cr_server_lost = 2013;
constexpr unsigned k_cr_ssl_connection_error = 2026;
}  // namespace

sql_exception sql_exception::tls_error(const std::string& text) {
  sql_exception e;
  e.message = text;
  e.error_number_ = k_cr_ssl_connection_error;
  e.code = sql_error_code_base + static_cast<int>(k_cr_ssl_connection_error);
  tk_trace(3, "sql_exception: %u %s", e.error_number_, e.message.c_str());
  return e;
}

void sql_exception::set_from(unsigned int error_number) {
  // Over an encrypted connection the library reports a connection that
  // broke (the server gone, the connection killed, a time-out) as a TLS
  // error: it is the lost connection it stands for.
  if (error_number == k_cr_ssl_connection_error) {
    error_number = k_cr_server_lost;
    message = "Lost connection to MySQL server during query (" + message + ")";
  }
  error_number_ = error_number;
  code = sql_error_code_base + static_cast<int>(error_number & 0xFFFF);
  if (is_connection_lost(error_number))
    level = tk_severity::ends_conversion;
  tk_trace(3, "sql_exception: %u %s", error_number, message.c_str());
}

sql_exception sql_statement_exception(st_mysql* handle, st_mysql_stmt* statement) {
  if (mysql_stmt_errno(statement) == 0 && mysql_errno(handle) != 0)
    return sql_exception(handle);
  return sql_exception(mysql_stmt_errno(statement), mysql_stmt_error(statement));
}

bool sql_exception::is_connection_lost(unsigned int error_number) {
  // CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED (2055 in the
  // MySQL client; the MariaDB client reports 2013 for the same event).
  return error_number == 2006 || error_number == 2013 || error_number == 2055;
}

sql_auth_not_supported_exception::sql_auth_not_supported_exception()
    : tk_exception(
          "The program does not support authentication protocol requested by server. See "
          "'Troubleshooting' article of the product documentation.",
          tk_severity::ends_conversion) {}
