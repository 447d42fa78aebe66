// mysql_converter_impl: the MySQL layer of the program's converter (see
// engine/qmoor_convertor.h): the connection settings and the engine that
// connects with them.
#pragma once

#include <string>

#include "sql/sql_engine.h"

// The MySQL connection settings. The password is never traced, printed or
// stored in clear by this program.
class mysql_converter_impl {
 public:
  mysql_converter_impl();
  ~mysql_converter_impl();
  mysql_converter_impl(const mysql_converter_impl&) = delete;
  mysql_converter_impl& operator=(const mysql_converter_impl&) = delete;

  // Replaces host, user and password; the port only when `port` is not empty.
  void set_connection(std::string host, std::string user, std::string pswd,
                      const std::string& port);

  // Connects the engine with the current settings (closing an earlier
  // connection first). Throws tk_exception (level 1) "Invalid port number"
  // when the port text converts to 0, and the engine's exceptions
  // (sql_exception, sql_auth_not_supported_exception) unchanged.
  void connect_mysql_server();

  // The MySQL engine: the program's connection to the server, through which
  // the source database is opened. Created and destroyed with this object.
  sql_engine engine;

  std::string host;           // empty: the local server
  std::string port = "3306";  // as text; checked when connecting
  std::string user;
  std::string pswd;
  // Encryption of the connection (mode, CA, client certificate and key);
  // what is not set comes from the MySQL option files.
  sql_tls_settings tls;
};
