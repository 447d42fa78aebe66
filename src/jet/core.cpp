/*
 * Runs one Jet database file on top of its storage and catalog. One constructor makes a new file
 * (header page, global map page, then the catalog); the other detects the format of an existing
 * file, reads its catalog, and records each listed table with its definition or why that
 * definition failed to read. User tables are held in tables_ once created or first opened by
 * find_table. delete_table and relationships_of flush first, so that the fresh reader they use
 * sees every pending page. Writes reach the file through flush(), which finalizes each table, then
 * the catalog, then the storage.
 */
#include "jet/core.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "jet/error.h"
#include "jet/header.h"
#include "jet/props.h"

namespace jet::detail {

namespace {

// One row of MSysRelationships: one column pair of a relationship.
struct relationship_row {
  // The row pointer of this row in MSysRelationships, as given by the scan; delete_table deletes
  // rows by it.
  std::uint32_t pointer;
  std::string name, object, column, referenced, referenced_column;
  std::uint32_t grbit;
  // The icolumn value: the pair's index within its relationship, used by relationships_of to order
  // the pairs.
  std::int64_t position;
};

// The rows of MSysRelationships that name `table` as the referencing or the
// referenced object, in page order.
std::vector<relationship_row> relationship_rows_of(reader& r, std::uint32_t rels,
                                                   const std::string& table) {
  std::vector<relationship_row> out;
  // Columns are found by name. Without szRelationship, szObject or szReferencedObject nothing is
  // returned, and any other missing column reads as empty text or 0.
  const table_shape shape = r.table_definition(rels).shape;
  const int name = shape.find_column("szRelationship"), from = shape.find_column("szObject"),
            to = shape.find_column("szReferencedObject"), column = shape.find_column("szColumn"),
            referenced = shape.find_column("szReferencedColumn"),
            grbit = shape.find_column("grbit"), position = shape.find_column("icolumn");
  if (name < 0 || from < 0 || to < 0)
    return out;
  r.scan(rels, [&](std::uint32_t p, const std::vector<owned_value>& v) {
    auto text = [&](int c) {
      return c < 0 ? std::string() : std::string(v[static_cast<std::size_t>(c)].get().as_bytes());
    };
    auto number = [&](int c) -> std::int64_t {
      return c < 0 ? 0 : v[static_cast<std::size_t>(c)].get().as_int();
    };
    // A row matches when either side names the table without regard to case, so a relationship of
    // a table with itself is returned once per row.
    if (!names_equal(text(from), table) && !names_equal(text(to), table))
      return;
    out.push_back({p, text(name), text(from), text(column), text(to), text(referenced),
                   static_cast<std::uint32_t>(number(grbit)), number(position)});
  });
  return out;
}

}  // namespace

double now_as_jet_date() {
  // Local time at one-second resolution; the _r and _s variants fill a tm of their own instead of
  // a shared one.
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
  // Only an empty store is accepted, so page numbers start at 0 and the catalog's first page comes
  // out as 2.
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
  // The new catalog is written at once, without a durable flush.
  flush(false);
}

namespace {

file_format detect_format(page_store& store, const std::string& name) {
  // Fewer than three pages cannot hold the header, the global map and MSysObjects' definition.
  if (store.page_count() < 3)
    throw error(err::unrecognized_format, name, "the file is too short for a Jet database");
  std::vector<std::uint8_t> p0(store.page_size());
  store.read(0, p0.data());
  header_info h;
  try {
    h = parse_header(p0);
  } catch (const error& e) {
    // A header error is raised again with the file's name, keeping its number and detail.
    throw error(e.number(), name, e.detail());
  }
  // The header's format must agree with the page size the store was opened with; a mismatch is
  // refused rather than misread.
  if (format_of(h.format).page_size != store.page_size())
    throw error(err::unrecognized_format, name, "the pages are not the size the header gives");
  if (h.encryption_key != 0)
    throw error(err::not_supported, {}, "encrypted databases cannot be opened");
  return h.format;
}

// Throws before detect_format dereferences a null store, since the delegating constructor calls it
// while building its arguments.
page_store* checked(const std::unique_ptr<page_store>& store) {
  if (!store)
    throw error(err::invalid_argument);
  return store.get();
}

}  // namespace

bool database_core::existing_table::system() const {
  // A table counts as system when either flag bit 0x80000002 is set or its name starts with "MSys"
  // in any case; delete_table applies the same test.
  return (entry.flags & 0x80000002u) != 0 ||
         (entry.name.size() >= 4 && names_equal(std::string_view(entry.name).substr(0, 4), "MSys"));
}

database_core::database_core(open_tag, std::unique_ptr<page_store> store, const std::string& name,
                             bool read_only, std::uint64_t max_file_size, double fixed_time,
                             bool jet3_node_flag)
    : database_core(open_tag{}, detect_format(*checked(store), name), std::move(store), name,
                    read_only, max_file_size, fixed_time, jet3_node_flag) {}

// The store comes by rvalue reference, so the delegating constructor's std::move does not empty it
// before detect_format reads it. It moves only when st_ is built.
database_core::database_core(open_tag, file_format format, std::unique_ptr<page_store>&& store,
                             const std::string& name, bool read_only, std::uint64_t max_file_size,
                             double fixed_time, bool jet3_node_flag)
    : fixed_time_(fixed_time),
      st_(storage::existing_tag{}, std::move(store), format, max_file_size),
      catalog_(st_),
      name_(name),
      read_only_(read_only),
      opened_(true) {
  st_.jet3_node_flag = jet3_node_flag;
  auto r = fresh_reader();
  // A Jet 3 file whose text is not in code page 1252 can be opened only read-only.
  if (!fmt().jet4() && r->header().code_page != 1252 && !read_only)
    throw error(err::not_supported, {},
                "the database keeps its text in code page " +
                    std::to_string(r->header().code_page) +
                    "; this engine changes databases in code page 1252 only (open it read-only)");
  catalog_.open(*r);
  for (const auto& e : catalog_.entries()) {
    if (e.parent != static_cast<std::int32_t>(k_tables_id))
      continue;
    // Only local and linked tables are kept; other kinds of objects under Tables are passed over.
    const int type = e.type & 0x7F;
    if (type != k_type_table && type != k_type_linked && type != k_type_linked_odbc)
      continue;
    existing_table t;
    t.entry = e;
    if (type == k_type_table) {
      try {
        t.definition = r->table_definition(static_cast<std::uint32_t>(e.id) & 0x00FFFFFF);
        // The catalog's name replaces the one in the definition, so lookups match the listed name.
        t.definition->shape.name = e.name;
      } catch (const error& x) {
        // A damaged definition does not stop the open: the reason is kept, and find_table refuses
        // that table only when it is asked for.
        t.damage = x.detail().empty() ? x.description() : x.detail();
      }
    }
    existing_.push_back(std::move(t));
  }
}

std::unique_ptr<reader> database_core::fresh_reader() {
  // Each reader sees the storage as it stands when made, so pages not yet flushed may be missing
  // from it.
  return std::make_unique<reader>(std::make_unique<page_store_view>(st_.store()), name_);
}

void database_core::check_writable() const {
  if (read_only_)
    throw error(err::read_only);
}

double database_core::now() const {
  // A fixed time of 0 means use the clock; any other value dates every row the same, whatever the
  // time.
  return fixed_time_ != 0 ? fixed_time_ : now_as_jet_date();
}

table_store& database_core::create_table(table_shape shape) {
  check_writable();
  // Only an opened database needs attach(); a new one built its catalog tables in the constructor.
  if (opened_)
    catalog_.attach(*fresh_reader());
  // The properties and the name are taken before the shape is moved into the table_store.
  bytes props = encode_table_properties(fmt(), shape);
  const std::string name = shape.name;
  // A clashing name is refused before any page is allocated.
  catalog_.check_table_name(name, now());
  // Every attempt takes a new map group, even one that fails.
  auto t = std::make_unique<table_store>(st_, std::move(shape), ++map_groups_);
  // Pages allocated from here on belong to this table, so rolling back to this mark removes them
  // if create or add_table throws.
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
  // Tables already open come first, then listed local tables, which are opened once and kept in
  // tables_. Linked tables are never returned. The result is nullptr when no table matches.
  for (auto& t : tables_)
    if (names_equal(t->shape().name, name))
      return t.get();
  for (const auto& e : existing_) {
    if (!e.local() || !names_equal(e.entry.name, name))
      continue;
    if (!e.definition)
      throw error(err::cannot_open_database, name_,
                  "the definition of table '" + e.entry.name + "' is damaged: " + e.damage);
    auto r = fresh_reader();
    tables_.push_back(table_store::open_existing(
        st_, *r, static_cast<std::uint32_t>(e.entry.id) & 0x00FFFFFF, e.entry.name));
    return tables_.back().get();
  }
  return nullptr;
}

table_store* database_core::attached_table(const std::string& name) {
  // Unlike find_table, this never opens a table from the file.
  for (auto& t : tables_)
    if (names_equal(t->shape().name, name))
      return t.get();
  return nullptr;
}

void database_core::delete_table(const std::string& name) {
  check_writable();
  // Flushing first lets the reader below see every table and catalog row written so far.
  flush(false);
  auto r = fresh_reader();
  catalog_.attach(*r);
  const auto entries = r->catalog();
  const catalog_entry* target = nullptr;
  // When several entries match, the last one in catalog order is taken.
  for (const auto& e : entries) {
    const int type = e.type & 0x7F;
    if (e.parent == static_cast<std::int32_t>(k_tables_id) && names_equal(e.name, name) &&
        (type == k_type_table || type == k_type_linked || type == k_type_linked_odbc))
      target = &e;
  }
  if (!target)
    throw error(err::item_not_found);
  if ((target->flags & 0x80000002u) != 0 ||
      (target->name.size() >= 4 && names_equal(target->name.substr(0, 4), "MSys")))
    throw error(err::not_supported, {}, "'" + target->name + "' is a system table");
  const std::string table_name = target->name;
  const auto table_id = target->id;
  const std::uint32_t tdef = static_cast<std::uint32_t>(table_id) & 0x00FFFFFF;
  const bool local = (target->type & 0x7F) == k_type_table;

  // The table's own MSysObjects row always goes; the rows of its relationships are added below.
  std::vector<std::uint32_t> object_rows{target->pointer};
  std::vector<std::int32_t> object_ids{table_id};

  // Relationships the table takes part in: their rows, their catalog rows.
  std::vector<std::uint32_t> relationship_rows;
  if (table_store* rels = catalog_.relationships()) {
    std::vector<std::string> names;
    for (const relationship_row& row : relationship_rows_of(*r, rels->tdef_page(), table_name)) {
      relationship_rows.push_back(row.pointer);
      names.push_back(row.name);
    }
    // Every Relationships entry whose name matches any of the collected relationship names has its
    // row and id collected, so each one goes with its rights.
    for (const auto& e : entries)
      if (e.parent == static_cast<std::int32_t>(k_relationships_id))
        for (const auto& n : names)
          if (names_equal(e.name, n)) {
            object_rows.push_back(e.pointer);
            object_ids.push_back(e.id);
            break;
          }
  }

  if (local) {
    // Foreign keys of other tables that point at this one go, and so do the
    // references of third tables to the indexes renumbered by that. Every
    // table involved is read before anything changes: a table whose
    // definition is damaged may point at this one too, and the database is
    // then refused as damaged rather than left with a key into nothing.
    struct other_table {
      const catalog_entry* entry;
      std::uint32_t page;
      std::vector<logical_index_shape> logical;
      table_store* store = nullptr;
    };
    const auto points_at = [](const other_table& o, std::uint32_t page) {
      return std::any_of(o.logical.begin(), o.logical.end(), [page](const logical_index_shape& l) {
        return l.fk_role != 0 && l.fk_other_table == page;
      });
    };
    std::vector<other_table> others;
    for (const auto& e : entries) {
      if (e.parent != static_cast<std::int32_t>(k_tables_id) || (e.type & 0x7F) != k_type_table ||
          e.id == table_id)
        continue;
      const std::uint32_t page = static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
      // Every other local table's definition is read here. A damaged one throws before any change,
      // which is the refusal the comment above describes.
      others.push_back({&e, page, r->table_definition(page).shape.logical_indexes});
    }
    for (auto& o : others)
      if (points_at(o, tdef))
        for (auto& third : others)
          if (&third == &o || points_at(third, o.page))
            third.store = find_table(third.entry->name);
    for (auto& o : others) {
      if (!points_at(o, tdef) || !o.store)
        continue;
      // The logical indexes that point at the deleted table are removed, and the returned mapping
      // of old to new index numbers is passed to the third tables, so that their foreign keys into
      // this table stay correct.
      const auto mapping = o.store->remove_logical_indexes([tdef](const logical_index_shape& l) {
        return l.fk_role != 0 && l.fk_other_table == tdef;
      });
      for (auto& third : others)
        if (third.store && points_at(third, o.page))
          third.store->renumber_foreign_keys(o.page, mapping);
    }
    table_store* t = find_table(table_name);
    if (!t)
      throw error(err::cannot_open_database, name_, "table '" + table_name + "' is not listed");
    // Once its pages are released the table_store is dropped from tables_, and t must not be used
    // after that. A linked table has no pages, so only its catalog rows go.
    t->release_all_pages();
    tables_.erase(
        std::remove_if(tables_.begin(), tables_.end(), [t](const auto& p) { return p.get() == t; }),
        tables_.end());
  }

  // Access rights of the objects that go.
  std::vector<std::uint32_t> ace_rows;
  r->scan(catalog_.aces().tdef_page(), [&](std::uint32_t p, const std::vector<owned_value>& v) {
    // Position 0 is ObjectId, as attach() checked. An ACE goes when it names any object collected
    // above.
    const auto id = static_cast<std::int32_t>(v[0].get().as_int());
    if (std::find(object_ids.begin(), object_ids.end(), id) != object_ids.end())
      ace_rows.push_back(p);
  });
  catalog_.objects().delete_rows(object_rows);
  catalog_.aces().delete_rows(ace_rows);
  // Non-empty relationship_rows can only come from the branch that found catalog_.relationships(),
  // so the pointer is not null here.
  if (!relationship_rows.empty())
    catalog_.relationships()->delete_rows(relationship_rows);
  catalog_.forget_table(table_name);
  // existing_ is cleared by id, so a later find_table cannot reopen the deleted table.
  existing_.erase(std::remove_if(existing_.begin(), existing_.end(),
                                 [&](const existing_table& e) { return e.entry.id == table_id; }),
                  existing_.end());
  flush(false);
}

std::vector<database_core::relationship_def> database_core::relationships_of(
    const std::string& name) {
  std::vector<relationship_def> out;
  flush(false);
  auto r = fresh_reader();
  std::uint32_t rels = 0;
  // MSysRelationships is looked up in the freshly read catalog, not through catalog_, so this also
  // works before attach(); without it the result is empty.
  for (const auto& e : r->catalog())
    if (e.parent == static_cast<std::int32_t>(k_tables_id) && (e.type & 0x7F) == k_type_table &&
        names_equal(e.name, "MSysRelationships"))
      rels = static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
  if (rels == 0)
    return out;
  std::vector<relationship_row> rows = relationship_rows_of(*r, rels, name);
  // The stable sort orders pairs by icolumn and keeps page order among equal positions.
  // Relationships therefore appear in the page order of their position-0 rows.
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const relationship_row& a, const relationship_row& b) { return a.position < b.position; });
  for (const relationship_row& row : rows) {
    auto it = std::find_if(out.begin(), out.end(), [&](const relationship_def& d) {
      return names_equal(d.name, row.name);
    });
    // The first row of a relationship, grouped by name without case, sets its referenced table,
    // foreign table and attributes; each row adds a (referenced column, foreign column) pair. For
    // example, rows at positions 1 (A.y to B.q) and 0 (A.x to B.p) give fields (p, x), then (q,
    // y).
    if (it == out.end()) {
      relationship_def d;
      d.name = row.name;
      d.table = row.referenced;
      d.foreign_table = row.object;
      d.attributes = row.grbit;
      out.push_back(std::move(d));
      it = out.end() - 1;
    }
    it->fields.emplace_back(row.referenced_column, row.column);
  }
  return out;
}

std::vector<std::string> database_core::table_names() const {
  std::vector<std::string> out;
  // Only the tables this object created or has opened are listed, not every table in the file.
  for (const auto& t : tables_)
    out.push_back(t->shape().name);
  return out;
}

void database_core::flush(bool durable) {
  // A read-only database is never written, so flush does nothing.
  if (read_only_)
    return;
  // Tables are finalized before the catalog, and both before the storage flush, so that the pages
  // they finish are written in the same flush.
  for (auto& t : tables_)
    t->finalize();
  catalog_.finalize();
  st_.flush(durable);
}

}  // namespace jet::detail
