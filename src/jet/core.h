// The engine's view of one open database: its pages, its catalog and the
// tables created in it. The DAO-shaped classes (jet/database.h) are a thin layer
// over this. Internal to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/core.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

  // An existing database in `store`; its format comes from its header.
  // Raises 3343 when the store does not hold a Jet 3 or Jet 4 database and
  // 3049 when its catalog does not read. `name` names it in errors.
  struct open_tag {};
  database_core(open_tag, std::unique_ptr<page_store> store, const std::string& name,
                bool read_only, std::uint64_t max_file_size, double fixed_time = 0,
                bool jet3_node_flag = true);

  const format_info& fmt() const { return st_.fmt(); }
  storage& pages() { return st_; }
  bool read_only() const { return read_only_; }
  // Raises 3027 when the database was opened read-only.
  void check_writable() const;

  // The tables an existing database had when it was opened (local, linked
  // and system), in catalog order; local tables with their definition, or
  // why it does not read.
  struct existing_table {
    catalog_entry entry;
    std::optional<decoded_tdef> definition;
    std::string damage;
    bool local() const { return (entry.type & 0x7F) == 1; }
    bool linked() const { return (entry.type & 0x7F) == 4 || (entry.type & 0x7F) == 6; }
    bool system() const;
  };
  const std::vector<existing_table>& existing_tables() const { return existing_; }

  bool has_table(const std::string& name) const { return catalog_.has_table(name); }
  // Creates a table from a laid-out definition; returns its store.
  table_store& create_table(table_shape shape);
  // A local table by name: one created here, or one of the file (opened
  // for reading and appending on first use). Nothing when there is none.
  table_store* find_table(const std::string& name);
  // A table already opened (or created) here, without opening one.
  table_store* attached_table(const std::string& name);
  std::vector<std::string> table_names() const;
  // Deletes a table (local or linked): its catalog row and access rights,
  // the relationships it takes part in (their rows, catalog rows and the
  // foreign-key indexes of the other tables), and every page it had, which
  // goes back to the free space. The caller makes sure no recordset uses it.
  void delete_table(const std::string& name);

  // A relationship between two tables: `table` is the referenced ("one")
  // side, `foreign_table` holds the foreign key; each pair of `fields` names
  // a column of `table` and the column of `foreign_table` that refers to it.
  struct relationship_def {
    std::string name;
    std::string table;
    std::string foreign_table;
    std::vector<std::pair<std::string, std::string>> fields;
    std::uint32_t attributes = 0;  // the grbit of MSysRelationships
    // An index of `foreign_table` made for this relationship: when it is a
    // plain index over exactly the key's columns, used by no other index,
    // it becomes the relationship's foreign-key index (hidden, as Access
    // keeps those) instead of staying beside it.
    std::string foreign_index;
  };
  // Creates a relationship as Access does: with referential integrity
  // (attribute 0x2 clear) it checks that the referenced columns have a
  // unique index (3173), that paired columns have the same types (3368) and
  // that every foreign key with no Null part has its row in the referenced
  // table (3201, found by walking the foreign-key index along the unique
  // one); then both tables get their foreign-key index (the referencing
  // table a real index over its columns unless one is there already). Then,
  // enforced or not, its MSysRelationships rows, its catalog row and its
  // access rights. Nothing is written when a check fails.
  void create_relationship(const relationship_def& def);
  // The relationships of the file that the table takes part in, on either
  // side (also those written before the database was opened), in the order
  // of their first row; each with its column pairs in their order. Nothing
  // for a file without MSysRelationships.
  std::vector<relationship_def> relationships_of(const std::string& name);

  // Writes everything pending and makes the file consistent on disk; without
  // `durable`, consistent for readers of the store, and on disk after the
  // next durable flush (the one that closes the database): the work of one
  // table need not wait for the disk.
  void flush(bool durable = true);
  // The time objects are dated with.
  double now() const;

 private:
  database_core(open_tag, file_format format, std::unique_ptr<page_store>&& store,
                const std::string& name, bool read_only, std::uint64_t max_file_size,
                double fixed_time, bool jet3_node_flag);
  std::unique_ptr<reader> fresh_reader();
  // True when some row of `child` has a foreign key (no Null part) that
  // real index `parent_index` of `parent` does not hold; real index
  // `child_index` covers the key, in the same column order.
  bool has_orphans(table_store& child, std::size_t child_index, table_store& parent,
                   std::size_t parent_index);

  double fixed_time_;
  storage st_;
  catalog catalog_;
  std::vector<std::unique_ptr<table_store>> tables_;
  std::vector<existing_table> existing_;
  std::string name_;
  bool read_only_ = false;
  bool opened_ = false;  // an existing database
  int map_groups_ = 0;   // tables keep their map rows on holder pages of their own
};

// Local time now, as a Jet date rounded to the second.
double now_as_jet_date();

}  // namespace jet::detail
