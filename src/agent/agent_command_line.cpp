#include "agent/agent_command_line.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/dest_check.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_command_line.h"
#include "tk/tk_exception.h"
#include "tk/tk_file_name.h"
#include "tk/tk_trace.h"

namespace {

constexpr int k_version_major = 3;
constexpr int k_version_minor = 1;

const tk_cmdli_option k_options[] = {
    // clang-format off
    {k_opt_acc_ver, "--acc_ver="},
    {k_opt_dest, "--dest="},
    {k_opt_help, "--help"},
    {k_opt_mode, "--mode="},
    {k_opt_mysqlh, "--mysqlh="},
    {k_opt_mysqlu, "--mysqlu="},
    {k_opt_mysqlp, "--mysqlp="},
    {k_opt_port, "--port="},
    {k_opt_skip_idx, "--skip_idx"},
    {k_opt_skip_rel, "--skip_rel"},
    {k_opt_src, "--src="},
    {k_opt_tab_def, "--tab_def"},
    {k_opt_tab_file, "--tab_file="},
    {k_opt_ssl_mode, "--ssl_mode="},
    {k_opt_ssl_ca, "--ssl_ca="},
    {k_opt_ssl_cert, "--ssl_cert="},
    {k_opt_ssl_key, "--ssl_key="},
    {-1, ""},
    // clang-format on
};

const char k_usage[] =
    "QMAGENT v%d.%d\n"
    "Usage: QMAGENT.EXE OPTIONS\n"
    "\n"
    "   --acc_ver=...  format version for the destination MS Access database\n"
    "                  (0 - MS Access 95/97, 1 - MS Access 2000)\n"
    "   --dest=...     MS Access database name\n"
    "   --help         display this help message and exit\n"
    "   --mode=...     how to process an existing MS Access database\n"
    "                  (0 - overwrite the entire database, 1 - overwrite existing\n"
    "                  tables only, 2 - skip existing tables, 3 - merge)\n"
    "   --mysqlh=...   MySQL server IP address or network name\n"
    "   --mysqlu=...   MySQL user name\n"
    "   --mysqlp=...   MySQL user password\n"
    "   --port=...     MySQL port\n"
    "   --skip_idx     skip converting indexes\n"
    "   --skip_rel     skip creating relationships from foreign keys\n"
    "   --src=...      MySQL database name\n"
    "   --ssl_mode=... encryption of the connection: disabled, preferred (the\n"
    "                  default), required, verify_ca or verify_identity\n"
    "   --ssl_ca=...   CA certificate file (or folder) to verify the server with\n"
    "   --ssl_cert=... client certificate file (for accounts REQUIRE X509)\n"
    "   --ssl_key=...  private key file of the client certificate\n"
    "   --tab_def      convert table definitions only\n"
    "   --tab_file=... file containing the list of tables to convert\n"
    "                  (one table name per line)\n"
    "\n"
    "NOTES:\n"
    "   1) You can omit 'mysqlh' parameter to connect local MySQL server.\n"
    "   2) It is necessary to specify 'port' parameter only if it deffers from\n"
    "      the default MySQL port 3306.\n"
    "   3) If you omit 'tab_file' parameter, all database tables will be converted\n"
    "   4) If you omit 'mode' parameter, default mode 'overwrite the entire\n"
    "      database' will be used.";

const char k_tab_file_message[] =
    "Table names file does not exist.\nPlease verify the correct path/name was given.";

// The C library's leading-digits reading of a number (blanks, a sign, digits;
// no digits give 0), kept within int.
long read_leading_number(const std::string& text) {
  return std::strtol(text.c_str(), nullptr, 10);
}

// A value that is a whole number (blanks, a sign, at least one digit and
// nothing after them), read into `number`; false for any other text.
bool read_whole_number(const std::string& text, long& number) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // No digits leave end at begin; an overflow gives LONG_MIN or LONG_MAX,
  // which the caller clamps.
  number = std::strtol(begin, &end, 10);
  return end != begin && *end == '\0';
}

int to_int_clamped(long v) {
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

std::string agent_usage_text() {
  char buffer[sizeof k_usage + 32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buffer, sizeof buffer, k_usage, k_version_major, k_version_minor);
#pragma GCC diagnostic pop
  return buffer;
}

void exit_with_message(std::FILE* err, const std::string& text) {
  tk_trace(3, "%s", text.c_str());
  std::fprintf(err, "%s\n", text.c_str());
  std::fflush(err);
  throw tk_exit_request(-1);
}

void process_tab_file(const std::string& path, qmoor_convertor& conv, std::FILE* err) {
  tk_trace(1, "process_tab_file(%s)", path.c_str());
  // Owns the file and getline's buffer on every path.
  struct reader {
    std::FILE* file;
    char* line = nullptr;
    size_t capacity = 0;
    ~reader() {
      std::free(line);
      if (file != nullptr)
        std::fclose(file);
    }
  } in{std::fopen(path.c_str(), "rb")};

  struct stat st {};
  if (in.file == nullptr || ::fstat(::fileno(in.file), &st) != 0 || S_ISDIR(st.st_mode))
    exit_with_message(err, k_tab_file_message);
  std::vector<std::string> names;
  ssize_t n;
  bool first = true;
  while ((n = ::getline(&in.line, &in.capacity, in.file)) > 0) {
    size_t len = static_cast<size_t>(n);
    const char* start = in.line;
    // A byte-order mark that editors put at the start of a UTF-8 file is no
    // part of the first name.
    if (first && len >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
      start += 3;
      len -= 3;
    }
    first = false;
    if (len > 0 && start[len - 1] == '\n')
      --len;
    if (len > 0 && start[len - 1] == '\r')
      --len;
    if (len > 0)
      names.emplace_back(start, len);
  }
  if (std::ferror(in.file) != 0)
    exit_with_message(err, k_tab_file_message);
  conv.tables = std::move(names);
}

bool parse_cmd_line(int argc, char** argv, qmoor_convertor& conv, std::FILE* err) {
  tk_trace(2, "parse_cmd_line");
  std::string host, user, password, port = "3306";

  tk_cmdli cl(argc, argv, k_options);
  for (; cl.more(); cl.next()) {
    const std::string& value = cl.value();
    switch (cl.id()) {
      case k_opt_acc_ver: {
        // A value that is not a number ("abc", nothing) is refused rather
        // than read as 0, which would mean Access 95/97.
        long format = 0;
        if (!read_whole_number(value, format))
          exit_with_message(err, agent_usage_text());
        conv.format = to_int_clamped(format);
        break;
      }
      case k_opt_dest:
        conv.dest = destination_file_name(value);
        break;
      case k_opt_help:
        exit_with_message(err, agent_usage_text());
      case k_opt_mode: {
        // Only the plain decimal form of 0 to 3 is accepted: "02", "+2", " 2"
        // and "2x" read as 2 but do not print back as the value given.
        const long mode = read_leading_number(value);
        if (std::to_string(mode) != value || mode < 0 || mode > 3)
          exit_with_message(err, "Invalid merge/overwrite mode");
        conv.set_mode(static_cast<int>(mode));
        break;
      }
      case k_opt_mysqlh:
        host = value;
        break;
      case k_opt_mysqlu:
        user = value;
        break;
      case k_opt_mysqlp: {
        password = value;
        char* arg = argv[cl.index()];
        const size_t prefix = std::strlen(arg) - value.size();
        std::memset(arg + prefix, 'x', value.size());
        break;
      }
      case k_opt_port:
        port = value;
        break;
      case k_opt_skip_idx:
        conv.skip_idx = true;
        break;
      case k_opt_skip_rel:
        conv.skip_rel = true;
        break;
      case k_opt_src:
        conv.src = value;
        break;
      case k_opt_tab_def:
        conv.tab_def = true;
        break;
      case k_opt_tab_file:
        process_tab_file(value, conv, err);
        break;
      case k_opt_ssl_mode: {
        sql_ssl_mode mode{};
        if (!sql_parse_ssl_mode(value, mode))
          exit_with_message(err, agent_usage_text());
        conv.tls.mode = mode;
        break;
      }
      case k_opt_ssl_ca:
        conv.tls.ca = value;
        break;
      case k_opt_ssl_cert:
        conv.tls.cert = value;
        break;
      case k_opt_ssl_key:
        conv.tls.key = value;
        break;
      default:  // not recognised: the usage text follows
        break;
    }
  }
  if (cl.unrecognised_count() > 0)
    return false;

  if (conv.src.empty())
    exit_with_message(err, "You should enter source MySQL database name");
  if (conv.dest.empty())
    exit_with_message(err, "You should enter destination MS Access database name");
  if (conv.format == -1)
    exit_with_message(err, "You should specify MS Access format version (use '--acc_ver' option)");

  conv.set_connection(std::move(host), std::move(user), std::move(password), port);
  return true;
}
