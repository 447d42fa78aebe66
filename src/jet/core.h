// The engine's view of one open database: its pages, its catalog and the
// tables created in it. The DAO-shaped classes (jet/dao.h) are a thin layer
// over this. Internal to the engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/catalog.h"
#include "jet/page_store.h"
#include "jet/storage.h"
#include "jet/table_store.h"

namespace jet::detail {

class database_core {
 public:
  // A new, empty database in `store` (which must be empty). `fixed_time`,
  // when not 0, dates every object instead of the clock (reproducible files).
  database_core(std::unique_ptr<page_store> store, file_format format, std::uint64_t max_file_size,
                double fixed_time = 0, bool jet3_node_flag = true);

  const format_info& fmt() const { return st_.fmt(); }
  storage& pages() { return st_; }

  bool has_table(const std::string& name) const { return catalog_.has_table(name); }
  // Creates a table from a laid-out definition; returns its store.
  table_store& create_table(table_spec spec);
  table_store* find_table(const std::string& name);
  std::vector<std::string> table_names() const;

  // Writes everything pending and makes the file consistent on disk.
  void flush();

  // The time objects are dated with.
  double now() const;

 private:
  double fixed_time_;
  storage st_;
  catalog catalog_;
  std::vector<std::unique_ptr<table_store>> tables_;
};

// Local time now, as a Jet date rounded to the second.
double now_as_jet_date();

}  // namespace jet::detail
