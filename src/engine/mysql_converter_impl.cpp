#include "engine/mysql_converter_impl.h"

#include <cstdint>
#include <cstdlib>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

mysql_converter_impl::mysql_converter_impl() {
  tk_trace(2, "mysql_converter_impl::ctor");
}

mysql_converter_impl::~mysql_converter_impl() {
  tk_trace(2, "mysql_converter_impl::dtor");
}

void mysql_converter_impl::set_connection(std::string host_, std::string user_, std::string pswd_,
                                          const std::string& port_) {
  host = std::move(host_);
  user = std::move(user_);
  pswd = std::move(pswd_);
  if (!port_.empty())
    port = port_;
}

void mysql_converter_impl::connect_mysql_server() {
  tk_trace(2, "mysql_converter_impl::connect_mysql_server");
  // The C library's decimal conversion: leading blanks and a sign, then
  // digits up to the first other character; no digits give 0.
  const long number = std::strtol(port.c_str(), nullptr, 10);
  if (number == 0)
    throw tk_exception("Invalid port number", tk_severity::ends_conversion);
  engine.set_tls(tls);
  engine.connect(host, user, pswd, static_cast<std::uint32_t>(number));
}
