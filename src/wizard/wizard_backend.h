// What the wizard's pages ask of the conversion engine. The pages gather
// settings and show state; every piece of real work goes through this
// interface, so that the pages stay thin and the engine stays free of Qt.
//
// engine_backend (wizard_engine_backend.cpp) is the real one: the MySQL
// connection and lists of the converter, the Access file check of the
// destination driver and the conversion run. Tests may put another behind the
// pages.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tk/tk_exception.h"

class qmoor_convertor;

// The server asks for an authentication protocol the client cannot use: the
// connection page shows its text and the troubleshooting help.
class wizard_auth_error : public tk_exception {
 public:
  using tk_exception::tk_exception;
};

class wizard_backend {
 public:
  virtual ~wizard_backend() = default;

  // Connects to the MySQL server with the converter's settings (a connection
  // made earlier is closed first). Raises tk_exception (wizard_auth_error for
  // an authentication protocol the client lacks).
  virtual void connect(qmoor_convertor& conv) = 0;
  // The server's databases, in the server's order.
  virtual std::vector<std::string> databases(qmoor_convertor& conv) = 0;
  // The tables of the converter's source database, in the server's order.
  virtual std::vector<std::string> tables(qmoor_convertor& conv) = 0;
  // What the table page shows beside a table's name: whether it is a view,
  // and its row count from the server's table statistics (approximate; -1
  // when the server gives none). Tables missing from the answer show nothing.
  struct table_facts {
    bool view = false;
    long long approx_rows = -1;
  };
  virtual std::map<std::string, table_facts> table_details(qmoor_convertor&) { return {}; }
  // Raises the Access driver's level-1 exception ("File '%s' does not comply
  // with MS Access format.") when `path` is not an Access file of a known
  // version.
  virtual void check_access_file(const std::string& path) = 0;
  // The tables of an existing Access file, without its system and linked
  // tables; nothing when the file cannot be read.
  virtual std::vector<std::string> access_tables(const std::string&) { return {}; }
  // The conversion, on the calling (worker) thread; errors go to the error
  // handler.
  virtual void convert(qmoor_convertor& conv) = 0;
};

std::unique_ptr<wizard_backend> make_engine_backend();
