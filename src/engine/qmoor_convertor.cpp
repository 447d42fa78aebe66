#include "engine/qmoor_convertor.h"

#include <cstdlib>

#include "tk/tk_trace.h"

void udb_converter::set_mode(int mode_) {
  tk_trace(1, "udb_converter::set_mode(%d)", mode_);
  mode = mode_;
}

void udb_converter::reset_totals() {
  tables_written.store(0);
  tables_skipped.store(0);
  tables_failed.store(0);
  records_written.store(0);
  records_failed.store(0);
  records_reported.store(0);
  table_reports.store(0);
  if (table_states_size_ != tables.size()) {
    table_states_ = std::make_unique<std::atomic<std::uint8_t>[]>(tables.size());
    table_states_size_ = tables.size();
  }
  for (std::size_t i = 0; i < table_states_size_; ++i)
    table_states_[i].store(k_table_waiting, std::memory_order_relaxed);
}

udb_converter::table_state udb_converter::get_table_state(std::size_t index) const {
  if (index >= table_states_size_)
    return k_table_waiting;
  return static_cast<table_state>(table_states_[index].load(std::memory_order_relaxed));
}

void udb_converter::set_table_state(std::size_t index, table_state state) {
  if (index < table_states_size_)
    table_states_[index].store(state, std::memory_order_relaxed);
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

void mysql_converter_impl::connect_mysql_server() {
  tk_trace(2, "mysql_converter_impl::connect_mysql_server");
  // The C library's decimal conversion: leading blanks and a sign, then
  // digits up to the first other character; no digits give 0.
  const long number = std::strtol(port.c_str(), nullptr, 10);
  if (number == 0)
    throw tk_exception("Invalid port number", 1);
  engine.set_tls(tls);
  engine.connect(host, user, pswd, static_cast<std::uint32_t>(number));
}

qmoor_convertor::qmoor_convertor(int initial_format) : format(initial_format) {
  tk_trace(2, "qmoor_convertor::ctor");
}

qmoor_convertor::~qmoor_convertor() {
  tk_trace(2, "qmoor_convertor::dtor");
}
