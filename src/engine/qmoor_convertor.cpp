#include "engine/qmoor_convertor.h"

#include "tk/tk_trace.h"

void udb_converter::set_mode(int mode_) {
  tk_trace(1, "udb_converter::set_mode(%d)", mode_);
  mode = mode_;
}

void udb_converter::set_table_name(std::string name) {
  std::lock_guard<std::mutex> lock(table_name_lock_);
  table_name_ = std::move(name);
}

std::string udb_converter::get_table_name() const {
  std::lock_guard<std::mutex> lock(table_name_lock_);
  return table_name_;
}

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

qmoor_convertor::qmoor_convertor(int initial_format) : format(initial_format) {
  tk_trace(2, "qmoor_convertor::ctor");
}

qmoor_convertor::~qmoor_convertor() {
  tk_trace(2, "qmoor_convertor::dtor");
}
