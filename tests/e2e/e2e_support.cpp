/*
 * Runs the agent as a child process and predicts what the converted Access file must hold, so the
 * e2e tests can compare the two. agent_run builds a private HOME with an option file, starts the
 * agent with its stdout in a file and its stderr in a file or on a pseudo-terminal, and wait()
 * reaps it and collects both streams. mysql_tables describes each MySQL table as Access should
 * hold it, with each column's Access type and a SELECT expression. expected_rows runs those
 * expressions and renders every value as access_rows renders mdb-reader's dump of the same column.
 * Both sort their rows, so row order never matters, and the index lines are compared the same way.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "jet/text.h"
#include "readers.h"
#include "tk/tk_utils.h"

namespace e2e {

namespace fs = std::filesystem;

std::optional<sql_test::server_settings> server() {
  return sql_test::settings_from_env();
}

std::string source_file(const std::string& relative) {
  // With QM_SOURCE_DIR unset the path is relative to the working directory, so "demo/shop.sql"
  // becomes "./demo/shop.sql".
  const char* root = std::getenv("QM_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

void load_fixtures(const sql_test::server_settings& s) {
  sql_test::load_standard_fixtures(s);
  sql_test::load_once(s, "shop", {source_file("demo/shop.sql")});
  sql_test::load_once(s, "qm_scripts", {source_file("tests/e2e/data/qm_scripts.sql")});
}

bool sakila_available() {
  const std::string sakila = sql_test::shared_fixture("mysql/sakila");
  // An empty path from shared_fixture means no shared folder; otherwise the schema file itself
  // must be there.
  return !sakila.empty() && fs::exists(sakila + "/sakila-mv-schema.sql");
}

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// ---- the agent ----------------------------------------------------------------

agent_run::agent_run(const std::vector<std::string>& args, const options& opt) {
  // mkdtemp fills in the X's in place; the directory becomes the child's HOME, holds its stdout
  // and stderr files, and is removed by the destructor.
  char tmpl[] = "/tmp/qm-e2e-run-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr)
    throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  auto s = server();
  {
    // The password in the option file of a private HOME, readable by its
    // owner only, as docs/agent.md tells users.
    std::ofstream cnf(dir_ + "/.my.cnf");
    // Without server settings the option file still exists, with an empty password line.
    cnf << "[client]\npassword=" << (s ? s->password : std::string()) << "\n";
  }
  ::chmod((dir_ + "/.my.cnf").c_str(), 0600);

  // The password reaches the agent only through the option file; host, port and user are added
  // after the caller's arguments, and only when settings exist and opt.connect is set.
  std::vector<std::string> storage{QMAGENT_PATH};
  storage.insert(storage.end(), args.begin(), args.end());
  if (s && opt.connect) {
    storage.push_back("--mysqlh=" + s->host);
    storage.push_back("--port=" + std::to_string(s->port));
    storage.push_back("--mysqlu=" + s->user);
  }
  // argv points into storage's strings, so storage must outlive the execv call.
  std::vector<char*> argv;
  for (auto& a : storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string slave;
  if (opt.stderr_terminal) {
    // The master end stays in pty_ for reading; the child opens the slave by name as its stderr,
    // so the agent sees a terminal 100 columns wide and 30 rows high.
    pty_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pty_ < 0 || ::grantpt(pty_) != 0 || ::unlockpt(pty_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ::ptsname(pty_);
    struct winsize ws {};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ::ioctl(pty_, TIOCSWINSZ, &ws);
  }
  // Built before fork: putenv keeps the pointer, so the string must live on in the child's memory
  // until exec.
  const std::string home = "HOME=" + dir_;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Each setup failure in the child exits with its own code (120 for the redirections, 121 for
    // chdir, 122 for setrlimit, 123 for execv), and wait() reports that code as the status.
    int out = ::open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = opt.stderr_terminal
                  ? ::open(slave.c_str(), O_RDWR | O_NOCTTY)
                  : ::open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(120);
    if (opt.stderr_terminal) {
      // Raw output: what the program writes reaches the reader unchanged.
      struct termios t;
      // cfmakeraw also turns off output processing such as '\n' to "\r\n", so terminal_ holds the
      // bytes the agent wrote.
      if (::tcgetattr(2, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(2, TCSANOW, &t);
      }
    }
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0)
      ::_exit(121);
    if (opt.file_size_limit > 0) {
      // Writes past the limit fail as on a full disk (EFBIG), not by a signal.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(opt.file_size_limit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ::_exit(122);
    }
    ::putenv(const_cast<char*>(home.c_str()));
    ::unsetenv("MYSQL_PWD");
    ::unsetenv("QM_TRACE");
    for (const std::string& setting : opt.env)
      ::putenv(const_cast<char*>(setting.c_str()));
    // Descriptors listed in opt.closed are closed just before exec, after the standard streams
    // were set up.
    for (int fd : opt.closed)
      ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(123);
  }
}

// A child that wait() has not reaped is killed with SIGKILL and reaped here; the temporary
// directory and its captured output go with it.
agent_run::~agent_run() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pty_ >= 0)
    ::close(pty_);
  fs::remove_all(dir_);
}

// Reads without blocking: poll with a zero timeout, then read, until nothing is pending or read
// fails, appending everything to terminal_.
void agent_run::drain_terminal() {
  if (pty_ < 0)
    return;
  char buf[4096];
  for (;;) {
    struct pollfd p {
      pty_, POLLIN, 0
    };
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
      return;
    ssize_t n = ::read(pty_, buf, sizeof buf);
    if (n <= 0)
      return;
    terminal_.append(buf, static_cast<std::size_t>(n));
  }
}

// Waits up to two minutes, polling the terminal every 100 ms. When the child has exited, it is
// reaped, pid_ becomes -1 and one last drain decides the answer. Without a pseudo-terminal poll
// ignores the negative descriptor, terminal_ stays empty, and the call returns false once the
// child exits or the deadline passes.
bool agent_run::wait_for_terminal(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (terminal_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    struct pollfd p {
      pty_, POLLIN, 0
    };
    ::poll(&p, 1, 100);
    drain_terminal();
    int status;
    if (terminal_.find(text) == std::string::npos && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      drain_terminal();
      return terminal_.find(text) != std::string::npos;
    }
  }
  return true;
}

// Does nothing once the child has been reaped, so a reused pid is never signalled.
void agent_run::kill(int signal) {
  if (pid_ > 0)
    ::kill(pid_, signal);
}

// With a pseudo-terminal waitpid is non-blocking and the loop drains every 50 ms; otherwise one
// blocking waitpid returns the child.
agent_result agent_run::wait() {
  agent_result r;
  int status = 0;
  if (pid_ > 0) {
    // Keep the terminal drained so that the program never blocks writing.
    while (::waitpid(pid_, &status, pty_ >= 0 ? WNOHANG : 0) == 0) {
      struct pollfd p {
        pty_, POLLIN, 0
      };
      ::poll(&p, 1, 50);
      drain_terminal();
    }
    pid_ = -1;
    // A child killed by a signal gets -1000 minus the signal, so SIGKILL (9) gives -1009 and can
    // never be mistaken for an exit code.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  }
  drain_terminal();
  r.out = slurp(dir_ + "/stdout");
  // stderr comes from terminal_ when it went to the pseudo-terminal, otherwise from its file.
  r.err = pty_ >= 0 ? terminal_ : slurp(dir_ + "/stderr");
  return r;
}

agent_result run_agent(const std::vector<std::string>& args, const agent_run::options& opt) {
  // The result is copied out before run's destructor removes the directory it was read from.
  agent_run run(args, opt);
  return run.wait();
}

// ---- MySQL as Access must hold it -----------------------------------------------

std::string access_name(const std::string& name, bool jet3) {
  // Access 95/97 names are converted to code page 1252 first; the
  // characters Access refuses in names become '_'.
  std::string s = jet3 ? as_windows_1252(name) : name;
  // Backticks, '!', '[', ']' and '.' become '_' and outer spaces are trimmed, so " a.b " becomes
  // "a_b" and a name of spaces only becomes empty.
  for (char& c : s)
    if (c == '`' || c == '!' || c == '[' || c == ']' || c == '.')
      c = '_';
  std::size_t b = s.find_first_not_of(' ');
  std::size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

namespace {

constexpr unsigned k_binary_charset = 63;

// Backticks inside are doubled: a`b becomes `a``b`.
std::string quote(const std::string& name) {
  std::string out = "`";
  for (char c : name)
    out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}

// Turns a field's byte length into characters; the binary charset and any unknown charset count as
// one byte per character.
unsigned bytes_per_char(unsigned charsetnr) {
  if (charsetnr == k_binary_charset)
    return 1;
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(charsetnr);
  return cs != nullptr && cs->char_maxlen > 0 ? cs->char_maxlen : 1;
}

// Zero or more than 255 characters gives memo, e.g. TEXT in utf8mb4: 65535 / 4 = 16383 characters,
// memo; VARCHAR(5): 20 / 4 = 5, text.
std::string text_type(unsigned long chars) {
  return chars > 0 && chars <= 255 ? "text" : "memo";
}
std::string binary_type(unsigned long bytes) {
  return bytes > 0 && bytes <= 255 ? "binary" : "ole";
}

// The Access type of a MySQL column, from the client library's description.
// 64-bit integers (BIGINT, BIT wider than 32) are exact Decimal ("numeric")
// fields in Access 2000 and Doubles in Access 95/97.
std::string access_type_of(const MYSQL_FIELD& f, bool jet3) {
  const std::string int64 = jet3 ? "double" : "numeric";
  const bool is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
  const bool binary = f.charsetnr == k_binary_charset;
  switch (f.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
      // The length counts a decimal point and a sign besides the digits: DECIMAL(10,2) signed has
      // length 12, so 12 - 1 - 1 = 10 digits, double. DECIMAL(65,30) has 65 digits, over 28, so
      // text_type(67) gives text.
      long digits = static_cast<long>(f.length) - (f.decimals > 0 ? 1 : 0) - (is_unsigned ? 0 : 1);
      return digits <= 28 ? "double" : text_type(f.length);
    }
    // Each integer goes to the smallest Access type that holds its range: unsigned TINYINT fits
    // Byte, while unsigned INT exceeds a 32-bit Long and becomes Double.
    case MYSQL_TYPE_TINY:
      return is_unsigned ? "byte" : "integer";
    case MYSQL_TYPE_SHORT:
      return is_unsigned ? "long" : "integer";
    case MYSQL_TYPE_LONG:
      return is_unsigned ? "double" : "long";
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      return "long";
    case MYSQL_TYPE_LONGLONG:
      return int64;
    case MYSQL_TYPE_DOUBLE:
      return "double";
    case MYSQL_TYPE_FLOAT:
      return "float";
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
      return "datetime";
    // The width in bits picks the type: 1 bit Boolean, up to 8 Byte, up to 16 Long, up to 32
    // Double, wider the 64-bit choice.
    case MYSQL_TYPE_BIT:
      return f.length <= 1    ? "boolean"
             : f.length <= 8  ? "byte"
             : f.length <= 16 ? "long"
             : f.length <= 32 ? "double"
                              : int64;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return binary ? binary_type(f.length) : text_type(f.length / bytes_per_char(f.charsetnr));
    default:
      // Strings in the binary charset with BINARY_FLAG hold bytes; every other string is text
      // sized in characters.
      if (binary && (f.flags & BINARY_FLAG) != 0)
        return binary_type(f.length);
      return text_type(f.length / bytes_per_char(f.charsetnr));
  }
}

bool is_text(const std::string& type) {
  return type == "text" || type == "memo";
}
bool is_bytes(const std::string& type) {
  return type == "binary" || type == "ole";
}

}  // namespace

namespace {

// Windows' own conversion to code page 1252 and back (bestfit1252.txt of the
// shared folder: WCTABLE for UTF-16 to bytes, MBTABLE for bytes to UTF-16),
// read once; empty when the folder is not beside the clone.
struct windows_table {
  // to_byte is indexed by UTF-16 unit, -1 meaning no byte; to_unicode defaults every byte to
  // U+FFFD until the table maps it.
  std::vector<int> to_byte = std::vector<int>(0x10000, -1);
  std::vector<char32_t> to_unicode = std::vector<char32_t>(256, 0xFFFD);
  bool loaded = false;
};

const windows_table& windows_1252_table() {
  // Built once, on first use. Text after ';' is dropped, a first token not starting with "0x"
  // names the section that the following pairs belong to, and only WCTABLE and MBTABLE pairs are
  // kept.
  static const windows_table table = [] {
    windows_table t;
    const char* shared = std::getenv("QM_SHARED_DIR");
    if (shared == nullptr)
      return t;
    std::ifstream in(fs::path(shared) / "data" / "windows-bestfit" / "bestfit1252.txt");
    if (!in)
      return t;
    std::string line, section;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find(';'));
      std::istringstream fields(line);
      std::string a, b;
      if (!(fields >> a))
        continue;
      if (a.rfind("0x", 0) != 0) {
        section = a;
        continue;
      }
      if (!(fields >> b))
        continue;
      const unsigned long x = std::stoul(a, nullptr, 16), y = std::stoul(b, nullptr, 16);
      if (section == "WCTABLE" && x < 0x10000)
        t.to_byte[x] = static_cast<int>(y);
      else if (section == "MBTABLE" && x < 256)
        t.to_unicode[x] = static_cast<char32_t>(y);
    }
    // loaded becomes true whenever the file opens, even if it held no pairs.
    t.loaded = true;
    return t;
  }();
  return table;
}

}  // namespace

std::string as_windows_1252(const std::string& s) {
  const windows_table& table = windows_1252_table();
  std::string cp;
  if (table.loaded) {
    // Decodes UTF-8 by the lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
    // four; a sequence cut off at the end uses the bytes left.
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (int k = 1; k < n && i + k < s.size(); ++k)
        u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += static_cast<std::size_t>(n);
      // Code points beyond U+FFFF and unmapped ones become '?', as they would in the file.
      const int byte = u < 0x10000 ? table.to_byte[u] : -1;
      cp += static_cast<char>(byte < 0 ? '?' : byte);
    }
  } else {
    // A clone without the shared folder: the engine's copy of the table.
    jet::utf8_to_cp1252(s, cp);
  }
  // Each code page byte goes back to UTF-8, so the result is the text as read back after storing
  // it in code page 1252.
  std::string out;
  for (char b : cp) {
    const auto byte = static_cast<unsigned char>(b);
    if (table.loaded) {
      tk_append_utf8(out, table.to_unicode[byte]);
    } else {
      std::string one;
      jet::cp1252_to_utf8(std::string_view(&b, 1), one);
      out += one;
    }
  }
  return out;
}

std::string as_read_back_from_jet3(const std::string& s) {
  // mdb-reader shows the bytes code page 1252 leaves undefined as U+FFFD.
  std::string out = as_windows_1252(s);
  // These are U+0081, U+008D, U+008F, U+0090 and U+009D in UTF-8; the search restarts from the
  // start each time, which ends because U+FFFD contains none of them.
  for (const char* c1 : {"\xc2\x81", "\xc2\x8d", "\xc2\x8f", "\xc2\x90", "\xc2\x9d"})
    for (std::size_t at; (at = out.find(c1)) != std::string::npos;)
      out.replace(at, 2, "\xef\xbf\xbd");
  return out;
}

namespace {

// Counts days of the proleptic Gregorian calendar from 1970-01-01, counting years from March so a
// leap day falls last; 1970-01-01 gives 0.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of days_from_civil: a day count from 1970-01-01 back to year, month and day.
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 1899-12-30 is day -25569 here, the zero of Jet dates.
const long long k_epoch = days_from_civil(1899, 12, 30);

// The ISO text mdb-reader gives for a stored Jet date (it reads the double
// linearly, days and fraction alike).
std::string iso_of_jet_date(double stored) {
  // Rounded to milliseconds, the day floored toward minus infinity, so rest is always 0..86399999.
  // For -1.9375: ms = -167400000, days = -2, rest = 5400000, so the text is
  // 1899-12-28T01:30:00.000Z.
  long long ms = std::llround(stored * 86400000.0);
  long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  long long rest = ms - days * 86400000;
  long long y;
  unsigned m, d;
  civil_from_days(k_epoch + days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", y, m, d,
                rest / 3600000, rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
  return buf;
}

// The Jet date a MySQL date or date-and-time text becomes: days from
// 1899-12-30 (the zero date is that day), the time added, or for days before
// it subtracted. The time is in whole seconds, as a row's DATETIME is stored;
// with `fraction` its fraction of a second is kept (the instant a TIME
// stands for, which MariaDB computes for the test, see mysql_tables).
double jet_date_of(const std::string& text, bool fraction) {
  long long y = 0;
  unsigned m = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  std::sscanf(text.c_str(), "%lld-%u-%u %u:%u:%lf", &y, &m, &d, &h, &mi, &s);
  if (!fraction)
    s = std::floor(s);
  const double frac = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  // MySQL's zero date 0000-00-00 keeps only the time, as day 0.
  if (y == 0 && m == 0 && d == 0)
    return frac;
  const long long days = days_from_civil(y, m, d) - k_epoch;
  return days >= 0 ? days + frac : days - frac;
}

std::string render_real(double v) {
  char buf[40];
  // %.17g gives back the same double when read, so equal texts mean equal values on both sides.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// HEX() gives uppercase digits; byte values are compared in lowercase.
std::string to_lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// LIMIT 0 gives each column's metadata without reading rows. The query lambda throws with the SQL
// and the server's error; every table's name is kept for MySQL and converted for Access.
std::vector<table> mysql_tables(MYSQL* mysql, const std::string& database, bool jet3) {
  std::vector<table> out;
  auto query = [&](const std::string& sql) {
    if (mysql_query(mysql, sql.c_str()) != 0)
      throw std::runtime_error(sql + ": " + mysql_error(mysql));
    MYSQL_RES* r = mysql_store_result(mysql);
    if (r == nullptr)
      throw std::runtime_error(sql + ": no result");
    return r;
  };
  MYSQL_RES* names = query("SHOW TABLES FROM " + quote(database));
  while (MYSQL_ROW row = mysql_fetch_row(names))
    out.push_back({row[0], access_name(row[0], jet3), {}, {}});
  mysql_free_result(names);

  for (table& t : out) {
    const std::string from = quote(database) + "." + quote(t.name);
    MYSQL_RES* r = query("SELECT * FROM " + from + " LIMIT 0");
    const unsigned n = mysql_num_fields(r);
    MYSQL_FIELD* fields = mysql_fetch_fields(r);
    for (unsigned i = 0; i < n; ++i) {
      column c;
      c.name = access_name(fields[i].name, jet3);
      c.access_type = access_type_of(fields[i], jet3);
      c.not_null = (fields[i].flags & NOT_NULL_FLAG) != 0;
      const std::string q = quote(fields[i].name);
      // BIT+0 yields the number, which access_rows compares as text; byte columns come back as
      // hex.
      if (fields[i].type == MYSQL_TYPE_BIT)
        c.select = q + "+0";
      else if (is_bytes(c.access_type))
        c.select = "HEX(" + q + ")";
      else if (fields[i].type == MYSQL_TYPE_TIME)
        // A TIME is the instant 1899-12-30 plus the time, as MariaDB adds it.
        c.select = "CONCAT('T', ADDTIME(CAST('1899-12-30' AS DATETIME(6)), " + q + "))";
      else
        c.select = q;
      t.columns.push_back(std::move(c));
    }
    mysql_free_result(r);

    // Indexes in MySQL's order; those Access cannot hold are left out.
    std::vector<std::string> order;
    std::map<std::string, index> by_name;
    // SHOW INDEX rows give Non_unique in row[1], Key_name in row[2] and Column_name in row[4], one
    // row per key column in key order; order keeps MySQL's index order, which the map alone would
    // sort by name.
    MYSQL_RES* ix = query("SHOW INDEX FROM " + from);
    while (MYSQL_ROW row = mysql_fetch_row(ix)) {
      const std::string name = row[2];
      if (!by_name.count(name)) {
        order.push_back(name);
        by_name[name] = {
            access_name(name, jet3), name == "PRIMARY", std::string(row[1]) == "0", {}};
      }
      by_name[name].fields.push_back(access_name(row[4], jet3));
    }
    mysql_free_result(ix);
    for (const std::string& name : order) {
      const index& x = by_name[name];
      // An index is expected only with at most 10 fields and none of them memo or bytes, and only
      // the first 32 usable ones are kept.
      bool usable = x.fields.size() <= 10;
      for (const std::string& f : x.fields)
        for (const column& c : t.columns)
          if (c.name == f && (c.access_type == "memo" || is_bytes(c.access_type)))
            usable = false;
      if (usable && t.indexes.size() < 32)
        t.indexes.push_back(x);
    }
  }
  return out;
}

// Needs a table from mysql_tables: its select expressions produce the text each branch parses
// below.
std::vector<std::vector<std::string>> expected_rows(MYSQL* mysql, const std::string& database,
                                                    const table& t, bool jet3) {
  std::string list;
  for (const column& c : t.columns)
    list += (list.empty() ? "" : ", ") + c.select;
  const std::string sql = "SELECT " + list + " FROM " + quote(database) + "." + quote(t.name);
  if (mysql_query(mysql, sql.c_str()) != 0)
    throw std::runtime_error(sql + ": " + mysql_error(mysql));
  MYSQL_RES* r = mysql_use_result(mysql);
  std::vector<std::vector<std::string>> rows;
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    // The lengths keep values with zero bytes whole.
    unsigned long* lengths = mysql_fetch_lengths(r);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const column& c = t.columns[i];
      const std::string& type = c.access_type;
      if (row[i] == nullptr) {
        // A NULL Boolean is expected as false; every other NULL is "NULL".
        out.push_back(type == "boolean" ? "false" : "NULL");
        continue;
      }
      std::string v(row[i], lengths[i]);
      if (type == "boolean") {
        // Boolean values come from BIT+0 or TINYINT(1) text, so only "0" is false.
        out.push_back(v == "0" ? "false" : "true");
      } else if (type == "byte" || type == "integer" || type == "long") {
        // strtoll normalises the text, so a YEAR of 0000 compares as 0.
        out.push_back(std::to_string(std::strtoll(v.c_str(), nullptr, 10)));  // YEAR 0000 is 0
      } else if (type == "numeric") {
        out.push_back(v);  // every digit
      } else if (type == "double") {
        out.push_back(render_real(std::strtod(v.c_str(), nullptr)));
      } else if (type == "float") {
        out.push_back(render_real(static_cast<float>(std::strtod(v.c_str(), nullptr))));
      } else if (type == "datetime") {
        const bool is_time = v.rfind("T", 0) == 0;
        // The 'T' from the TIME expression keeps the fraction of a second; a DATETIME loses it, as
        // a row stores whole seconds.
        out.push_back(iso_of_jet_date(jet_date_of(is_time ? v.substr(1) : v, is_time)));
      } else if (is_text(type)) {
        // The "S:" prefix keeps a text of NULL apart from a real NULL.
        out.push_back("S:" + (jet3 ? as_read_back_from_jet3(v) : v));
      } else if (is_bytes(type)) {
        out.push_back(to_lower(v));
      } else {
        // An unknown type is marked with '?' so it never matches a read-back value.
        out.push_back("?" + v);
      }
    }
    rows.push_back(std::move(out));
  }
  mysql_free_result(r);
  // Sorted so the comparison does not depend on the order rows come back in.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string describe(const std::vector<std::string>& row) {
  std::string out = "{";
  for (const std::string& v : row) {
    out += out.size() == 1 ? "" : ", ";
    // Values over 40 bytes are cut: a 100-byte value shows its first 40 bytes and "...(100
    // bytes)".
    out += v.size() > 40 ? v.substr(0, 40) + "...(" + std::to_string(v.size()) + " bytes)" : v;
  }
  return out + "}";
}

std::vector<std::vector<std::string>> access_rows(const jet_test::json& t,
                                                  const std::vector<column>& columns) {
  using jet_test::json;
  std::vector<std::vector<std::string>> rows;
  for (const json& row : t["rows"].items) {
    std::vector<std::string> out;
    // Dump values are paired with columns by position; extra values or columns on either side are
    // dropped.
    for (std::size_t i = 0; i < row.items.size() && i < columns.size(); ++i) {
      const json& v = row.items[i];
      const std::string& type = columns[i].access_type;
      // Booleans are rendered from the JSON type, Doubles and Floats re-rendered with render_real
      // as expected_rows does, and text prefixed "S:".
      if (v.is_null())
        out.push_back("NULL");
      else if (v.type == json::kind::boolean)
        out.push_back(v.boolean ? "true" : "false");
      else if (type == "double" || type == "float")
        out.push_back(render_real(std::strtod(v.text.c_str(), nullptr)));
      else if (is_text(type))
        out.push_back("S:" + v.text);
      else
        out.push_back(v.text);
    }
    rows.push_back(std::move(out));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> access_index_lines(const std::string& file, const std::string& table) {
  // Takes only mdb-schema's ALTER TABLE lines for indexes and primary keys, sorted like
  // expected_index_lines.
  auto r = jet_test::run({"mdb-schema", "-T", table, file, "mysql"});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("ALTER TABLE", 0) == 0 && (line.find(" INDEX ") != std::string::npos ||
                                              line.find("PRIMARY KEY") != std::string::npos))
      lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> expected_index_lines(const table& t) {
  std::vector<std::string> lines;
  const std::string& name = t.access;
  // Writes each kept index in mdb-schema's MySQL form, e.g. a primary key on id gives: ALTER TABLE
  // `t` ADD PRIMARY KEY (`id`);
  for (const index& x : t.indexes) {
    std::string fields;
    for (const std::string& f : x.fields)
      fields += (fields.empty() ? "`" : ", `") + f + "`";
    if (x.primary)
      lines.push_back("ALTER TABLE `" + name + "` ADD PRIMARY KEY (" + fields + ");");
    else
      lines.push_back("ALTER TABLE `" + name + "` ADD " + (x.unique ? "UNIQUE " : "") + "INDEX `" +
                      x.name + "` (" + fields + ");");
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace e2e
