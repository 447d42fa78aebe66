// A DAO-shaped interface to the Jet engine: engine, database, table
// definitions with their fields and indexes, query definitions, recordsets
// and the Errors collection, with DAO's names and behaviour:
//
//   jet::engine eng(jet::file_format::jet4);          // DBEngine (DAO 3.6)
//   auto db = eng.create_database("shop.mdb");        // CreateDatabase
//   auto td = db->create_table_def("film");           // CreateTableDef
//   auto id = td->create_field("id", jet::data_type::long_integer);
//   id->set_attributes(jet::db_auto_incr_field);
//   td->fields().append(id);                          // Fields.Append
//   auto pk = td->create_index("PrimaryKey");         // CreateIndex
//   pk->fields().append(pk->create_field("id"));
//   pk->set_primary(true);
//   td->indexes().append(pk);
//   db->table_defs().append(td);                      // TableDefs.Append
//   auto rs = db->open_recordset("film", jet::db_open_dynaset, jet::db_append_only);
//   rs->add_new();                                    // AddNew
//   rs->set_collect("id", jet::value::integer(7));    // Collect
//   rs->update();                                     // Update
//   rs->close();
//
// An existing database (Jet 3 or Jet 4, told by its header) opens with
// engine::open_database; its TableDefs then lists every table it has, the
// system tables (dbSystemObject) and linked tables (dbAttachedTable,
// dbAttachedODBC) among them, each with its fields and indexes read from
// the file. Rows can be read and appended, tables created and deleted.
//
// Failures raise jet::error (Jet's number and text) and are also recorded in
// the engine's Errors collection, as DAO does. Objects are shared: a table
// definition stays usable after it has been appended. None of these classes
// is thread-safe; use a database from one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jet/error.h"
#include "jet/format.h"
#include "jet/page_store.h"
#include "jet/value.h"

namespace jet {

namespace detail {
class database_core;
struct error_list;
}  // namespace detail
class table_store;
class reader;

// DAO constants.
inline constexpr long db_fixed_field = 0x1;
inline constexpr long db_variable_field = 0x2;
inline constexpr long db_auto_incr_field = 0x10;
inline constexpr long db_updatable_field = 0x20;
inline constexpr long db_descending = 0x1;  // attribute of an index field
inline constexpr long db_system_object = 0x80000002;
inline constexpr long db_hidden_object = 0x1;
inline constexpr long db_attached_table = 0x40000000;
inline constexpr long db_attached_odbc = 0x20000000;
inline constexpr long db_hyperlink_field = 0x8000;
// Relation attributes (RelationAttributeEnum).
inline constexpr long db_relation_unique = 0x1;
inline constexpr long db_relation_dont_enforce = 0x2;
inline constexpr long db_relation_update_cascade = 0x100;
inline constexpr long db_relation_delete_cascade = 0x1000;
// Deleting a referenced row sets the foreign key to Null (Access 2000
// files only).
inline constexpr long db_relation_cascade_null = 0x2000;
inline constexpr long db_relation_left = 0x1000000;
inline constexpr long db_relation_right = 0x2000000;
inline constexpr int db_open_table = 1;
inline constexpr int db_open_dynaset = 2;
inline constexpr int db_open_snapshot = 4;
inline constexpr int db_read_only = 4;
inline constexpr int db_append_only = 8;
inline constexpr int db_update_regular = 1;
// The locale DAO passes for the General sort order and code page 1252.
inline constexpr std::string_view db_lang_general = ";LANGID=0x0409;CP=1252;COUNTRY=0";

struct error_item {
  int number;
  std::string description;
  std::string detail;  // what the engine adds to Jet's text (may be empty)
};

// The Errors collection: the errors of the most recent failure.
class errors {
 public:
  explicit errors(std::shared_ptr<detail::error_list> list) : list_(std::move(list)) {}
  std::size_t count() const;
  const error_item& item(std::size_t i) const;
  void clear();

 private:
  std::shared_ptr<detail::error_list> list_;
};

class table_def;
class index;

class field {
 public:
  const std::string& name() const { return name_; }
  void set_name(std::string_view n);
  data_type type() const { return type_; }
  void set_type(data_type t);
  // Text: characters; Binary: bytes; other types: their storage size.
  long size() const;
  void set_size(long s);
  long attributes() const { return attributes_; }
  void set_attributes(long a);
  bool required() const { return required_; }
  void set_required(bool r);
  bool allow_zero_length() const { return allow_zero_length_; }
  void set_allow_zero_length(bool a);
  // The default as an expression ("0", "\"text\"", "#2001-01-01#", "Now()").
  const std::string& default_value() const { return default_value_; }
  void set_default_value(std::string_view expression);
  int ordinal_position() const { return ordinal_; }
  // A field of a relation: the field of the foreign table that refers to
  // this one (of the relation's table).
  const std::string& foreign_name() const { return foreign_name_; }
  void set_foreign_name(std::string_view n);
  // Decimal (Access 2000 only): digits in all (1..28) and after the point
  // (0..precision). Other types ignore them.
  int precision() const { return precision_; }
  void set_precision(int p);
  int scale() const { return scale_; }
  void set_scale(int s);

 private:
  friend class table_def;
  friend class index;
  friend class fields;
  friend class database;
  friend class recordset;
  friend class relation;
  friend class relations;
  field(std::shared_ptr<detail::error_list> errors, std::string name, data_type type, long size);
  void check_editable() const;

  std::shared_ptr<detail::error_list> errors_;
  std::string name_;
  data_type type_;
  long size_;
  long attributes_ = 0;
  bool required_ = false;
  bool allow_zero_length_ = false;
  bool required_set_ = false;
  bool allow_zero_length_set_ = false;
  std::string default_value_;
  std::string foreign_name_;
  int ordinal_ = 0;
  int precision_ = 18;
  int scale_ = 0;
  bool frozen_ = false;  // part of an appended table
};

class fields {
 public:
  std::size_t count() const { return items_.size(); }
  field& item(std::size_t i) const;
  field& item(std::string_view name) const;  // 3265 when absent
  field* find(std::string_view name) const;
  void append(std::shared_ptr<field> f);

 private:
  friend class table_def;
  friend class index;
  friend class relation;
  friend class relations;
  friend class database;
  fields(std::shared_ptr<detail::error_list> errors, bool for_index)
      : errors_(std::move(errors)), for_index_(for_index) {}
  std::shared_ptr<detail::error_list> errors_;
  bool for_index_;
  bool frozen_ = false;
  std::vector<std::shared_ptr<field>> items_;
};

class index {
 public:
  const std::string& name() const { return name_; }
  void set_name(std::string_view n);
  bool primary() const { return primary_; }
  void set_primary(bool p);
  bool unique() const { return unique_ || primary_; }
  void set_unique(bool u);
  bool required() const { return required_ || primary_; }
  void set_required(bool r);
  bool ignore_nulls() const { return ignore_nulls_; }
  void set_ignore_nulls(bool i);
  // The index enforces a relationship (read from a file; Access names the
  // referenced table's side ".rB", ".rC", ...).
  bool foreign() const { return foreign_; }
  // The index's fields (IndexFields); a field with db_descending sorts
  // downwards.
  jet::fields& fields() { return fields_; }
  // CreateField on an index: the name of a field of the table.
  std::shared_ptr<field> create_field(std::string_view name, std::optional<data_type> type = {},
                                      long size = 0);

 private:
  friend class table_def;
  friend class indexes;
  friend class database;
  index(std::shared_ptr<detail::error_list> errors, std::string name);
  std::shared_ptr<detail::error_list> errors_;
  std::string name_;
  bool primary_ = false;
  bool unique_ = false;
  bool required_ = false;
  bool ignore_nulls_ = false;
  bool foreign_ = false;
  bool frozen_ = false;
  jet::fields fields_;
};

class indexes {
 public:
  std::size_t count() const { return items_.size(); }
  index& item(std::size_t i) const;
  index& item(std::string_view name) const;
  void append(std::shared_ptr<index> ix);

 private:
  friend class table_def;
  friend class database;
  friend class table_defs;
  explicit indexes(std::shared_ptr<detail::error_list> errors) : errors_(std::move(errors)) {}
  std::shared_ptr<detail::error_list> errors_;
  bool frozen_ = false;
  std::vector<std::shared_ptr<index>> items_;
};

class table_def {
 public:
  const std::string& name() const { return name_; }
  void set_name(std::string_view n);
  long attributes() const { return attributes_; }
  // Linked tables: where the data lives (";DATABASE=path" for an Access
  // file, the ODBC connection string otherwise) and the table's name there.
  const std::string& connect() const { return connect_; }
  const std::string& source_table_name() const { return source_table_; }
  jet::fields& fields() { return fields_; }
  jet::indexes& indexes() { return indexes_; }
  std::shared_ptr<field> create_field(std::string_view name, data_type type, long size = 0);
  std::shared_ptr<index> create_index(std::string_view name);
  // Rows in the table (0 before the definition is appended).
  long record_count() const;

 private:
  friend class table_defs;
  friend class database;
  table_def(std::shared_ptr<detail::error_list> errors, std::string name, long attributes);
  std::shared_ptr<detail::error_list> errors_;
  std::string name_;
  long attributes_;
  std::string connect_, source_table_;
  jet::fields fields_;
  jet::indexes indexes_;
  table_store* store_ = nullptr;  // set once appended (or, read from a file, once opened)
  bool in_file_ = false;          // read from an existing file
  long file_row_count_ = 0;       // its row count when the file was opened
};

class database;

// A relationship: `table` is the referenced ("one") side, `foreign_table`
// the table whose fields refer to it; each field names a field of `table`
// and, as its foreign_name, the field of `foreign_table` that refers to it.
class relation {
 public:
  const std::string& name() const { return name_; }
  void set_name(std::string_view n);
  const std::string& table() const { return table_; }
  void set_table(std::string_view t);
  const std::string& foreign_table() const { return foreign_table_; }
  void set_foreign_table(std::string_view t);
  long attributes() const { return attributes_; }
  void set_attributes(long a);
  jet::fields& fields() { return fields_; }
  std::shared_ptr<field> create_field(std::string_view name);
  // Not in DAO: an index of the foreign table made for this relation (a
  // plain index over exactly its fields, used by no other index), which
  // becomes the relation's hidden foreign-key index instead of staying
  // beside it.
  const std::string& foreign_index() const { return foreign_index_; }
  void set_foreign_index(std::string_view name);

 private:
  friend class database;
  friend class relations;
  relation(std::shared_ptr<detail::error_list> errors, std::string name, std::string table,
           std::string foreign_table, long attributes);
  void check_editable() const;
  std::shared_ptr<detail::error_list> errors_;
  std::string name_, table_, foreign_table_, foreign_index_;
  long attributes_;
  bool frozen_ = false;
  jet::fields fields_;
};

class relations {
 public:
  // The relations created through this database object.
  std::size_t count() const { return items_.size(); }
  relation& item(std::size_t i) const;
  relation& item(std::string_view name) const;
  // Creates the relationship in the file (see database::create_relation).
  void append(std::shared_ptr<relation> r);

 private:
  friend class database;
  explicit relations(database& db) : db_(db) {}
  database& db_;
  std::vector<std::shared_ptr<relation>> items_;
};

class table_defs {
 public:
  // A database created here lists the tables created in it; an existing
  // one every table it has, system and linked tables included (see
  // table_def::attributes()).
  std::size_t count() const { return items_.size(); }
  table_def& item(std::size_t i) const;
  table_def& item(std::string_view name) const;
  table_def* find(std::string_view name) const;
  // Creates the table in the file. Checks the names, the fields and the
  // indexes the way Jet does.
  void append(std::shared_ptr<table_def> td);
  // TableDefs.Delete: the table's rows, indexes, catalog entries, access
  // rights and relationships go (the other tables lose their foreign keys
  // to it); its pages return to the free space. 3265 when there is no such
  // table, 3211 while a recordset on it is open, 3251 for a system table.
  void remove(std::string_view name);

 private:
  friend class database;
  explicit table_defs(database& db) : db_(db) {}
  database& db_;
  std::vector<std::shared_ptr<table_def>> items_;
};

class recordset;

class query_def {
 public:
  const std::string& sql() const { return sql_; }
  // Opens the query's rows. Supported: "SELECT * FROM [table]".
  std::unique_ptr<recordset> open_recordset(int type = db_open_dynaset, int options = 0);

 private:
  friend class database;
  query_def(database& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  database& db_;
  std::string sql_;
};

class database {
 public:
  ~database();
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  const std::string& name() const { return name_; }
  file_format format() const;
  jet::table_defs& table_defs() { return table_defs_; }
  std::shared_ptr<table_def> create_table_def(std::string_view name = {}, long attributes = 0,
                                              std::string_view source_table = {},
                                              std::string_view connect = {});
  // CreateRelation. Relations.Append writes it: with referential integrity
  // (no db_relation_dont_enforce) Jet checks that the table has a unique
  // index over exactly the fields (3173), that paired fields have the same
  // type (3368) and that every foreign key without a Null part has its
  // record (3201), and adds the foreign-key indexes of both tables (Access
  // hides them); then the relation's rows in MSysRelationships and its
  // catalog entry. db_relation_cascade_null needs an Access 2000 file.
  std::shared_ptr<relation> create_relation(std::string_view name = {}, std::string_view table = {},
                                            std::string_view foreign_table = {},
                                            long attributes = 0);
  jet::relations& relations() { return relations_; }
  // Not in DAO: the relationships of the file that the table takes part in,
  // on either side, also those written before this object opened the file
  // (which relations() does not list): each with its tables, attributes and
  // fields (foreign_name() the referencing column), read-only. A table that
  // is deleted takes these with it.
  std::vector<std::shared_ptr<relation>> relations_of(std::string_view table);
  // A temporary query (not saved) when `name` is empty.
  std::unique_ptr<query_def> create_query_def(std::string_view name, std::string_view sql);
  // Opens a table by name; db_append_only gives a recordset that only adds.
  std::unique_ptr<recordset> open_recordset(std::string_view table, int type = db_open_dynaset,
                                            int options = 0);
  // Writes everything pending; the file is complete and consistent afterwards
  // (on disk too unless `durable` is false: then only for what reads it
  // here, until close or a durable flush).
  void flush(bool durable = true);
  // Flushes and closes; later calls on the database fail with 3420.
  void close();
  // Opened with read_only: nothing can change (3027).
  bool read_only() const;
  jet::errors errors() const;

 private:
  friend class engine;
  friend class table_defs;
  friend class relations;
  friend class recordset;
  friend class query_def;
  database(std::shared_ptr<detail::error_list> errors, std::string name,
           std::unique_ptr<detail::database_core> core);
  detail::database_core& core();
  void create_table(table_def& td);
  // Lists the tables of an existing database in table_defs().
  void load_table_defs();

  std::shared_ptr<detail::error_list> errors_;
  std::string name_;
  std::unique_ptr<detail::database_core> core_;
  jet::table_defs table_defs_;
  jet::relations relations_;
  std::vector<recordset*> open_;
};

class recordset {
  friend class table_defs;
  friend class relations;

 public:
  ~recordset();
  recordset(const recordset&) = delete;
  recordset& operator=(const recordset&) = delete;

  // Starts a new record; fields take their default values.
  void add_new();
  // Collect: sets a field of the new record, by name or by position.
  void set_collect(std::string_view field_name, const value& v);
  void set_collect(std::size_t ordinal, const value& v);
  // The same for a value whose text or bytes the caller keeps where they
  // are, unchanged, until the record is stored by update() or the next
  // add_new() starts another: a very long Memo or OLE value is written from
  // there rather than copied, so that it is in memory once.
  void set_collect_held(std::size_t ordinal, const value& v);
  // True when the last set_collect stored a text whose characters were not
  // all kept: an Access 95/97 database stores text in code page 1252, each
  // character it cannot hold converted as Windows converts it (its best fit,
  // else '?').
  bool last_text_replaced() const;
  // The field's value: in the new record while adding, else in the current
  // record.
  owned_value collect(std::string_view field_name) const;
  owned_value collect(std::size_t ordinal) const;
  // Stores the new record (Update with dbUpdateRegular).
  void update(int update_type = db_update_regular, bool force = false);
  void cancel_update();
  // Ends the recordset; the table's indexes are built and its pages written
  // when its last recordset closes.
  void close();

  std::size_t field_count() const;
  const std::string& field_name(std::size_t ordinal) const;
  std::optional<std::size_t> ordinal_of(std::string_view field_name) const;
  long record_count() const;
  // Navigation over the table's rows in the order they are stored. A new
  // recordset stands on the first row (EOF and BOF when there is none); an
  // append-only one is always at its end.
  bool eof() const;
  bool bof() const;
  void move_first();
  void move_next();
  void move_previous();

 private:
  friend class database;
  recordset(database& db, table_store& table, int options);
  // Inline: every value set passes here.
  void check_open() const {
    if (!db_ || !table_)
      throw error(err::object_closed);
  }
  // Opens the rows for reading (the table's pending pages are written first).
  void open_rows() const;
  // Loads the row at position_ (or sets EOF/BOF).
  void load_current() const;

  std::shared_ptr<detail::error_list> errors_;
  database* db_;
  table_store* table_;
  int options_;
  bool editing_ = false;
  std::unordered_map<std::string, std::size_t> by_name_;  // folded name -> ordinal
  // The column defaults AddNew applies, by ordinal: each evaluated and
  // converted once for its text (compared at every AddNew, in case the
  // field's default changed) and then copied as the record holds it, except
  // Now(), Date() and GenGUID(), evaluated at every AddNew: evaluating them
  // row after row is a large part of the time of tables with a few
  // defaults. Defined with the recordset's code (it holds a value staged
  // the way the engine stores it).
  struct cached_default;
  std::vector<cached_default> defaults_;

  // Reading: every live row's pointer, the position, the current row.
  mutable std::unique_ptr<reader> reader_;
  mutable std::vector<std::uint32_t> rows_;
  mutable bool rows_open_ = false;
  mutable std::ptrdiff_t position_ = 0;  // -1 = BOF, rows_.size() = EOF
  mutable std::vector<owned_value> current_;
};

// The rows of a table of the database file at `path` (a user or a system
// table), each with its values in the order of the table's columns, in the
// order they are stored: for reading back what was written without opening
// the database through an engine. Raises jet::error: 3024 when there is no
// such file, 3343 when it is not a Jet database, 3049 when it is damaged,
// 3078 when it has no such table.
std::vector<std::vector<owned_value>> read_table_rows(const std::filesystem::path& path,
                                                      const std::string& table);

class engine {
 public:
  // The format of the databases this engine creates: DAO 3.5 wrote Jet 3
  // (Access 95/97), DAO 3.6 Jet 4 (Access 2000).
  explicit engine(file_format format);
  file_format format() const { return format_; }

  // CreateDatabase: a new file, which must not exist (3204).
  std::unique_ptr<database> create_database(const std::filesystem::path& name,
                                            std::string_view locale = db_lang_general);
  // A new database in a page store of the caller's (tests, scratch work).
  std::unique_ptr<database> create_database(std::unique_ptr<page_store> store,
                                            std::string_view name = "(memory)");
  // OpenDatabase: an existing Jet 3 or Jet 4 file (its header says which,
  // whatever this engine creates). For writing the file is held
  // exclusively (`exclusive` is implied); `read_only` opens it for reading
  // only and lets other readers in. Errors: 3024 no such file, 3044 no such
  // folder, 3343 not a Jet database, 3049 damaged (cut short, a catalog
  // that does not read), 3051 cannot be opened (for writing: the file or
  // its folder is read-only), 3045 another process holds it.
  std::unique_ptr<database> open_database(const std::filesystem::path& name, bool exclusive = false,
                                          bool read_only = false, std::string_view connect = {});
  // An existing database in a page store of the caller's (pages of the
  // size its header gives).
  std::unique_ptr<database> open_database(std::unique_ptr<page_store> store,
                                          std::string_view name = "(memory)",
                                          bool read_only = false);
  // The format of an existing file, read from its header (byte 0x14);
  // nothing when the file is not a Jet 3 or Jet 4 database.
  static std::optional<file_format> file_format_of(const std::filesystem::path& name);

  jet::errors errors() const;
  // Lowers the size limit of new databases below the format's own (tests).
  void set_max_file_size(std::uint64_t bytes) { max_file_size_ = bytes; }
  // Dates the objects of new databases with this time instead of the clock
  // (a Jet date; 0 = the clock), so that equal input gives equal files.
  void set_fixed_time(double jet_date) { fixed_time_ = jet_date; }
  // Jet 3 index node pages as Access writes them (byte 21 = 0x01, the
  // default), or with 0x00 there: Jackcess misreads Access's form and then
  // misses rows it looks up through such pages, and cannot open a Jet 3
  // database whose catalog index has grown node pages.
  void set_jet3_access_node_pages(bool access_form) { jet3_node_flag_ = access_form; }
  // Bytes of index entries a table keeps in memory while rows are added
  // (32 MiB unless set); past it they go to sorted runs in an unnamed
  // temporary file (TMPDIR) and are merged when the index is written.
  void set_index_memory(std::size_t bytes) { index_memory_ = bytes; }

 private:
  file_format format_;
  std::uint64_t max_file_size_ = 0;
  double fixed_time_ = 0;
  bool jet3_node_flag_ = true;
  std::size_t index_memory_ = std::size_t{32} << 20;
  std::shared_ptr<detail::error_list> errors_;
};

}  // namespace jet
