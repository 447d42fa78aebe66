#include "sql/sql_tls.h"

#include <mysql.h>
#include <mysql/plugin_auth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "tk/tk_trace.h"

// The client library's plugin interface (mysql/client_plugin.h, which the
// Debian package ships incomplete): an authentication plugin is its common
// header followed by the function that runs the login.
struct st_mysql_client_plugin;
extern "C" st_mysql_client_plugin* STDCALL
mysql_client_register_plugin(st_mysql* mysql, st_mysql_client_plugin* plugin);

namespace {

constexpr int k_authentication_plugin = 2;               // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
constexpr unsigned k_authentication_interface = 0x0100;  // its interface version

struct authentication_plugin {
  int type;
  unsigned int interface_version;
  const char* name;
  const char* author;
  const char* desc;
  unsigned int version[3];
  const char* license;
  void* mysql_api;
  int (*init)(char*, size_t, int, va_list);
  int (*deinit)();
  int (*options)(const char* option, const void*);
  int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, st_mysql* mysql);
};

constexpr const char* k_step_name = "quillmoor_tls";
constexpr const char* k_userdata_key = "quillmoor_tls";

using step_context = sql_tls_attempt;
// Left in a handle once its connection attempt is over: a later run of the
// step (the library reconnecting) changes nothing.
step_context k_spent;

constexpr const char* k_mode_names[] = {"disabled", "preferred", "required", "verify_ca",
                                        "verify_identity"};

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string option_text(MYSQL* mysql, mysql_option option) {
  const char* value = nullptr;
  if (mysql_get_optionv(mysql, option, &value) != 0 || value == nullptr)
    return {};
  return value;
}

bool option_flag(MYSQL* mysql, mysql_option option) {
  my_bool value = 0;
  if (mysql_get_optionv(mysql, option, &value) != 0)
    return false;
  return value != 0;
}

void set_text(MYSQL* mysql, mysql_option option, const std::string& value) {
  mysql_optionsv(mysql, option, value.empty() ? nullptr : value.c_str());
}

void set_flag(MYSQL* mysql, mysql_option option, bool value) {
  my_bool flag = value ? 1 : 0;
  mysql_optionsv(mysql, option, &flag);
}

// The system's trust store as a CA file or folder: where OpenSSL is told to
// look (SSL_CERT_FILE, SSL_CERT_DIR), else the bundle of the usual systems.
std::string system_trust_store() {
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0')
      return value;
  }
  for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                           "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"})
    if (is_file(path))
      return path;
  return is_dir("/etc/ssl/certs") ? "/etc/ssl/certs" : "";
}

// Applies the mode's settings over what the option files set in the handle,
// and refuses a server without TLS when the mode requires encryption. Runs
// after the server's greeting, before anything of the login is sent.
bool apply_mode(MYSQL* mysql, step_context& c) {
  const sql_tls_settings& cli = *c.settings;
  sql_tls_state& state = c.state;
  state.decided = true;

  // The option files' values, as the library has just read them.
  std::string ca = option_text(mysql, MYSQL_OPT_SSL_CA);
  std::string capath = option_text(mysql, MYSQL_OPT_SSL_CAPATH);
  std::string cert = option_text(mysql, MYSQL_OPT_SSL_CERT);
  std::string key = option_text(mysql, MYSQL_OPT_SSL_KEY);
  const bool files_verify = option_flag(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT);
  const bool files_enforce = option_flag(mysql, MYSQL_OPT_SSL_ENFORCE);
  if (!cli.ca.empty()) {
    ca.clear();
    capath.clear();
    (is_dir(cli.ca) ? capath : ca) = cli.ca;
  }
  if (!cli.cert.empty())
    cert = cli.cert;
  if (!cli.key.empty())
    key = cli.key;

  if (!cli.mode && !c.files->bad_mode.empty()) {
    state.bad_mode = c.files->bad_mode;
    return false;
  }
  sql_tls_settings merged = cli;
  merged.ca = !ca.empty() ? ca : capath;
  state.mode = sql_effective_mode(merged, *c.files, false, files_verify, files_enforce);
  const sql_ssl_mode mode = state.mode;
  const bool verifying = mode == sql_ssl_mode::verify_ca || mode == sql_ssl_mode::verify_identity;
  if (verifying && ca.empty() && capath.empty() && mode == sql_ssl_mode::verify_ca) {
    // The library checks the chain against its default trust store only
    // together with the host name; verify_ca names the store itself.
    const std::string store = system_trust_store();
    if (store.empty()) {
      state.no_trust_store = "none";
      return false;
    }
    (is_dir(store) ? capath : ca) = store;
  }

  if (mode == sql_ssl_mode::disabled) {
    // Every option that would make the library start TLS is cleared; the
    // fingerprint options set the library's TLS flag themselves, so the flag
    // is cleared last.
    for (mysql_option o : {MARIADB_OPT_TLS_PEER_FP, MARIADB_OPT_TLS_PEER_FP_LIST})
      mysql_optionsv(mysql, o, nullptr);
    for (mysql_option o :
         {MYSQL_OPT_SSL_CA, MYSQL_OPT_SSL_CAPATH, MYSQL_OPT_SSL_CERT, MYSQL_OPT_SSL_KEY,
          MYSQL_OPT_SSL_CIPHER, MYSQL_OPT_SSL_CRL, MYSQL_OPT_SSL_CRLPATH})
      mysql_optionsv(mysql, o, nullptr);
    set_flag(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, false);
    set_flag(mysql, MYSQL_OPT_SSL_ENFORCE, false);
  } else {
    // The CA is given to the library only in the verifying modes: with a CA
    // it checks the certificate's chain, which preferred and required do not
    // ask for (as with MySQL's clients).
    set_text(mysql, MYSQL_OPT_SSL_CA, verifying ? ca : "");
    set_text(mysql, MYSQL_OPT_SSL_CAPATH, verifying ? capath : "");
    set_text(mysql, MYSQL_OPT_SSL_CERT, cert);
    set_text(mysql, MYSQL_OPT_SSL_KEY, key);
    set_flag(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, mode == sql_ssl_mode::verify_identity);
    set_flag(mysql, MYSQL_OPT_SSL_ENFORCE, true);
  }
  state.client_cert = mode != sql_ssl_mode::disabled && !cert.empty();
  state.server_offers_tls = (mysql->server_capabilities & CLIENT_SSL) != 0;
  tk_trace(1, "TLS: mode %s, server %s TLS, CA %s, client certificate %s", sql_ssl_mode_name(mode),
           state.server_offers_tls ? "offers" : "does not offer",
           !verifying        ? "not used"
           : !ca.empty()     ? ca.c_str()
           : !capath.empty() ? capath.c_str()
                             : "the system's trust store",
           state.client_cert ? cert.c_str() : "none");
  if (mode != sql_ssl_mode::disabled && mode != sql_ssl_mode::preferred &&
      !state.server_offers_tls) {
    state.refused_no_tls = true;
    return false;
  }
  return true;
}

int step_authenticate(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  step_context* c = nullptr;
  mysql_get_optionv(mysql, MARIADB_OPT_USERDATA, const_cast<char*>(k_userdata_key), &c);
  if (c != nullptr && c->settings != nullptr && !apply_mode(mysql, *c))
    return CR_ERROR;  // nothing was sent
  // An empty first answer: the library starts TLS as set, sends the login
  // packet without a password, and the server names its own authentication
  // method, which the library then runs.
  return vio->write_packet(vio, nullptr, 0) != 0 ? CR_ERROR : CR_OK;
}

authentication_plugin k_step = {
    k_authentication_plugin,
    k_authentication_interface,
    k_step_name,
    "Quillmoor",
    "Applies the connection's TLS mode before the login",
    {1, 0, 0},
    "as Quillmoor",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    step_authenticate,
};

void register_step(MYSQL* handle) {
  static std::once_flag once;
  std::call_once(once, [handle] {
    if (mysql_client_register_plugin(handle, reinterpret_cast<st_mysql_client_plugin*>(&k_step)) ==
        nullptr)
      tk_trace(3, "TLS step not registered: %s", mysql_error(handle));
  });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
    --e;
  return text.substr(b, e - b);
}

// An option file's boolean as MySQL's option reader takes it.
bool option_bool(const std::string& value) {
  const std::string v = lower(value);
  return !(v == "0" || v == "off" || v == "false" || v == "no");
}

void read_file(const std::string& path, const std::string& group, sql_option_file_tls& out,
               unsigned depth);

// The library's reading of a folder: its my.cnf.
void read_dir(const std::string& dir, const std::string& group, sql_option_file_tls& out,
              unsigned depth) {
  const std::string path = dir + "/my.cnf";
  if (::access(path.c_str(), R_OK) == 0)
    read_file(path, group, out, depth);
}

void read_file(const std::string& path, const std::string& group, sql_option_file_tls& out,
               unsigned depth) {
  if (depth >= 64)
    return;
  std::ifstream in(path);
  if (!in)
    return;
  bool in_group = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string text = trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';')
      continue;
    if (text[0] == '!') {
      const std::size_t space = text.find(' ');
      if (space == std::string::npos)
        continue;
      const std::string word = text.substr(1, space - 1);
      const std::string target = trim(text.substr(space + 1));
      if (word == "include")
        read_file(target, group, out, depth + 1);
      else if (word == "includedir")
        read_dir(target, group, out, depth + 1);
      continue;
    }
    if (text[0] == '[') {
      const std::size_t end = text.find(']');
      if (end == std::string::npos)
        return;
      const std::string name = trim(text.substr(1, end - 1));
      in_group =
          name == "client" || name == "client-server" || name == "client-mariadb" || name == group;
      continue;
    }
    if (!in_group)
      continue;
    const std::size_t eq = text.find('=');
    std::string name = trim(text.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : trim(text.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    for (char& ch : name)
      if (ch == '_')
        ch = '-';
    name = lower(name);
    const bool has_value = eq != std::string::npos;
    if (name == "ssl" || name == "enable-ssl")
      out.ssl = has_value ? option_bool(value) : true;
    else if (name == "skip-ssl" || name == "disable-ssl")
      out.ssl = has_value ? !option_bool(value) : false;
    else if (name == "ssl-mode") {
      sql_ssl_mode mode{};
      if (sql_parse_ssl_mode(value, mode)) {
        out.mode = mode;
        out.bad_mode.clear();
      } else {
        out.mode.reset();
        out.bad_mode = value.empty() ? "(empty)" : value;
      }
    }
  }
}

}  // namespace

const char* sql_ssl_mode_name(sql_ssl_mode mode) {
  return k_mode_names[static_cast<int>(mode)];
}

bool sql_parse_ssl_mode(std::string_view text, sql_ssl_mode& mode) {
  const std::string name = lower(text);
  for (int i = 0; i < 5; ++i)
    if (name == k_mode_names[i]) {
      mode = static_cast<sql_ssl_mode>(i);
      return true;
    }
  return false;
}

void sql_read_option_file_tls(const std::string& path, const std::string& group,
                              sql_option_file_tls& out) {
  read_file(path, group, out, 0);
}

sql_option_file_tls sql_read_option_file_tls(const std::string& group) {
  // The files the client library reads, in its order.
  sql_option_file_tls out;
#ifndef _WIN32
  read_dir("/etc", group, out, 0);
  read_dir("/etc/mysql", group, out, 0);
  const char* home = std::getenv("MARIADB_HOME");
  if (home == nullptr)
    home = std::getenv("MYSQL_HOME");
  if (home != nullptr && *home != '\0')
    read_dir(home, group, out, 0);
  if (const char* user_home = std::getenv("HOME")) {
    const std::string path = std::string(user_home) + "/.my.cnf";
    if (::access(path.c_str(), R_OK) == 0)
      read_file(path, group, out, 0);
  }
#endif
  return out;
}

sql_ssl_mode sql_effective_mode(const sql_tls_settings& settings, const sql_option_file_tls& files,
                                bool files_ca, bool files_verify, bool files_enforce) {
  if (settings.mode)
    return *settings.mode;
  if (files.mode)
    return *files.mode;
  if (files.ssl)
    return *files.ssl ? sql_ssl_mode::required : sql_ssl_mode::disabled;
  if (files_verify)
    return sql_ssl_mode::verify_identity;
  // A CA given without a mode is given to check the server with.
  if (!settings.ca.empty() || files_ca)
    return sql_ssl_mode::verify_ca;
  if (files_enforce)
    return sql_ssl_mode::required;
  return sql_ssl_mode::preferred;
}

void sql_tls_prepare(st_mysql* handle, sql_tls_attempt* attempt) {
  register_step(handle);
  mysql_optionsv(handle, MYSQL_DEFAULT_AUTH, k_step_name);
  mysql_optionsv(handle, MARIADB_OPT_USERDATA, const_cast<char*>(k_userdata_key),
                 static_cast<void*>(attempt));
}

void sql_tls_disarm(st_mysql* handle) {
  mysql_optionsv(handle, MARIADB_OPT_USERDATA, const_cast<char*>(k_userdata_key),
                 static_cast<void*>(&k_spent));
}

std::string sql_tls_version(st_mysql* handle) {
  if (handle == nullptr || mysql_get_ssl_cipher(handle) == nullptr)
    return {};
  const char* version = nullptr;
  if (mariadb_get_infov(handle, MARIADB_CONNECTION_TLS_VERSION, &version) != 0 ||
      version == nullptr)
    return "TLS";
  return version;
}
