// Encrypted connections (TLS) to the MySQL server, as MySQL's own tools make
// them.
//
// Five modes, named as MySQL's clients name them (--ssl-mode):
//   disabled         never encrypted;
//   preferred        encrypted when the server offers TLS, else in clear (the
//                    default);
//   required         always encrypted, the server's certificate not checked;
//   verify_ca        always encrypted, the certificate checked against the CA
//                    file or folder (else the system's trust store);
//   verify_identity  as verify_ca, and the certificate must name the host
//                    connected to.
// A client certificate and key may be given for accounts REQUIRE X509.
//
// Everything cryptographic is the client library's (MariaDB Connector/C and
// its TLS options). What the program adds is the policy of the mode: the
// library alone (3.3) would go on in clear, login included, when the mode
// "required" or "verify_ca" meets a server without TLS; and the option files,
// which the library reads when it connects, would override the settings given
// to the program. So every connection starts with a small authentication
// step of the program's own (a client plugin chosen as the default), which the
// library runs after it has read the option files and the server's greeting
// and before it sends anything of the login: it applies the mode's settings
// over those of the option files, and it refuses a server that does not offer
// TLS when the mode requires encryption, so that nothing of the login leaves
// in clear. Then it hands over to the server's own authentication method
// (the server asks for it, as it does for any client whose default differs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct st_mysql;

enum class sql_ssl_mode { disabled, preferred, required, verify_ca, verify_identity };

// "disabled", "preferred", ...
const char* sql_ssl_mode_name(sql_ssl_mode mode);
// Reads a mode name, in any letter case ("VERIFY_CA" as MySQL's option files
// write it); false for any other text.
bool sql_parse_ssl_mode(std::string_view text, sql_ssl_mode& mode);

// The TLS settings a program gives (its command line or its pages). Unset or
// empty ones come from the MySQL option files, else from the defaults.
struct sql_tls_settings {
  std::optional<sql_ssl_mode> mode;
  std::string ca;    // CA certificate file, or a folder of them
  std::string cert;  // client certificate file
  std::string key;   // its private key file
};

// What the MySQL option files say of TLS in the keys the client library does
// not know itself: `ssl` (and skip-ssl, ssl=0, ...) and `ssl-mode`. They are
// read from the files and groups the library reads ([client],
// [client-server], [client-mariadb] and the program's group), the last
// setting winning.
struct sql_option_file_tls {
  std::optional<bool> ssl;
  std::optional<sql_ssl_mode> mode;
  // An ssl-mode value that names no mode (the connection then refuses to
  // start rather than guess).
  std::string bad_mode;
};
sql_option_file_tls sql_read_option_file_tls(const std::string& group);
// The same for one file (tests).
void sql_read_option_file_tls(const std::string& path, const std::string& group,
                              sql_option_file_tls& out);

// What one connection attempt decided and found.
struct sql_tls_state {
  bool decided = false;  // the program's authentication step ran
  sql_ssl_mode mode = sql_ssl_mode::preferred;
  bool server_offers_tls = false;
  bool refused_no_tls = false;  // refused before the login: the server has no TLS
  bool client_cert = false;     // a client certificate was offered
  std::string bad_mode;         // an option file's ssl-mode that names no mode
  std::string no_trust_store;   // set when a verifying mode found no CA at all
};

// One connection attempt: what it is given and what it decided.
struct sql_tls_attempt {
  const sql_tls_settings* settings = nullptr;
  const sql_option_file_tls* files = nullptr;
  sql_tls_state state;
};

// Prepares a handle (after mysql_init, before mysql_real_connect): the
// program's authentication step is made the default one and given `attempt`,
// which must outlive mysql_real_connect. sql_tls_disarm, once the attempt is
// over, leaves the handle with nothing to apply.
void sql_tls_prepare(st_mysql* handle, sql_tls_attempt* attempt);
void sql_tls_disarm(st_mysql* handle);

// The mode that settings and option files give together (the command line's
// mode, else the option files', else verify_ca when a CA is given, else
// preferred), for connections where the program's step did not run.
sql_ssl_mode sql_effective_mode(const sql_tls_settings& settings, const sql_option_file_tls& files,
                                bool files_ca, bool files_verify, bool files_enforce);

// The TLS version of an open connection ("TLSv1.3"), or empty when it is not
// encrypted.
std::string sql_tls_version(st_mysql* handle);
