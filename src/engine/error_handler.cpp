/*
 * Turns each tk_exception into the one-line text the user reads, and in the console variant prints
 * it and decides whether the program goes on. The Access and MySQL row tables give a text per
 * error code. The console handler's constructor passes the Access rows to the base constructor and
 * then adds the MySQL rows with load_err_map. compose_message puts the context from set_context or
 * set_record_context first and prefers the mapped text to the exception's own message.
 * init_conversion traces the start and end times and sets the shared done flag when it is
 * destroyed.
 */
#include "engine/error_handler.h"

#include <ctime>

#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

// Shared texts are macros so that several codes, in either table, map to the same message as one
// string literal.
#define QM_DUPLICATE_KEY_TEXT                                           \
  "Duplicate field values being used for an unique index were found.\n" \
  "See 'Troubleshooting' article of the product documentation\n"        \
  "for solution."
#define QM_WORKGROUP_TEXT                                        \
  "Invalid workgroup information file. Return to the previous\n" \
  "wizard page and verify the correct path was given."
#define QM_DATABASE_IN_USE_TEXT                               \
  "Failed to overwrite MySQL database. It is being used by\n" \
  "another application. Specify a different destination name."
#define QM_CANNOT_CONNECT_TEXT                                             \
  "Can't connect to the MySQL server. Check to verify that MySQL server\n" \
  "is launched and the correct host/port values were given."
#define QM_AUTH_PROTOCOL_TEXT                                                   \
  "The program does not support authentication protocol requested by server.\n" \
  "See 'Troubleshooting' article of the product documentation."

// Codes follow the header's scheme of 0x10000 plus the engine's number; several codes may share
// one text.
const tk_error_row k_access_rows[] = {
    {0x10BEF,
     "Not a valid MS Access database name. Use the following characters\n"
     "to compose new database name: alphanumerics (A-Z, a-z, 0-9),\n"
     "underscore characters (_) and spaces."},
    {0x10BCE, QM_DUPLICATE_KEY_TEXT},
    {0x10BD5,
     "Not a valid account name or password has been specified\n"
     "in MS Access user-level security settings"},
    {0x10C65, QM_WORKGROUP_TEXT},
    {0x10D1E, QM_WORKGROUP_TEXT},
    {0x10D5D,
     "Data type conversion error. Please contact " TK_SUPPORT_ADDRESS "\nfor the solution."},
};

// Codes here are 0x400000 plus the MySQL number, so they cannot collide with the Access rows
// loaded into the same map.
const tk_error_row k_mysql_rows[] = {
    {0x400414,
     "Access denied. Ask your system administrator to grant you\n"
     "the necessary privileges to read the database."},
    {0x400415,
     "Access denied. Verify the user name and password are correct, and you have\n"
     "the necessary privileges to connect to the target MySQL server."},
    {0x400426, QM_DUPLICATE_KEY_TEXT},
    {0x40042F,
     "Primary key in the original database is too long.\n"
     "Restart the program with \"Skip converting indexes\"\n"
     "checkbox selected in order to resolve the conflict.\n"},
    {0x4003F3, QM_DATABASE_IN_USE_TEXT},
    {0x40046A,
     "You are not allowed to connect to the destination MySQL server.\n"
     "Ask your system administrator to grant you necessary privileges\n"
     "to create new databases on target MySQL server."},
    {0x40041B, QM_DATABASE_IN_USE_TEXT},
    {0x4007D3, QM_CANNOT_CONNECT_TEXT},
    {0x4007D5, QM_CANNOT_CONNECT_TEXT},
    {0x4004E1, QM_AUTH_PROTOCOL_TEXT},
    {0x4004E2, QM_AUTH_PROTOCOL_TEXT},
};

// localtime_r fills a caller-owned struct, so traces from two threads do not share the static
// buffer std::localtime uses.
std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

std::span<const tk_error_row> access_error_rows() {
  return k_access_rows;
}

std::span<const tk_error_row> mysql_error_rows() {
  return k_mysql_rows;
}

error_handler::error_handler(int count, const tk_error_row* rows) : map_(count, rows) {
  tk_trace(2, "error_handler::ctor");
}

error_handler::~error_handler() = default;

void error_handler::load_err_map(int count, const tk_error_row* rows) {
  tk_trace(2, "error_handler::load_err_map");
  map_.load_map(count, rows);
}

// Replaces any earlier context; table "Orders" and number 12 give "Orders, record #12".
void error_handler::set_record_context(const std::string& table, std::uint32_t number) {
  context_ = table;
  context_ += ", record #";
  context_ += std::to_string(number);
}

std::string error_handler::compose_message(const tk_exception& e) const {
  std::string text;
  if (!context_.empty()) {
    text = context_;
    text += ": ";
  }
  // An empty result means the map has no row for the code, so the exception's own what() text is
  // used.
  std::string mapped = map_.convert(e.code);
  text += mapped.empty() ? std::string(e.what()) : mapped;
  // The trace gets the text with its line breaks; only the returned copy is folded. Context
  // "Orders, record #12" and message "x\ny" give "Orders, record #12: x y".
  tk_trace(3, "Error:\n%s", text.c_str());
  for (char& c : text)
    if (c == '\n')
      c = ' ';
  return text;
}

// The base constructor receives the Access rows; the MySQL rows are added on top in the body.
console_error_handler::console_error_handler(std::FILE* out)
    : error_handler(static_cast<int>(access_error_rows().size()), access_error_rows().data()),
      out_(out) {
  load_err_map(static_cast<int>(mysql_error_rows().size()), mysql_error_rows().data());
}

void console_error_handler::handle(const tk_exception& e, bool /*outer*/) {
  tk_trace(2, "error_handler::handle");
  // Internal errors bypass the map and the context, are printed as they are, and end the program
  // at once.
  if (e.level == tk_severity::internal) {
    tk_trace(3, "Internal error:\n%s", e.what());
    std::fprintf(out_, "Internal error: %s\n", e.what());
    std::fflush(out_);
    throw tk_exit_request(-1);
  }
  // Names in a message come from files and servers: nothing in it may act
  // on the terminal.
  const std::string message = tk_printable(compose_message(e));
  std::fputs("Error:\n", out_);
  std::fflush(out_);
  std::fprintf(out_, "%s\n", message.c_str());
  if (!e.note.empty())
    std::fprintf(out_, "%s\n", tk_printable(e.note).c_str());
  std::fflush(out_);
  if (e.level != tk_severity::reported) {  // level 1, and any level the program does not define
    tk_trace(1, "Got 1-level error");
    throw tk_exit_request(-1);
  }
  tk_trace(1, "Got 0-level error");
}

init_conversion::init_conversion(std::atomic<bool>& done) : done_(done) {
  tk_trace(2, "init_conversion::ctor");
  const std::tm t = local_now();
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 for a day/month/year date.
  tk_trace(3, "Conversion started on %02d/%02d/%04d at %02d:%02d:%02d\n", t.tm_mday, t.tm_mon + 1,
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

init_conversion::~init_conversion() {
  tk_trace(2, "init_conversion::dtor");
  const std::tm t = local_now();
  tk_trace(3, "Conversion ended on %02d/%02d/%04d at %02d:%02d:%02d\n", t.tm_mday, t.tm_mon + 1,
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  // The release store means a thread that reads done as true with an acquire load also sees every
  // earlier write of the conversion.
  done_.store(true, std::memory_order_release);
}
