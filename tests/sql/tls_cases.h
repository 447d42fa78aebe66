// The table of cases for encrypted connections, which the agent's tests (its
// command line) and the wizard's (its connection page) both go through: each
// mode against the test server with TLS and the one without, with the right
// CA, another CA, a host name the certificate does not name, and with and
// without a client certificate. The outcome is the assertion: connected
// (and whether encrypted, read from the session's Ssl_cipher), or the exact
// message.
//
// The servers (scripts/test starts both): QM_TEST_MYSQL_PORT offers TLS with
// the certificates in QM_TEST_MYSQL_TLS_DIR; QM_TEST_MYSQL_PLAIN_PORT offers
// none. Accounts: qmtest, qmtls_ssl (REQUIRE SSL), qmtls_x509 (REQUIRE X509),
// all with the test password.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace tls_test {

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Why the table cannot run here, or empty when it can.
inline std::string missing_servers() {
  if (env("QM_TEST_MYSQL_PORT").empty() || env("QM_TEST_MYSQL_TLS_DIR").empty() ||
      env("QM_TEST_MYSQL_PLAIN_PORT").empty())
    return "no test servers with and without TLS (QM_TEST_MYSQL_TLS_DIR, "
           "QM_TEST_MYSQL_PLAIN_PORT; scripts/test sets them)";
  return {};
}

enum outcome { encrypted, clear, refused };

struct tls_case {
  const char* name;
  bool tls_server;   // the server with TLS, else the one without
  const char* host;  // "127.1" reaches the same server under a name its certificate lacks
  const char* user;  // qmtest, qmtls_ssl or qmtls_x509
  const char* mode;  // "" leaves it to the option files and defaults
  const char* ca;    // "", "ca" (the one that signed) or "other"
  const char* cert;  // "", "client" (signed by the CA) or "other" (by another CA)
  outcome result;
  // For refused: the message, "{server}" standing for the server's name and
  // {host} for the host name; after "\n", the line that follows it.
  const char* message;
};

inline const char* const k_no_tls =
    "The connection was refused before the login: the MySQL server at {server} does not offer "
    "encrypted connections (TLS), and the connection mode is {mode}. Turn TLS on at the server, "
    "or choose the mode preferred if the data may travel in clear.";
inline const char* const k_untrusted =
    "The certificate of the MySQL server at {server} is not trusted (TLS/SSL error: "
    "self-signed certificate in certificate chain). Give the CA file of the CA that signed it, or "
    "choose the mode required, which encrypts without checking the certificate.";
inline const char* const k_wrong_name =
    "The certificate of the MySQL server at {server} is not issued for the name {host} (the host "
    "name does not match). Connect with a host name that the certificate names, or choose the "
    "mode verify_ca, which checks the certificate but not the name.";
inline const char* const k_cert_refused =
    "The MySQL server at {server} refused the client certificate. Give a client certificate and "
    "key signed by a CA the server trusts.";
inline const char* const k_denied =
    "Access denied. Verify the user name and password are correct, and you have the necessary "
    "privileges to connect to the target MySQL server.";

inline const std::vector<tls_case>& cases() {
  static const std::string denied_clear =
      std::string(k_denied) +
      "\nThe server offers encrypted connections, and the account may require one (REQUIRE "
      "SSL): connect with the mode preferred or required.";
  // The server answers an account REQUIRE X509 without a certificate as it
  // answers a wrong password.
  static const std::string denied_x509 = k_denied;
  static const std::vector<tls_case> rows = {
      // name, TLS server, host, user, mode, CA, client certificate, outcome, message
      {"default_tls", true, "127.0.0.1", "qmtest", "", "", "", encrypted, ""},
      {"default_plain", false, "127.0.0.1", "qmtest", "", "", "", clear, ""},
      {"default_require_ssl", true, "127.0.0.1", "qmtls_ssl", "", "", "", encrypted, ""},
      {"default_with_ca_checks", true, "127.0.0.1", "qmtest", "", "other", "", refused,
       k_untrusted},
      {"disabled_tls", true, "127.0.0.1", "qmtest", "disabled", "ca", "", clear, ""},
      {"disabled_require_ssl", true, "127.0.0.1", "qmtls_ssl", "disabled", "", "", refused,
       denied_clear.c_str()},
      {"preferred_tls_other_ca", true, "127.0.0.1", "qmtest", "preferred", "other", "", encrypted,
       ""},
      {"preferred_plain", false, "127.0.0.1", "qmtest", "preferred", "", "", clear, ""},
      {"required_tls", true, "127.0.0.1", "qmtls_ssl", "required", "", "", encrypted, ""},
      {"required_wrong_name", true, "127.1", "qmtest", "required", "", "", encrypted, ""},
      {"required_plain", false, "127.0.0.1", "qmtest", "required", "", "", refused, k_no_tls},
      {"required_x509_without_cert", true, "127.0.0.1", "qmtls_x509", "required", "", "", refused,
       denied_x509.c_str()},
      {"required_x509_with_cert", true, "127.0.0.1", "qmtls_x509", "required", "", "client",
       encrypted, ""},
      {"required_cert_of_other_ca", true, "127.0.0.1", "qmtls_x509", "required", "", "other",
       refused, k_cert_refused},
      {"verify_ca_right_ca", true, "127.0.0.1", "qmtest", "verify_ca", "ca", "", encrypted, ""},
      {"verify_ca_other_ca", true, "127.0.0.1", "qmtest", "verify_ca", "other", "", refused,
       k_untrusted},
      {"verify_ca_wrong_name", true, "127.1", "qmtest", "verify_ca", "ca", "", encrypted, ""},
      {"verify_ca_plain", false, "127.0.0.1", "qmtest", "verify_ca", "ca", "", refused, k_no_tls},
      {"verify_ca_x509", true, "127.0.0.1", "qmtls_x509", "verify_ca", "ca", "client", encrypted,
       ""},
      {"verify_identity_right_ca", true, "127.0.0.1", "qmtest", "verify_identity", "ca", "",
       encrypted, ""},
      {"verify_identity_other_ca", true, "127.0.0.1", "qmtest", "verify_identity", "other", "",
       refused, k_untrusted},
      {"verify_identity_wrong_name", true, "127.1", "qmtest", "verify_identity", "ca", "", refused,
       k_wrong_name},
      {"verify_identity_plain", false, "127.0.0.1", "qmtest", "verify_identity", "ca", "", refused,
       k_no_tls},
      {"verify_identity_x509", true, "127.0.0.1", "qmtls_x509", "verify_identity", "ca", "client",
       encrypted, ""},
  };
  return rows;
}

inline std::string port_of(const tls_case& c) {
  return env(c.tls_server ? "QM_TEST_MYSQL_PORT" : "QM_TEST_MYSQL_PLAIN_PORT");
}

inline std::string tls_file(const char* name) {
  return env("QM_TEST_MYSQL_TLS_DIR") + "/" + name;
}

inline std::string ca_of(const tls_case& c) {
  const std::string ca = c.ca;
  return ca.empty() ? "" : tls_file(ca == "ca" ? "ca.pem" : "other-ca.pem");
}

inline std::string cert_of(const tls_case& c) {
  const std::string cert = c.cert;
  return cert.empty() ? "" : tls_file(cert == "client" ? "client-cert.pem" : "other-ca.pem");
}

inline std::string key_of(const tls_case& c) {
  const std::string cert = c.cert;
  return cert.empty() ? "" : tls_file(cert == "client" ? "client-key.pem" : "other-ca-key.pem");
}

// A message with its server ("127.0.0.1 port 3407"), host and mode filled in.
inline std::string fill_message(std::string text, const std::string& server,
                                const std::string& host, const std::string& mode) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"{server}", server},
                                 {"{host}", host},
                                 {"{mode}", mode}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to);
  }
  return text;
}

// The message of a refused case.
inline std::string expected_message(const tls_case& c) {
  return fill_message(c.message, std::string(c.host) + " port " + port_of(c), c.host, c.mode);
}

}  // namespace tls_test
