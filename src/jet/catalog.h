// The system catalog of a database: MSysObjects (one row per object, the
// tables among them pointing at their definitions), MSysACEs (access rights),
// MSysQueries and MSysRelationships, laid out the way the Jet engine lays out
// a new file. Internal to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/catalog.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/msys_objects.h"
#include "jet/reader.h"
#include "jet/storage.h"
#include "jet/table_store.h"

namespace jet {

table_shape msys_objects_shape(const format_info& fmt);
table_shape msys_aces_shape(const format_info& fmt);
table_shape msys_queries_shape(const format_info& fmt);
table_shape msys_relationships_shape(const format_info& fmt);

// The built-in security ids as stored in a file of this format (Jet 4 masks
// them per database).
struct sid_set {
  std::string engine;  // owner of Jet's own objects
  std::string admin;   // owner of MSysDb and of the user's objects
  std::string users;   // group with rights on the containers
  std::string group4;  // second group with inheritable rights on the containers
};
sid_set builtin_sids(const format_info& fmt);

class catalog {
 public:
  explicit catalog(storage& st);

  // Allocates and fills the catalog of a new database; `now` dates its rows.
  void create(double now);
  // The catalog of an existing database, read through `r`: its objects are
  // listed; the system tables are opened for writing on first use
  // (attach()).
  void open(reader& r);
  const std::vector<catalog_entry>& entries() const { return entries_; }
  // Opens MSysObjects, MSysACEs and MSysRelationships of an existing
  // database for changes (once). Raises 3049 when they do not read.
  void attach(reader& r);
  table_store& objects() { return *objects_; }
  table_store& aces() { return *aces_; }
  table_store* relationships() { return relationships_.get(); }
  // Forgets a table's name (it was deleted).
  void forget_table(const std::string& name);
  // Adds a user table's row to MSysObjects (with its property blob) and its
  // access rights to MSysACEs.
  void add_table(const std::string& name, std::uint32_t tdef_page, double now,
                 const bytes& properties);
  // True when a table of that name exists (names compare without case).
  bool has_table(const std::string& name) const;
  // Refuses (3010) a table name that MSysObjects' unique index on
  // (ParentId, Name) already holds: Jet compares names by their sort keys,
  // so "Straße" and "STRASSE" are the same name.
  void check_table_name(const std::string& name, double now);
  // Refuses (3012) a relationship name that the Relationships container
  // already holds.
  void check_relationship_name(const std::string& name, double now);
  // Adds a relationship: its row in MSysObjects (under Relationships, with
  // the next id of the objects that are not tables), its access rights, and
  // one MSysRelationships row per column pair, in order. `columns` pairs a
  // column of `table` (the foreign key) with one of `referenced`.
  void add_relationship(const std::string& name, std::uint32_t grbit, const std::string& table,
                        const std::string& referenced,
                        const std::vector<std::pair<std::string, std::string>>& columns,
                        double now);
  void finalize();

 private:
  void stage_object(std::uint32_t id, std::uint32_t parent, const std::string& name,
                    std::int16_t type, double now, const std::string& owner, std::uint32_t flags,
                    const bytes* properties);
  void add_object(std::uint32_t id, std::uint32_t parent, const std::string& name,
                  std::int16_t type, double now, const std::string& owner, std::uint32_t flags,
                  const bytes* properties);
  void add_ace(std::uint32_t object, const std::string& sid, std::uint32_t acm, bool inheritable);

  // Positions of MSysObjects' columns in its definition (by name, as the
  // columns of an Access-made catalog may differ from ours).
  struct object_columns {
    int id = -1, parent = -1, name = -1, type = -1, created = -1, updated = -1, owner = -1,
        flags = -1, properties = -1;
  };
  void find_object_columns();

  storage& st_;
  sid_set sids_;
  std::unique_ptr<table_store> objects_, aces_, queries_, relationships_;
  std::vector<std::string> tables_;
  std::vector<catalog_entry> entries_;  // existing database: its objects as read
  object_columns cols_;
  bool has_users_sid_ = true;
  std::uint32_t next_object_id_ = 0;  // 0: not looked for yet
};

}  // namespace jet
