// Helpers of the end-to-end tests: the real QMAGENT program run against the
// test script's MariaDB server, and what MySQL holds, read with the client
// library alone, turned into what the Access file must hold by the type
// mapping of the converter:
//
//   MySQL column                          Access field (mdb-reader's name)
//   TINYINT                               Integer   (integer)
//   TINYINT UNSIGNED                      Byte      (byte)
//   SMALLINT                              Integer   (integer)
//   SMALLINT UNSIGNED, MEDIUMINT, INT,
//     YEAR                                Long      (long)
//   INT UNSIGNED, BIGINT (both), DECIMAL  Double    (double)
//     up to 28 digits, DOUBLE
//   FLOAT                                 Single    (float)
//   DATE, DATETIME, TIMESTAMP             Date/Time (datetime); the zero
//                                         date is 1899-12-30, seconds whole
//   TIME                                  Date/Time: 1899-12-30 plus the time
//                                         (-01:30 is 1899-12-29 22:30), the
//                                         fraction of a second kept
//   BIT(1)                                Yes/No    (boolean)
//   BIT(2..8) / (9..16) / (17..64)        Byte / Long / Double
//   texts up to 255 characters (CHAR,     Text      (text)
//     VARCHAR, ENUM, SET, TINYTEXT,
//     DECIMAL beyond 28 digits)
//   longer texts (TEXT, JSON, ...)        Memo      (memo)
//   binary strings up to 255 bytes        Binary    (binary)
//   longer ones, BLOBs, GEOMETRY          OLE Object (ole)
// In an Access 95/97 file a text with characters outside code page 1252 is
// stored as Windows converts it (as_windows_1252).
#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "sql_test_support.h"

namespace e2e {

// The test server, or nothing (the tests then skip).
std::optional<sql_test::server_settings> server();
// The standard fixtures (qm_types, the demo's shop, sakila when the shared
// folder has it) and the database of every script (qm_scripts) loaded once.
void load_fixtures(const sql_test::server_settings& s);
// Whether the shared folder beside the project has the sakila sample (the
// tests that convert it skip otherwise).
bool sakila_available();
// A file of the project's source tree, by its path from the top.
std::string source_file(const std::string& relative);

struct agent_result {
  int status = -1;  // exit status; -1000 - signal when killed
  std::string out, err;
};

// Takes the agent's last line of a finished run ("Done: <n> tables, <n>
// records, <n> errors, <time> -> <file> (<size>)") off `out` and answers it
// without its line end; empty, with `out` unchanged, when there is none.
inline std::string take_done_line(std::string& out) {
  const std::size_t start = out.rfind("Done: ");
  if (start == std::string::npos || (start != 0 && out[start - 1] != '\n') ||
      out.find('\n', start) != out.size() - 1)
    return std::string();
  std::string line = out.substr(start, out.size() - start - 1);
  out.erase(start);
  return line;
}

// QMAGENT with `args`, connected to the test server. The password reaches it
// the way users are told to pass it: in the MySQL option file of a private
// HOME, not on the command line.
class agent_run {
 public:
  struct options {
    std::string cwd;
    bool stderr_terminal = false;  // the standard error is a pseudo-terminal
    bool connect = true;           // add the test server's connection options
    long file_size_limit = 0;      // bytes any file of the program may reach (a "full disk")
    std::vector<int> closed;       // standard descriptors the program starts without
    std::vector<std::string> env;  // NAME=VALUE settings added to its environment
  };
  agent_run(const std::vector<std::string>& args, const options& opt);
  ~agent_run();
  agent_run(const agent_run&) = delete;
  agent_run& operator=(const agent_run&) = delete;

  // Reads what the terminal shows until `text` appears (pseudo-terminal
  // only); false when the program ends first.
  bool wait_for_terminal(const std::string& text);
  void kill(int signal);
  agent_result wait();
  pid_t pid() const { return pid_; }

 private:
  void drain_terminal();

  pid_t pid_ = -1;
  std::string dir_;
  int pty_ = -1;
  std::string terminal_;
};

agent_result run_agent(const std::vector<std::string>& args, const agent_run::options& opt = {});

// One column of a MySQL table as the Access file must hold it.
struct column {
  std::string name;         // the Access name (repaired)
  std::string access_type;  // mdb-reader's type name
  std::string select;       // the expression that reads the value for comparison
  bool not_null = false;
};

struct index {
  std::string name;
  bool primary = false;
  bool unique = false;
  std::vector<std::string> fields;
};

struct table {
  std::string name;    // the MySQL name
  std::string access;  // the Access name
  std::vector<column> columns;
  std::vector<index> indexes;  // those Access can hold, in MySQL's order
};

// The Access name of a MySQL name that needs no numbered repair: in Access
// 95/97 converted to code page 1252 (as_windows_1252), then the characters
// Access refuses (` ! [ ] .) become '_' and blanks at the ends go.
std::string access_name(const std::string& name, bool jet3);

// A text as Windows converts it to code page 1252 and back (what an Access
// 95/97 file holds): each character the code page lacks becomes its best fit
// or '?'. From the shared folder's copy of Windows' table; in a clone without
// it, from the engine's copy of that table.
std::string as_windows_1252(const std::string& utf8);
// The same as mdb-reader reads it back from the file (the five bytes the code
// page leaves undefined as U+FFFD).
std::string as_read_back_from_jet3(const std::string& utf8);

// The tables of a database in the server's order, with their columns and
// indexes, named as an Access 95/97 (jet3) or 2000 file names them, with the
// columns' types of that format.
std::vector<table> mysql_tables(MYSQL* mysql, const std::string& database, bool jet3);

// Every row of a table as the values mdb-reader must give (see render), in
// a canonical order. `jet3` applies the code-page rule.
std::vector<std::vector<std::string>> expected_rows(MYSQL* mysql, const std::string& database,
                                                    const table& t, bool jet3);
// A row for a failure message, each value cut to a few dozen characters.
std::string describe(const std::vector<std::string>& row);

// mdb-reader's rows of a table, rendered the same way, in the same order.
std::vector<std::vector<std::string>> access_rows(const jet_test::json& table,
                                                  const std::vector<column>& columns);

// The index lines mdb-schema's MySQL form prints for a table of the file.
std::vector<std::string> access_index_lines(const std::string& file, const std::string& table);
std::vector<std::string> expected_index_lines(const table& t);

}  // namespace e2e
