/*
 * Builds and keeps up a database's system catalog: the shape functions describe the four system
 * tables, create() lays out and fills a new catalog, and open() followed by attach() takes over an
 * existing one. Rows are written by filling the MSysObjects or MSysACEs staging record
 * (stage_object, add_ace) and appending it, while the check_ methods fill the same staging record
 * and only test it against the indexes. open() must come before attach(), because attach() finds
 * tables in the entries open() read. Either create() or attach() must have set objects_ before any
 * row is added or checked, and finalize() passes each open table's finalize on.
 */
#include "jet/catalog.h"

#include <algorithm>

#include "jet/error.h"
#include "jet/header.h"

namespace jet {

namespace {

constexpr std::uint8_t k_sys = 0x10;        // flag Jet sets on its system columns
constexpr std::uint8_t k_sys_owner = 0x30;  // ... and on the SID columns

// Size defaults to 0 and the system flags to k_sys; only the SID-holding columns pass k_sys_owner.
column_shape col(const char* name, data_type t, std::uint16_t size = 0, std::uint8_t sys = k_sys) {
  column_shape c;
  c.name = name;
  c.type = t;
  c.size = size;
  c.system_flags = sys;
  return c;
}

// Every catalog shape is marked as a system table, and columns_by_name is set exactly when the
// file is in Jet 4 format.
table_shape base(const format_info& fmt, const char* name) {
  table_shape t;
  t.name = name;
  t.system = true;
  t.columns_by_name = fmt.jet4();
  return t;
}

// Adds one real index and one logical index that points at it, so both lists grow in step. The
// logical number is its position in logical_indexes. For example, in MSysObjects "ParentIdName"
// gets number 0 on real index 0, and "Id" gets number 1 on real index 1. The column numbers are
// positions in t.columns.
void add_index(table_shape& t, std::vector<std::uint16_t> columns, std::uint8_t flags,
               const char* name, std::uint8_t kind) {
  real_index_shape r;
  for (auto c : columns)
    r.columns.push_back({c, true});
  r.flags = flags;
  t.real_indexes.push_back(r);
  logical_index_shape l;
  l.name = name;
  l.number = static_cast<std::uint32_t>(t.logical_indexes.size());
  l.real_index = static_cast<std::uint32_t>(t.real_indexes.size() - 1);
  l.kind = kind;
  t.logical_indexes.push_back(l);
}

}  // namespace

table_shape msys_objects_shape(const format_info& fmt) {
  // Binary columns are 510 bytes long in Jet 4 files and 255 bytes otherwise.
  const std::uint16_t bin = fmt.jet4() ? 510 : 255;
  table_shape t = base(fmt, "MSysObjects");
  t.columns = {col("Id", data_type::long_integer),
               col("ParentId", data_type::long_integer),
               col("Name", data_type::text, 255),
               col("Type", data_type::integer),
               col("DateCreate", data_type::date_time),
               col("DateUpdate", data_type::date_time),
               col("Owner", data_type::binary, bin, k_sys_owner),
               col("Flags", data_type::long_integer),
               col("Database", data_type::memo),
               col("Connect", data_type::memo),
               col("ForeignName", data_type::text, 255),
               col("RmtInfoShort", data_type::binary, bin),
               col("RmtInfoLong", data_type::long_binary),
               col("Lv", data_type::long_binary),
               col("LvProp", data_type::long_binary),
               col("LvModule", data_type::long_binary),
               col("LvExtra", data_type::long_binary)};
  layout_columns(fmt, t);
  // Columns 1 and 2 are ParentId and Name, and column 0 is Id, so reordering the column list above
  // changes what these indexes cover. The unique (ParentId, Name) index is what check_table_name
  // and check_relationship_name rely on.
  add_index(t, {1, 2}, idx_unique, "ParentIdName", logical_normal);
  add_index(t, {0}, idx_unique, "Id", logical_primary_key);
  return t;
}

table_shape msys_aces_shape(const format_info& fmt) {
  table_shape t = base(fmt, "MSysACEs");
  // The order ObjectId, SID, ACM, FInheritable is fixed: add_ace writes by position 0 to 3, and
  // attach() refuses an existing MSysACEs laid out differently.
  t.columns = {col("ObjectId", data_type::long_integer),
               col("SID", data_type::binary, fmt.jet4() ? 510 : 255, k_sys_owner),
               col("ACM", data_type::long_integer), col("FInheritable", data_type::boolean)};
  layout_columns(fmt, t);
  add_index(t, {0}, idx_required, "ObjectId", logical_normal);
  return t;
}

table_shape msys_queries_shape(const format_info& fmt) {
  table_shape t = base(fmt, "MSysQueries");
  t.columns = {col("ObjectId", data_type::long_integer),
               col("Attribute", data_type::byte),
               col("Order", data_type::binary, fmt.jet4() ? 510 : 255),
               col("Name1", data_type::text, 255),
               col("Name2", data_type::text, 255),
               col("Expression", data_type::memo),
               col("Flag", data_type::integer)};
  // LvExtra is added only in Jet 4 files and comes after Flag, so it does not shift the indexed
  // positions 0 to 2 (ObjectId, Attribute, Order).
  if (fmt.jet4())
    t.columns.push_back(col("LvExtra", data_type::long_integer));
  layout_columns(fmt, t);
  add_index(t, {0, 1, 2}, idx_unique, "ObjectIdAttribute", logical_primary_key);
  return t;
}

table_shape msys_relationships_shape(const format_info& fmt) {
  table_shape t = base(fmt, "MSysRelationships");
  t.columns = {col("szRelationship", data_type::text, 255),
               col("grbit", data_type::long_integer),
               col("ccolumn", data_type::long_integer),
               col("icolumn", data_type::long_integer),
               col("szObject", data_type::text, 255),
               col("szColumn", data_type::text, 255),
               col("szReferencedObject", data_type::text, 255),
               col("szReferencedColumn", data_type::text, 255)};
  layout_columns(fmt, t);
  // The three indexes cover positions 0, 4 and 6: szRelationship, szObject and szReferencedObject.
  add_index(t, {0}, idx_ignore_nulls, "szRelationship", logical_normal);
  add_index(t, {4}, idx_ignore_nulls, "szObject", logical_normal);
  add_index(t, {6}, idx_ignore_nulls, "szReferencedObject", logical_normal);
  return t;
}

// Outside Jet 4 both mask bytes stay 0, so each two-byte SID keeps the bytes given here; in Jet 4
// each byte is XORed with the new-file mask. The fields are filled in declaration order, giving
// engine, admin, users, group4. open() relies on admin being (3, 1) and users (2, 1) before
// masking.
sid_set builtin_sids(const format_info& fmt) {
  std::uint8_t m0 = 0, m1 = 0;
  if (fmt.jet4()) {
    m0 = jet4_new_file_set().sid_mask[0];
    m1 = jet4_new_file_set().sid_mask[1];
  }
  auto sid = [&](std::uint8_t a, std::uint8_t b) {
    return std::string{static_cast<char>(a ^ m0), static_cast<char>(b ^ m1)};
  };
  return sid_set{sid(2, 3), sid(3, 1), sid(2, 1), sid(2, 4)};
}

catalog::catalog(storage& st) : st_(st), sids_(builtin_sids(st.fmt())) {}

// Columns are looked up by name and hold -1 when absent. Id, ParentId, Name and Type must exist
// with the exact types given. The other columns may be missing, but a present one with another
// type is refused. stage_object skips any column left at -1.
void catalog::find_object_columns() {
  const auto& t = objects_->shape();
  cols_.id = t.find_column("Id");
  cols_.parent = t.find_column("ParentId");
  cols_.name = t.find_column("Name");
  cols_.type = t.find_column("Type");
  cols_.created = t.find_column("DateCreate");
  cols_.updated = t.find_column("DateUpdate");
  cols_.owner = t.find_column("Owner");
  cols_.flags = t.find_column("Flags");
  cols_.properties = t.find_column("LvProp");
  auto is = [&](int column, data_type type) {
    return column >= 0 && t.columns[static_cast<std::size_t>(column)].type == type;
  };
  auto maybe = [&](int column, data_type type) { return column < 0 || is(column, type); };
  if (!is(cols_.id, data_type::long_integer) || !is(cols_.parent, data_type::long_integer) ||
      !is(cols_.name, data_type::text) || !is(cols_.type, data_type::integer) ||
      !maybe(cols_.created, data_type::date_time) || !maybe(cols_.updated, data_type::date_time) ||
      !maybe(cols_.owner, data_type::binary) || !maybe(cols_.flags, data_type::long_integer) ||
      !maybe(cols_.properties, data_type::long_binary))
    throw error(err::cannot_open_database, {}, "MSysObjects lacks its columns");
}

void catalog::open(reader& r) {
  entries_ = r.catalog();
  for (const auto& e : entries_) {
    // Every entry under the Tables container is listed, whatever its type, including the system
    // tables.
    if (e.parent == static_cast<std::int32_t>(k_tables_id))
      tables_.push_back(e.name);
    // New objects belong to the owner of MSysDb, and the group that Access
    // grants rights on a new table carries the same mask (Jet 4).
    if (e.id == static_cast<std::int32_t>(k_msysdb_id) && !e.owner.empty()) {
      sids_.admin = e.owner;
      if (e.owner.size() == 2) {
        // XORing the stored admin SID with admin's unmasked bytes (3, 1) recovers the file's mask,
        // which is then applied to users' unmasked bytes (2, 1). For example, an owner of 0x13
        // 0x21 gives masks 0x10 and 0x20, so users becomes 0x12 0x21.
        const auto m0 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.owner[0]) ^ 0x03);
        const auto m1 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e.owner[1]) ^ 0x01);
        sids_.users = std::string{static_cast<char>(0x02 ^ m0), static_cast<char>(0x01 ^ m1)};
      } else {
        // With an owner that is not two bytes, no users SID can be derived. add_table and
        // add_relationship then grant no rights to users, and sids_.users keeps its built-in
        // value.
        has_users_sid_ = false;
      }
    }
  }
}

void catalog::attach(reader& r) {
  // Runs once: after a successful attach() every later call returns at once.
  if (objects_)
    return;
  // Looks only at the entries open() read. It returns the low 24 bits of a table's Id, which is
  // its definition page, or 0 when no table of that name exists.
  auto find = [&](const char* name) -> std::uint32_t {
    for (const auto& e : entries_)
      if (e.parent == static_cast<std::int32_t>(k_tables_id) && (e.type & 0x7F) == k_type_table &&
          names_equal(e.name, name))
        return static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
    return 0;
  };
  // All three open, or none.
  auto objects = table_store::open_existing(st_, r, 2, "MSysObjects");
  // MSysObjects is opened at its fixed page 2, MSysACEs is required, and MSysRelationships (below)
  // is optional.
  const std::uint32_t aces_page = find("MSysACEs");
  if (!aces_page)
    throw error(err::cannot_open_database, {}, "the database has no MSysACEs table");
  auto aces = table_store::open_existing(st_, r, aces_page, "MSysACEs");
  const auto& a = aces->shape();
  auto is = [&](int column, data_type t) {
    return column >= 0 && a.columns[static_cast<std::size_t>(column)].type == t;
  };
  // Exact positions are required, not just the names, because add_ace and delete_table's scan
  // address MSysACEs by position.
  if (a.find_column("ObjectId") != 0 || a.find_column("SID") != 1 || a.find_column("ACM") != 2 ||
      a.find_column("FInheritable") != 3 || !is(0, data_type::long_integer) ||
      !is(1, data_type::binary) || !is(2, data_type::long_integer) || !is(3, data_type::boolean))
    throw error(err::cannot_open_database, {}, "MSysACEs lacks its columns");
  // When the database has no MSysRelationships, this stays null and add_relationship later refuses
  // with not_supported.
  std::unique_ptr<table_store> relationships;
  if (const std::uint32_t rels = find("MSysRelationships"))
    relationships = table_store::open_existing(st_, r, rels, "MSysRelationships");
  // objects_ has to be set before find_object_columns, which reads its shape. If that check fails,
  // objects_ is reset, so the next attach() tries again and the other two tables are dropped with
  // their locals.
  objects_ = std::move(objects);
  try {
    find_object_columns();
  } catch (...) {
    objects_.reset();
    throw;
  }
  aces_ = std::move(aces);
  relationships_ = std::move(relationships);
}

void catalog::forget_table(const std::string& name) {
  // Removes every name equal to `name` under names_equal, not just the first one.
  tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                               [&](const std::string& t) { return names_equal(t, name); }),
                tables_.end());
}

void catalog::create(double now) {
  const auto& fmt = st_.fmt();
  // Jet's layout: the four definitions on pages 2..5, then the usage maps of
  // all four, then their index roots; data pages follow as rows arrive.
  objects_ = std::make_unique<table_store>(st_, msys_objects_shape(fmt), 0);
  aces_ = std::make_unique<table_store>(st_, msys_aces_shape(fmt), 0);
  queries_ = std::make_unique<table_store>(st_, msys_queries_shape(fmt), 0);
  relationships_ = std::make_unique<table_store>(st_, msys_relationships_shape(fmt), 0);
  find_object_columns();
  table_store* all[] = {objects_.get(), aces_.get(), queries_.get(), relationships_.get()};
  for (auto* t : all)
    t->allocate_definition();
  for (auto* t : all)
    t->allocate_maps();
  for (auto* t : all)
    t->allocate_index_roots();

  // Container rows come first, then MSysDb owned by admin, then one row per system table, whose Id
  // is its definition page.
  add_object(k_tables_id, k_root_id, "Tables", k_type_container, now, sids_.engine, k_system_object,
             nullptr);
  add_object(k_databases_id, k_root_id, "Databases", k_type_container, now, sids_.engine,
             k_system_object, nullptr);
  add_object(k_relationships_id, k_root_id, "Relationships", k_type_container, now, sids_.engine,
             k_system_object, nullptr);
  add_object(k_msysdb_id, k_databases_id, "MSysDb", k_type_database, now, sids_.admin,
             k_system_object, nullptr);
  for (auto* t : all)
    add_object(t->tdef_page(), k_tables_id, t->shape().name, k_type_table, now, sids_.engine,
               k_system_object, nullptr);

  // The access rights Jet grants on a new database.
  const std::uint32_t objs = objects_->tdef_page(), aces = aces_->tdef_page(),
                      queries = queries_->tdef_page(), rels = relationships_->tdef_page();
  // These rights are keyed by the definition pages allocated above and by the fixed container ids,
  // so they follow wherever the tables landed.
  add_ace(objs, sids_.admin, 0x00060000, false);
  add_ace(aces, sids_.admin, 0x00060000, false);
  add_ace(queries, sids_.admin, 0x00060000, false);
  add_ace(rels, sids_.admin, 0x000E0000, false);
  add_ace(k_tables_id, sids_.group4, 0x000F00FE, true);
  add_ace(k_tables_id, sids_.admin, 0x00060001, false);
  add_ace(k_relationships_id, sids_.group4, 0x000F00FE, true);
  add_ace(k_relationships_id, sids_.admin, 0x00060001, false);
  add_ace(k_databases_id, sids_.admin, 0x00060000, false);
  add_ace(k_msysdb_id, sids_.admin, 0x0006000E, false);
  add_ace(k_msysdb_id, sids_.users, 0x0000000E, false);
  add_ace(queries, sids_.users, 0x00000014, false);
  add_ace(rels, sids_.users, 0x00000014, false);
  add_ace(objs, sids_.users, 0x00000014, false);
  add_ace(k_tables_id, sids_.users, 0x000FFEFF, true);
  add_ace(k_relationships_id, sids_.users, 0x000FFFFF, true);
}

void catalog::add_object(std::uint32_t id, std::uint32_t parent, const std::string& name,
                         std::int16_t type, double now, const std::string& owner,
                         std::uint32_t flags, const bytes* properties) {
  // The staging record is reused by every write to MSysObjects, so the row must be appended before
  // anything else stages into it.
  stage_object(id, parent, name, type, now, owner, flags, properties);
  objects_->append(objects_->staging());
}

void catalog::check_table_name(const std::string& name, double now) {
  // Page 0 is never a table's definition, so the Id cannot collide.
  stage_object(0, k_tables_id, name, k_type_table, now, sids_.admin, 0, nullptr);
  try {
    objects_->check(objects_->staging());
  } catch (const error& e) {
    // Only a duplicate key becomes table_exists; any other failure from check() passes through
    // unchanged.
    if (e.number() == err::duplicate_key)
      throw error(err::table_exists, name);
    throw;
  }
}

void catalog::stage_object(std::uint32_t id, std::uint32_t parent, const std::string& name,
                           std::int16_t type, double now, const std::string& owner,
                           std::uint32_t flags, const bytes* properties) {
  record& r = objects_->staging();
  // Clearing first leaves every column that is not set below empty, including LvProp when there
  // are no properties.
  r.clear();
  auto set = [&](int column, const value& v) {
    if (column >= 0)
      r.set(static_cast<std::size_t>(column), v);
  };
  set(cols_.id, value::integer(static_cast<std::int32_t>(id)));
  set(cols_.parent, value::integer(static_cast<std::int32_t>(parent)));
  set(cols_.name, value::text(name));
  set(cols_.type, value::integer(type));
  set(cols_.created, value::date(now));
  set(cols_.updated, value::date(now));
  set(cols_.owner, value::binary(owner));
  set(cols_.flags, value::integer(static_cast<std::int32_t>(flags)));
  // A null or empty property blob leaves LvProp empty rather than storing a zero-length value.
  if (properties && !properties->empty())
    set(cols_.properties,
        value::binary(std::string_view(reinterpret_cast<const char*>(properties->data()),
                                       properties->size())));
}

void catalog::add_ace(std::uint32_t object, const std::string& sid, std::uint32_t acm,
                      bool inheritable) {
  record& r = aces_->staging();
  r.clear();
  // Written by position; attach() or msys_aces_shape guarantees the columns ObjectId, SID, ACM and
  // FInheritable in that order.
  r.set(0, value::integer(static_cast<std::int32_t>(object)));
  r.set(1, value::binary(sid));
  r.set(2, value::integer(static_cast<std::int32_t>(acm)));
  r.set(3, value::boolean(inheritable));
  aces_->append(r);
}

void catalog::add_table(const std::string& name, std::uint32_t tdef_page, double now,
                        const bytes& properties) {
  // The table's Id is its definition page and its flags are 0, which keeps it out of the system
  // tests that delete_table and existing_table apply.
  add_object(tdef_page, k_tables_id, name, k_type_table, now, sids_.admin, 0, &properties);
  // What Access grants on a table it creates, less the workgroup's own
  // Admins group (its long SID belongs to the machine that made the file).
  add_ace(tdef_page, sids_.admin, 0x000FFEFF, false);
  if (has_users_sid_)
    add_ace(tdef_page, sids_.users, 0x000FFEFF, false);
  // Listing the name here makes has_table see the new table at once.
  tables_.push_back(name);
}

bool catalog::has_table(const std::string& name) const {
  for (const auto& t : tables_)
    if (names_equal(t, name))
      return true;
  // The four system names always count, even for an existing database that lacks MSysQueries or
  // MSysRelationships.
  for (const char* s : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"})
    if (names_equal(s, name))
      return true;
  return false;
}

void catalog::check_relationship_name(const std::string& name, double now) {
  // The name is tested against the same unique (ParentId, Name) index, under the Relationships
  // container instead of Tables.
  stage_object(0, k_relationships_id, name, k_type_relationship, now, sids_.admin, 0, nullptr);
  try {
    objects_->check(objects_->staging());
  } catch (const error& e) {
    if (e.number() == err::duplicate_key)
      throw error(err::object_exists, name);
    throw;
  }
}

void catalog::add_relationship(const std::string& name, std::uint32_t grbit,
                               const std::string& table, const std::string& referenced,
                               const std::vector<std::pair<std::string, std::string>>& columns,
                               double now) {
  if (!relationships_)
    throw error(err::not_supported, {}, "the database has no MSysRelationships table");
  // The next id is looked for only on the first call, and only among the entries open() read; a
  // new database has none and starts at 0x80000000. For example, existing ids 0x80000001 and
  // 0x80000003 make the next id 0x80000004.
  if (next_object_id_ == 0) {
    // Objects that are not tables count up from 0x80000000.
    next_object_id_ = 0x80000000u;
    for (const auto& e : entries_) {
      const auto id = static_cast<std::uint32_t>(e.id);
      if (id >= 0x80000000u && id >= next_object_id_)
        next_object_id_ = id + 1;
    }
  }
  const std::uint32_t id = next_object_id_;
  add_object(id, k_relationships_id, name, k_type_relationship, now, sids_.admin, 0, nullptr);
  // The id is used up only after its MSysObjects row is appended; if add_object throws, the same
  // id is tried again next time.
  ++next_object_id_;
  // The rights Access gives a relationship it creates, less the
  // workgroup's own Admins group.
  add_ace(id, sids_.admin, 0x000F00FE, false);
  if (has_users_sid_)
    add_ace(id, sids_.users, 0x000FFFFF, false);
  const auto& shape = relationships_->shape();
  // Columns are found by name, and any that are missing are skipped by set below.
  const int c_name = shape.find_column("szRelationship"), c_grbit = shape.find_column("grbit"),
            c_count = shape.find_column("ccolumn"), c_pos = shape.find_column("icolumn"),
            c_table = shape.find_column("szObject"), c_column = shape.find_column("szColumn"),
            c_ref = shape.find_column("szReferencedObject"),
            c_ref_column = shape.find_column("szReferencedColumn");
  // One row per column pair, each carrying the pair count in ccolumn and its index in icolumn. An
  // empty `columns` still writes the MSysObjects row and the rights, but no MSysRelationships row.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    record& r = relationships_->staging();
    r.clear();
    auto set = [&](int column, const value& v) {
      if (column >= 0)
        r.set(static_cast<std::size_t>(column), v);
    };
    set(c_name, value::text(name));
    set(c_grbit, value::integer(static_cast<std::int32_t>(grbit)));
    set(c_count, value::integer(static_cast<std::int32_t>(columns.size())));
    set(c_pos, value::integer(static_cast<std::int32_t>(i)));
    set(c_table, value::text(table));
    set(c_column, value::text(columns[i].first));
    set(c_ref, value::text(referenced));
    set(c_ref_column, value::text(columns[i].second));
    relationships_->append(r);
  }
}

void catalog::finalize() {
  // Null tables are skipped: queries_ stays null after attach(), relationships_ may be null, and
  // none is set before create() or attach().
  for (auto* t : {objects_.get(), aces_.get(), queries_.get(), relationships_.get()})
    if (t)
      t->finalize();
}

}  // namespace jet
