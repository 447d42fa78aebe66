#include "jet/core.h"

#include <cmath>
#include <ctime>

#include "jet/error.h"
#include "jet/header.h"
#include "jet/props.h"

namespace jet::detail {

double now_as_jet_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return to_jet_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

database_core::database_core(std::unique_ptr<page_store> store, file_format format,
                             std::uint64_t max_file_size, double fixed_time, bool jet3_node_flag)
    : fixed_time_(fixed_time), st_(std::move(store), format, max_file_size), catalog_(st_) {
  st_.jet3_node_flag = jet3_node_flag;
  if (st_.page_count() != 0)
    throw error(err::database_exists);
  // Page 0 (header) and page 1 (global usage map) come first; page 2 must be
  // the definition of MSysObjects.
  std::uint32_t header = st_.allocate();
  std::uint32_t global_map = st_.allocate();
  auto page0 = build_header_page(st_.fmt());
  st_.write_page(header, page0.data());
  (void)global_map;
  catalog_.create(now());
  flush();
}

double database_core::now() const {
  return fixed_time_ != 0 ? fixed_time_ : now_as_jet_date();
}

table_store& database_core::create_table(table_spec spec) {
  bytes props = encode_table_properties(fmt(), spec);
  const std::string name = spec.name;
  catalog_.check_table_name(name, now());
  auto t =
      std::make_unique<table_store>(st_, std::move(spec), static_cast<int>(tables_.size() + 1));
  const std::uint32_t mark = st_.page_count();
  try {
    t->create();
    catalog_.add_table(name, t->tdef_page(), now(), props);
  } catch (...) {
    // Nothing of the table was written: its pages go back.
    st_.rollback(mark);
    throw;
  }
  tables_.push_back(std::move(t));
  return *tables_.back();
}

table_store* database_core::find_table(const std::string& name) {
  for (auto& t : tables_)
    if (names_equal(t->spec().name, name))
      return t.get();
  return nullptr;
}

std::vector<std::string> database_core::table_names() const {
  std::vector<std::string> out;
  for (const auto& t : tables_)
    out.push_back(t->spec().name);
  return out;
}

void database_core::flush() {
  for (auto& t : tables_)
    t->finalize();
  catalog_.finalize();
  st_.flush();
}

}  // namespace jet::detail
