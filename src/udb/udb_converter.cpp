#include "udb/udb_converter.h"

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
