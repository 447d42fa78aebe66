/*
 * Implements the public object model over the engine core. An engine creates or opens databases; a
 * database holds table_defs, relations and its open recordsets; and every failed public call
 * records its error in one shared error list before the error travels on. Table and index
 * definitions are edited in memory, then checked and turned into a table_shape for
 * database_core::create_table, after which they freeze. Opening a file loads frozen table_defs
 * from the core's existing tables and their property blobs. Recordsets build new rows in the table
 * store's staging record, append them on update, and read rows back through a fresh reader after a
 * non-durable flush.
 */
#include "jet/database.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "jet/core.h"
#include "jet/props.h"
#include "jet/reader.h"
#include "jet/record.h"
#include "jet/row.h"
#include "jet/table_store.h"

namespace jet {

// A column default of a recordset (see recordset::defaults_).
struct recordset::cached_default {
  // The default expression this entry was built from. add_new compares it with the column's
  // current default and rebuilds the entry when the two differ.
  std::string text;
  // Set for Now(), Date() and GenGUID(). Such a default is evaluated on every add_new and never
  // cached.
  bool each_time = false;
  bool known = false;                  // evaluated (and not each_time)
  std::optional<staged_value> staged;  // what it stores; none: not applied
};

// Opens a reader straight on the file and returns every row of `table` as owned values. No
// database object or Errors collection takes part.
std::vector<std::vector<owned_value>> read_table_rows(const std::filesystem::path& path,
                                                      const std::string& table) {
  return reader::open(path)->rows(table);
}

namespace detail {

// Shared through errors_ptr by an engine, the databases it makes and all their objects, so one
// Errors collection shows the last failure of any of them.
struct error_list {
  std::vector<error_item> items;
  // assign(1, ...) replaces the whole list. After a failed call the list holds exactly the error
  // that call raised, not a history of errors.
  void set(const error& e) { items.assign(1, error_item{e.number(), e.description(), e.detail()}); }
};

}  // namespace detail

namespace {

using errors_ptr = std::shared_ptr<detail::error_list>;

// Runs `f`; a Jet error it raises is recorded in the Errors collection
// before it travels on, as DAO fills Errors on every failed call.
template <class F>
decltype(auto) guarded(const errors_ptr& errors, F&& f) {
  // decltype(auto) returns the lambda's result unchanged, so references such as field& pass
  // through without a copy. Only jet::error is caught; any other exception passes without being
  // recorded.
  try {
    return f();
  } catch (const error& e) {
    errors->set(e);
    // The bare throw rethrows the same object, so the caller still sees the original error number
    // and detail.
    throw;
  }
}

// The types a new field may take. create_field and create_table raise invalid_field_type for any
// other type. create_table also rejects Numeric in a file that is not Jet 4.
bool is_creatable_type(data_type t) {
  switch (t) {
    case data_type::boolean:
    case data_type::byte:
    case data_type::integer:
    case data_type::long_integer:
    case data_type::currency:
    case data_type::single:
    case data_type::double_:
    case data_type::date_time:
    case data_type::binary:
    case data_type::text:
    case data_type::long_binary:
    case data_type::memo:
    case data_type::numeric:  // Access 2000 only
      return true;
    default:
      return false;
  }
}

// The text without its leading and trailing blanks.
std::string_view trim_blanks(std::string_view e) {
  // Only the space character is stripped; tabs stay. For example, "  Now() " becomes "Now()".
  while (!e.empty() && e.front() == ' ')
    e.remove_prefix(1);
  while (!e.empty() && e.back() == ' ')
    e.remove_suffix(1);
  return e;
}

// Defaults whose value changes from one evaluation to the next.
bool default_is_volatile(std::string_view e) {
  e = trim_blanks(e);
  // Each character of the candidate is lowered, and the list is already in lower case. So "NOW()"
  // matches, but "Now ()" does not, because its inner space remains.
  for (std::string_view f : {"now()", "date()", "genguid()"})
    if (e.size() == f.size() && std::equal(e.begin(), e.end(), f.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return true;
  return false;
}

// A default expression Jet can apply without an expression service: a
// number, a quoted string, a #date#, True/False/Yes/No, Null, Now() and
// Date(). Anything else is kept as a property only.
// `exact`: a plain number (sign, digits, a fraction, no exponent) stays its
// text, for a Decimal field, which takes every one of its digits; as a Double
// it would lose those past the 15th or so.
std::optional<owned_value> evaluate_default(std::string_view e, bool exact) {
  // An expression that is empty after trimming has no value, so add_new applies nothing to that
  // column.
  e = trim_blanks(e);
  if (e.empty())
    return std::nullopt;
  // Example: "-12.50" gives digits "12.50", whole "12" and fraction "50", and is returned as the
  // text "-12.50". "1e5" fails all_digits and falls through to the number parse below. ".5" has an
  // empty whole part and also falls through.
  if (exact) {
    std::string_view digits = e;
    if (digits.front() == '-' || digits.front() == '+')
      digits.remove_prefix(1);
    // With no point, substr(0, npos) keeps the whole string and the fraction is empty. all_of is
    // true on an empty range, so "42" qualifies.
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    const auto all_digits = [](std::string_view s) {
      return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!whole.empty() && all_digits(whole) && all_digits(fraction))
      return owned_value(value::text(std::string(e)));
  }
  // The lowered copy is used only to match keywords. Quoted strings and #dates# below read the
  // original `e`, so their case is kept.
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (auto& c : out)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string l = lower(e);
  // Returns an empty owned_value rather than nullopt, so the caller still sets the column.
  if (l == "null")
    return owned_value();
  // On/Off are accepted beside True/Yes and False/No.
  if (l == "true" || l == "yes" || l == "on")
    return owned_value(value::boolean(true));
  if (l == "false" || l == "no" || l == "off")
    return owned_value(value::boolean(false));
  // Read at call time. default_is_volatile marks this expression, so add_new never caches the
  // date.
  if (l == "now()") {
    return owned_value(value::date(detail::now_as_jet_date()));
  }
  // A new id on each call. It is also listed as volatile, so each row gets its own.
  if (l == "genguid()")
    return owned_value(value::binary(new_replication_id()));
  // Casting through long long truncates toward zero, which drops the time-of-day fraction and
  // keeps the day.
  if (l == "date()") {
    double now = detail::now_as_jet_date();
    return owned_value(value::date(now >= 0 ? static_cast<double>(static_cast<long long>(now))
                                            : static_cast<double>(static_cast<long long>(now))));
  }
  // Either quote kind works if the string ends with the same kind. A doubled quote inside stands
  // for one quote; a lone inner quote makes the whole default invalid. For example, 'it''s' gives
  // it's, and 'a'b' gives nullopt.
  if (e.size() >= 2 && (e.front() == '"' || e.front() == '\'') && e.back() == e.front()) {
    char q = e.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < e.size(); ++i) {
      if (e[i] == q) {
        // `i + 2 < size` keeps the closing quote from pairing with an inner one. For 'a'' (size
        // 4), the quote at index 2 has i + 2 == 4, so the result is nullopt.
        if (i + 2 < e.size() && e[i + 1] == q) {
          out.push_back(q);
          ++i;
          continue;
        }
        return std::nullopt;
      }
      out.push_back(e[i]);
    }
    return owned_value(value::text(out));
  }
  // Text between # signs goes to parse_jet_date. A date that does not parse gives no value; it is
  // not kept as text.
  if (e.size() >= 2 && e.front() == '#' && e.back() == '#') {
    double d;
    if (parse_jet_date(e.substr(1, e.size() - 2), d))
      return owned_value(value::date(d));
    return std::nullopt;
  }
  // strtod must consume every character. Blanks have already been trimmed, so any leftover
  // character, such as "5x", rejects the default.
  char* end = nullptr;
  std::string s(e);
  double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() + s.size()) {
    // With no '.', 'e' or 'E' and within ±9e15, which is below 2^53 where every integer is exact
    // in a double, the value stays an integer. For example, "42" gives the integer 42, while "4.0"
    // and "1e3" give doubles.
    if (s.find_first_of(".eE") == std::string::npos && d >= -9e15 && d <= 9e15)
      return owned_value(value::integer(static_cast<std::int64_t>(d)));
    return owned_value(value::real(d));
  }
  return std::nullopt;
}

}  // namespace

// ---- errors --------------------------------------------------------------

std::size_t errors::count() const {
  // The shared list's size: 0 before any failure and after clear().
  return list_->items.size();
}
const error_item& errors::item(std::size_t i) const {
  // Not run through guarded, so a bad position raises item_not_found without replacing the
  // recorded error.
  if (i >= list_->items.size())
    throw error(err::item_not_found);
  return list_->items[i];
}
void errors::clear() {
  // Empties the list for every object that shares it, not only for this Errors wrapper.
  list_->items.clear();
}

// ---- field ---------------------------------------------------------------

field::field(errors_ptr errors, std::string name, data_type type, long size)
    : errors_(std::move(errors)), name_(std::move(name)), type_(type), size_(size) {}

// frozen_ is set once a field belongs to a created table, a table loaded from the file, an
// appended relation or a loaded index. After that, every setter below raises invalid_operation.
void field::check_editable() const {
  if (frozen_)
    throw error(err::invalid_operation);
}

void field::set_name(std::string_view n) {
  // Each setter runs through guarded, so a refusal also lands in Errors.
  guarded(errors_, [&] {
    check_editable();
    name_ = n;
  });
}
void field::set_type(data_type t) {
  guarded(errors_, [&] {
    check_editable();
    type_ = t;
  });
}
// Text and Binary report the stored size, which is 0 on a new field until create_table reads 0 as
// 255. Long-value types report 0. Other types report their fixed storage size, and Boolean one
// more than that.
long field::size() const {
  if (type_ == data_type::text || type_ == data_type::binary)
    return size_;
  return is_long_value_type(type_) ? 0 : fixed_storage_size(type_) + (type_ == data_type::boolean);
}
// Any value is accepted here. The 1–255 range for Text and Binary is checked only in create_table.
void field::set_size(long s) {
  guarded(errors_, [&] {
    check_editable();
    size_ = s;
  });
}
// Range checked only in create_table, and only for Numeric: precision 1–28.
void field::set_precision(int p) {
  guarded(errors_, [&] {
    check_editable();
    precision_ = p;
  });
}
// Checked in create_table against the precision: 0 up to the precision.
void field::set_scale(int s) {
  guarded(errors_, [&] {
    check_editable();
    scale_ = s;
  });
}
void field::set_attributes(long a) {
  guarded(errors_, [&] {
    check_editable();
    attributes_ = a;
  });
}
// required_set_ records that a value was chosen. create_table passes it on as has_required, and
// open_recordset then prefers it over the column's stored value.
void field::set_required(bool r) {
  guarded(errors_, [&] {
    check_editable();
    required_ = r;
    required_set_ = true;
  });
}
// As with Required: the _set_ flag makes this choice win over the stored column value.
void field::set_allow_zero_length(bool a) {
  guarded(errors_, [&] {
    check_editable();
    allow_zero_length_ = a;
    allow_zero_length_set_ = true;
  });
}
// Kept as text. It is evaluated only when recordset::add_new fills a new row.
void field::set_default_value(std::string_view e) {
  guarded(errors_, [&] {
    check_editable();
    default_value_ = e;
  });
}

// Used only by relations::append, which raises invalid_argument when it is empty.
void field::set_foreign_name(std::string_view n) {
  guarded(errors_, [&] {
    check_editable();
    foreign_name_ = n;
  });
}

// ---- fields --------------------------------------------------------------

field& fields::item(std::size_t i) const {
  // Returns a reference into the collection. The field stays alive while the collection's
  // shared_ptr holds it.
  return guarded(errors_, [&]() -> field& {
    if (i >= items_.size())
      throw error(err::item_not_found);
    return *items_[i];
  });
}

// The first field whose name matches under names_equal. Not guarded, so a miss returns null
// without touching Errors.
field* fields::find(std::string_view name) const {
  for (const auto& f : items_)
    if (names_equal(f->name(), name))
      return f.get();
  return nullptr;
}

field& fields::item(std::string_view name) const {
  return guarded(errors_, [&]() -> field& {
    field* f = find(name);
    if (!f)
      throw error(err::item_not_found);
    return *f;
  });
}

// Checks run in order: frozen collection, null, empty name, duplicate name. A duplicate raises
// duplicate_in_collection in an index or relation collection and field_defined_twice in a table's
// collection.
void fields::append(std::shared_ptr<field> f) {
  guarded(errors_, [&] {
    if (frozen_)
      throw error(err::invalid_operation);
    if (!f)
      throw error(err::invalid_operation);
    if (f->name().empty())
      throw error(err::invalid_name, f->name());
    if (find(f->name()))
      throw error(for_index_ ? err::duplicate_in_collection : err::field_defined_twice);
    // The ordinal is the field's position in the collection; the third field appended gets 2.
    f->ordinal_ = static_cast<int>(items_.size());
    items_.push_back(std::move(f));
  });
}

// ---- index ---------------------------------------------------------------

index::index(errors_ptr errors, std::string name)
    : errors_(errors), name_(std::move(name)), fields_(errors, true) {}

// Index setters follow the field pattern: refused with invalid_operation once the index is frozen.
void index::set_name(std::string_view n) {
  guarded(errors_, [&] {
    if (frozen_)
      throw error(err::invalid_operation);
    name_ = n;
  });
}
void index::set_primary(bool p) {
  guarded(errors_, [&] {
    if (frozen_)
      throw error(err::invalid_operation);
    primary_ = p;
  });
}
void index::set_unique(bool u) {
  guarded(errors_, [&] {
    if (frozen_)
      throw error(err::invalid_operation);
    unique_ = u;
  });
}
void index::set_required(bool r) {
  guarded(errors_, [&] {
    if (frozen_)
      throw error(err::invalid_operation);
    required_ = r;
  });
}
void index::set_ignore_nulls(bool i) {
  guarded(errors_, [&] {
    if (frozen_)
      throw error(err::invalid_operation);
    ignore_nulls_ = i;
  });
}

// With no type, long_integer is used. create_table ignores an index field's type: it looks the
// column up by name and takes the table's type.
std::shared_ptr<field> index::create_field(std::string_view name, std::optional<data_type> type,
                                           long size) {
  return std::shared_ptr<field>(
      new field(errors_, std::string(name), type.value_or(data_type::long_integer), size));
}

// Position lookup. A bad position raises item_not_found and records it.
index& indexes::item(std::size_t i) const {
  return guarded(errors_, [&]() -> index& {
    if (i >= items_.size())
      throw error(err::item_not_found);
    return *items_[i];
  });
}

// Linear search by names_equal. The first match wins.
index& indexes::item(std::string_view name) const {
  return guarded(errors_, [&]() -> index& {
    for (const auto& ix : items_)
      if (names_equal(ix->name(), name))
        return *ix;
    throw error(err::item_not_found);
  });
}

// An index needs at least one field. The name and the primary flag are checked against every index
// already there. A column repeated inside one index is caught later, in create_table.
void indexes::append(std::shared_ptr<index> ix) {
  guarded(errors_, [&] {
    if (frozen_ || !ix)
      throw error(err::invalid_operation);
    if (ix->fields().count() == 0)
      throw error(err::no_fields);
    for (const auto& o : items_) {
      if (names_equal(o->name(), ix->name()))
        throw error(err::index_exists);
      if (o->primary() && ix->primary())
        throw error(err::primary_key_exists);
    }
    items_.push_back(std::move(ix));
  });
}

// ---- table_def -----------------------------------------------------------

table_def::table_def(errors_ptr errors, std::string name, long attributes)
    : errors_(errors),
      name_(std::move(name)),
      attributes_(attributes),
      fields_(errors, false),
      indexes_(errors) {}

// Allowed only while store_ is unset. Once the table is created in the core, renaming raises
// not_supported.
void table_def::set_name(std::string_view n) {
  guarded(errors_, [&] {
    if (store_)
      throw error(err::not_supported);
    name_ = n;
  });
}

// The type is checked here, so an uncreatable type fails at once. The size waits until
// create_table.
std::shared_ptr<field> table_def::create_field(std::string_view name, data_type type, long size) {
  return guarded(errors_, [&] {
    if (!is_creatable_type(type))
      throw error(err::invalid_field_type);
    return std::shared_ptr<field>(new field(errors_, std::string(name), type, size));
  });
}

// Not guarded: the only thing it does is build the object.
std::shared_ptr<index> table_def::create_index(std::string_view name) {
  return std::shared_ptr<index>(new index(errors_, std::string(name)));
}

// With a store, the live row count, which includes rows appended here. For a file table not yet
// opened, the count read from its definition at load. Otherwise 0.
long table_def::record_count() const {
  if (store_)
    return static_cast<long>(store_->row_count());
  return in_file_ ? file_row_count_ : 0;
}

// ---- table_defs ----------------------------------------------------------

table_def& table_defs::item(std::size_t i) const {
  // Lookups go through the database's shared errors_.
  return guarded(db_.errors_, [&]() -> table_def& {
    if (i >= items_.size())
      throw error(err::item_not_found);
    return *items_[i];
  });
}

// First table_def whose name matches. Not guarded.
table_def* table_defs::find(std::string_view name) const {
  for (const auto& t : items_)
    if (names_equal(t->name(), name))
      return t.get();
  return nullptr;
}

table_def& table_defs::item(std::string_view name) const {
  return guarded(db_.errors_, [&]() -> table_def& {
    table_def* t = find(name);
    if (!t)
      throw error(err::item_not_found);
    return *t;
  });
}

// create_table runs before push_back, so a definition that fails validation leaves the collection
// unchanged and stays editable.
void table_defs::append(std::shared_ptr<table_def> td) {
  guarded(db_.errors_, [&] {
    if (!td || td->store_)
      throw error(err::invalid_operation);
    db_.create_table(*td);
    items_.push_back(std::move(td));
  });
}

// Steps in order: the table must exist, the database must be writable, system tables are refused,
// and any open recordset on the table blocks removal. Only then does the core delete the table.
void table_defs::remove(std::string_view name) {
  guarded(db_.errors_, [&] {
    table_def* td = find(name);
    if (!td)
      throw error(err::item_not_found);
    auto& core = db_.core();
    core.check_writable();
    // All bits of db_system_object must be set for the table to count as a system table.
    if ((td->attributes() & db_system_object) == db_system_object)
      throw error(err::not_supported, {}, "'" + td->name() + "' is a system table");
    // Tables are compared by the name in the recordset's store shape.
    for (const recordset* rs : db_.open_)
      if (rs->table_ && names_equal(rs->table_->shape().name, td->name()))
        throw error(err::table_in_use, td->name());
    core.delete_table(td->name());
    // store_ is cleared before the erase, so any other holder of this shared_ptr sees the table as
    // not created.
    td->store_ = nullptr;
    items_.erase(
        std::remove_if(items_.begin(), items_.end(), [td](const auto& p) { return p.get() == td; }),
        items_.end());
    // Tables that lost a foreign key to it show their indexes as they are.
    for (auto& other : items_) {
      // attached_table does not open a table. A file table not yet opened therefore keeps its
      // loaded index list, while one already opened is bound to its store here.
      table_store* s = other->store_;
      if (!s && other->in_file_)
        s = core.attached_table(other->name());
      if (!s)
        continue;
      other->store_ = s;
      // Drops each index whose name no longer appears among the store's logical indexes. Indexes
      // the core kept stay in their order.
      auto& ix = other->indexes_.items_;
      ix.erase(std::remove_if(ix.begin(), ix.end(),
                              [s](const auto& i) {
                                for (const auto& l : s->shape().logical_indexes)
                                  if (names_equal(l.name, i->name()))
                                    return false;
                                return true;
                              }),
               ix.end());
    }
  });
}

// ---- database ------------------------------------------------------------

database::database(errors_ptr errors, std::string name, std::unique_ptr<detail::database_core> core)
    : errors_(std::move(errors)),
      name_(std::move(name)),
      core_(std::move(core)),
      table_defs_(*this),
      relations_(*this) {}

// close() flushes durably. Any error it raises is already in Errors and is swallowed here.
database::~database() {
  try {
    close();
  } catch (...) {
    // Errors are recorded; a destructor has no one else to tell.
  }
}

// After close(), core_ is null, so every call that needs the core raises object_closed.
detail::database_core& database::core() {
  if (!core_)
    throw error(err::object_closed);
  return *core_;
}

// A closed database reports jet4 instead of failing.
file_format database::format() const {
  return core_ ? core_->fmt().format : file_format::jet4;
}

// Wraps the same shared list, so it also sees errors raised later.
jet::errors database::errors() const {
  return jet::errors(errors_);
}

// A closed database reports false.
bool database::read_only() const {
  return core_ && core_->read_only();
}

// Builds one frozen table_def per existing table, in catalog order, including linked, system and
// damaged ones. The low 7 bits of the catalog type give the linked-table attributes.
void database::load_table_defs() {
  auto& c = core();
  const auto& fmt = c.fmt();
  for (const auto& e : c.existing_tables()) {
    long attributes = 0;
    const int type = e.entry.type & 0x7F;
    if (e.system())
      attributes |= db_system_object;
    if (type == 6)
      attributes |= db_attached_table;
    if (type == 4)
      attributes |= db_attached_odbc;
    auto td = std::shared_ptr<table_def>(new table_def(errors_, e.entry.name, attributes));
    td->in_file_ = true;
    td->source_table_ = e.entry.foreign_name;
    td->connect_ = e.entry.connect;
    // With no connect string but a database name, a ";DATABASE=" connect string is made up, so the
    // open error for a linked table can still say where its rows are.
    if (td->connect_.empty() && !e.entry.database.empty())
      td->connect_ = ";DATABASE=" + e.entry.database;
    // Only tables whose definition reads get fields and indexes. The others are listed with empty,
    // frozen collections.
    if (e.definition) {
      const auto& shape = e.definition->shape;
      td->file_row_count_ = static_cast<long>(e.definition->state.row_count);
      std::vector<property_block> props;
      // A property blob that does not decode leaves every field with its defaults; loading goes
      // on.
      try {
        props =
            decode_properties(fmt, reinterpret_cast<const std::uint8_t*>(e.entry.properties.data()),
                              e.entry.properties.size());
      } catch (const error&) {
        // A property blob that does not read leaves the defaults.
      }
      for (const auto& col : shape.columns) {
        // Only Text and Binary keep a size; other types get 0, and size() computes their size.
        const long size =
            col.type == data_type::text || col.type == data_type::binary ? col.size : 0;
        auto f = std::shared_ptr<field>(new field(errors_, col.name, col.type, size));
        if (col.type == data_type::numeric) {
          f->precision_ = col.precision;
          f->scale_ = col.scale;
        }
        // Attributes come from the column layout: fixed or variable, auto-increment or updatable,
        // plus hyperlink.
        long a = (col.flags & col_fixed) ? db_fixed_field : db_variable_field;
        a |= col.auto_increment ? db_auto_incr_field : db_updatable_field;
        if (col.flags & col_hyperlink)
          a |= db_hyperlink_field;
        f->attributes_ = a;
        // Property blocks are matched to the column by object name. A block with an empty object
        // name is skipped. A boolean true or a nonzero integer both count as set, and only a text
        // DefaultValue is taken.
        for (const auto& b : props) {
          if (b.object.empty() || !names_equal(b.object, col.name))
            continue;
          for (const auto& p : b.properties) {
            if (names_equal(p.name, "Required")) {
              f->required_ = p.value.get().as_bool() || p.value.get().as_int() != 0;
              f->required_set_ = true;
            } else if (names_equal(p.name, "AllowZeroLength")) {
              f->allow_zero_length_ = p.value.get().as_bool() || p.value.get().as_int() != 0;
              f->allow_zero_length_set_ = true;
            } else if (names_equal(p.name, "DefaultValue") && p.value.kind() == value_kind::text) {
              f->default_value_ = std::string(p.value.get().as_bytes());
            }
          }
        }
        // Ordinals follow the order of shape.columns.
        f->ordinal_ = static_cast<int>(td->fields_.items_.size());
        f->frozen_ = true;
        td->fields_.items_.push_back(std::move(f));
      }
      // Sorting by number puts the logical indexes back in the order they were numbered. Several
      // logical indexes may point at the same real index and share its unique, required and
      // ignore-nulls flags.
      std::vector<const logical_index_shape*> logical;
      for (const auto& l : shape.logical_indexes)
        logical.push_back(&l);
      std::sort(logical.begin(), logical.end(),
                [](const auto* a, const auto* b) { return a->number < b->number; });
      for (const auto* l : logical) {
        const auto& real = shape.real_indexes[l->real_index];
        auto ix = std::shared_ptr<index>(new index(errors_, l->name));
        ix->primary_ = l->kind == logical_primary_key;
        ix->foreign_ = l->kind == logical_foreign_key;
        ix->unique_ = (real.flags & idx_unique) != 0;
        ix->required_ = (real.flags & idx_required) != 0;
        ix->ignore_nulls_ = (real.flags & idx_ignore_nulls) != 0;
        // Each column of the real index is found by column number in the table shape. A number
        // with no matching column adds no field.
        for (const auto& ic : real.columns) {
          for (const auto& col : shape.columns) {
            if (col.number != ic.column)
              continue;
            auto f = std::shared_ptr<field>(new field(errors_, col.name, col.type, 0));
            // Descending columns get db_descending; ascending ones get 0.
            f->attributes_ = ic.ascending ? 0 : db_descending;
            f->ordinal_ = static_cast<int>(ix->fields_.items_.size());
            f->frozen_ = true;
            ix->fields_.items_.push_back(std::move(f));
          }
        }
        ix->frozen_ = true;
        ix->fields_.frozen_ = true;
        td->indexes_.items_.push_back(std::move(ix));
      }
    }
    // Frozen even when no definition was read, so nothing can be appended to a file table's
    // collections.
    td->fields_.frozen_ = true;
    td->indexes_.frozen_ = true;
    table_defs_.items_.push_back(std::move(td));
  }
}

// core() is called only to raise object_closed on a closed database. The last two arguments are
// not used, and linked tables cannot be made here.
std::shared_ptr<table_def> database::create_table_def(std::string_view name, long attributes,
                                                      std::string_view, std::string_view) {
  return guarded(errors_, [&] {
    core();
    if (attributes & db_attached_table)
      throw error(err::not_supported);
    return std::shared_ptr<table_def>(new table_def(errors_, std::string(name), attributes));
  });
}

// Everything is validated and the shape is built before the core is called. A failure therefore
// creates no table and freezes nothing.
void database::create_table(table_def& td) {
  auto& c = core();
  const auto& fmt = c.fmt();
  check_object_name(fmt, td.name());
  if (c.has_table(td.name()) || table_defs_.find(td.name()))
    throw error(err::table_exists, td.name());
  auto& flds = td.fields().items_;
  if (flds.empty())
    throw error(err::no_fields);
  if (flds.size() > 255)
    throw error(err::too_many_fields);

  table_shape shape;
  shape.name = td.name();
  bool have_auto = false;
  for (const auto& f : flds) {
    check_object_name(fmt, f->name());
    if (!is_creatable_type(f->type()) || (f->type() == data_type::numeric && !fmt.jet4()))
      throw error(err::invalid_field_type);
    column_shape col;
    col.name = f->name();
    col.type = f->type();
    if (f->type() == data_type::text || f->type() == data_type::binary) {
      // A size of 0 means 255. Sizes outside 1–255 raise invalid_field_property; for example, 300
      // fails.
      long size = f->size_ == 0 ? 255 : f->size_;
      if (size < 1 || size > 255)
        throw error(err::invalid_field_property, f->name());
      col.size = static_cast<std::uint16_t>(size);
    }
    if (f->type() == data_type::numeric) {
      // Precision must be 1–28 and scale 0–precision. For example, precision 10 with scale 12
      // fails.
      if (f->precision_ < 1 || f->precision_ > 28 || f->scale_ < 0 || f->scale_ > f->precision_)
        throw error(err::invalid_field_property, f->name());
      col.precision = static_cast<std::uint8_t>(f->precision_);
      col.scale = static_cast<std::uint8_t>(f->scale_);
    }
    // At most one auto-increment field, and it must be a Long Integer. A second one, or any other
    // type, raises invalid_operation.
    if (f->attributes() & db_auto_incr_field) {
      if (f->type() != data_type::long_integer || have_auto)
        throw error(err::invalid_operation);
      col.auto_increment = true;
      have_auto = true;
    }
    col.required = f->required_;
    col.has_required = f->required_set_;
    col.allow_zero_length = f->allow_zero_length_;
    col.has_allow_zero_length = f->allow_zero_length_set_;
    col.default_value = f->default_value_;
    shape.columns.push_back(std::move(col));
  }
  // Runs once every column is in, before the indexes refer to columns by position.
  layout_columns(fmt, shape);

  auto& idxs = td.indexes().items_;
  // At most 32 indexes per table and at most 10 columns per index. Memo may be indexed only in Jet
  // 4; Long Binary never.
  if (idxs.size() > 32)
    throw error(err::too_many_indexes, td.name());
  bool have_primary = false;
  for (std::size_t n = 0; n < idxs.size(); ++n) {
    const auto& ix = *idxs[n];
    check_object_name(fmt, ix.name());
    if (ix.fields_.items_.empty())
      throw error(err::no_fields);
    if (ix.fields_.items_.size() > 10)
      throw error(err::too_many_fields);
    if (ix.primary()) {
      if (have_primary)
        throw error(err::primary_key_exists);
      have_primary = true;
    }
    real_index_shape real;
    for (const auto& f : ix.fields_.items_) {
      int col = shape.find_column(f->name());
      if (col < 0)
        throw error(err::item_not_found);
      data_type t = shape.columns[static_cast<std::size_t>(col)].type;
      if (t == data_type::long_binary || (t == data_type::memo && !fmt.jet4()))
        throw error(err::invalid_field_type);
      // A column named twice in one index raises field_defined_twice.
      for (const auto& done : real.columns)
        if (done.column == col)
          throw error(err::field_defined_twice);
      // Ascending unless the index field carries db_descending.
      real.columns.push_back({static_cast<std::uint16_t>(col), !(f->attributes() & db_descending)});
    }
    if (ix.unique())
      real.flags |= idx_unique;
    if (ix.ignore_nulls())
      real.flags |= idx_ignore_nulls;
    if (ix.required())
      real.flags |= idx_required;
    // Logical indexes with the same columns, orders and flags share one
    // real index (one B-tree).
    std::uint32_t real_no = static_cast<std::uint32_t>(shape.real_indexes.size());
    // A real index is pushed only when nothing matches, so at most one entry can match. For
    // example, two unique indexes on A ascending both map to real index 0, and only one B-tree is
    // built.
    for (std::size_t r = 0; r < shape.real_indexes.size(); ++r) {
      const auto& o = shape.real_indexes[r];
      if (o.flags == real.flags && o.columns.size() == real.columns.size() &&
          std::equal(o.columns.begin(), o.columns.end(), real.columns.begin(),
                     [](const index_column_shape& a, const index_column_shape& b) {
                       return a.column == b.column && a.ascending == b.ascending;
                     }))
        real_no = static_cast<std::uint32_t>(r);
    }
    if (real_no == shape.real_indexes.size())
      shape.real_indexes.push_back(real);
    logical_index_shape l;
    l.name = ix.name();
    // The logical number is the index's position in the collection. load_table_defs sorts by it to
    // rebuild the same order.
    l.number = static_cast<std::uint32_t>(n);
    l.real_index = real_no;
    // Only primary and normal kinds are made here; foreign-key kinds come from relationships.
    l.kind = ix.primary() ? logical_primary_key : logical_normal;
    shape.logical_indexes.push_back(std::move(l));
  }

  // store_ points at a table_store that the core owns. Freezing happens only after the core
  // accepted the shape.
  td.store_ = &c.create_table(std::move(shape));
  td.fields_.frozen_ = true;
  for (auto& f : flds)
    f->frozen_ = true;
  td.indexes_.frozen_ = true;
  for (auto& ix : idxs) {
    ix->frozen_ = true;
    ix->fields_.frozen_ = true;
  }
}

// ---- relations -----------------------------------------------------------

relation::relation(errors_ptr errors, std::string name, std::string table,
                   std::string foreign_table, long attributes)
    : errors_(errors),
      name_(std::move(name)),
      table_(std::move(table)),
      foreign_table_(std::move(foreign_table)),
      attributes_(attributes),
      fields_(errors, true) {}

// Relations freeze once appended or when read back from the file.
void relation::check_editable() const {
  if (frozen_)
    throw error(err::invalid_operation);
}

void relation::set_name(std::string_view n) {
  guarded(errors_, [&] {
    check_editable();
    name_ = n;
  });
}

void relation::set_table(std::string_view t) {
  guarded(errors_, [&] {
    check_editable();
    table_ = t;
  });
}

void relation::set_foreign_table(std::string_view t) {
  guarded(errors_, [&] {
    check_editable();
    foreign_table_ = t;
  });
}

void relation::set_attributes(long a) {
  guarded(errors_, [&] {
    check_editable();
    attributes_ = a;
  });
}

void relation::set_foreign_index(std::string_view name) {
  guarded(errors_, [&] {
    check_editable();
    foreign_index_ = name;
  });
}

// The long_integer type is a placeholder: relations::append reads only the field's name and
// foreign name.
std::shared_ptr<field> relation::create_field(std::string_view name) {
  return std::shared_ptr<field>(new field(errors_, std::string(name), data_type::long_integer, 0));
}

relation& relations::item(std::size_t i) const {
  return guarded(db_.errors_, [&]() -> relation& {
    if (i >= items_.size())
      throw error(err::item_not_found);
    return *items_[i];
  });
}

relation& relations::item(std::string_view name) const {
  return guarded(db_.errors_, [&]() -> relation& {
    for (const auto& r : items_)
      if (names_equal(r->name(), name))
        return *r;
    throw error(err::item_not_found);
  });
}

// Refused while either table has an open recordset. Every field needs a foreign name, and the
// pairs go to the core in field order.
void relations::append(std::shared_ptr<relation> r) {
  guarded(db_.errors_, [&] {
    if (!r || r->frozen_)
      throw error(err::invalid_operation);
    auto& core = db_.core();
    for (const recordset* rs : db_.open_)
      if (rs->table_ && (names_equal(rs->table_->shape().name, r->table()) ||
                         names_equal(rs->table_->shape().name, r->foreign_table())))
        throw error(err::table_in_use, rs->table_->shape().name);
    detail::database_core::relationship_def def;
    def.name = r->name();
    def.table = r->table();
    def.foreign_table = r->foreign_table();
    def.attributes = static_cast<std::uint32_t>(r->attributes());
    def.foreign_index = r->foreign_index();
    for (std::size_t i = 0; i < r->fields().count(); ++i) {
      const field& f = r->fields().item(i);
      // Raised before anything reaches the core, so nothing is written.
      if (f.foreign_name().empty())
        throw error(err::invalid_argument, {}, "field '" + f.name() + "' has no foreign name");
      def.fields.emplace_back(f.name(), f.foreign_name());
    }
    // create_relationship runs its checks before writing. Freezing comes after it returns, so a
    // failed append leaves the relation editable.
    core.create_relationship(def);
    r->frozen_ = true;
    r->fields_.frozen_ = true;
    for (auto& f : r->fields_.items_)
      f->frozen_ = true;
    items_.push_back(std::move(r));
  });
}

// core() only checks that the database is open. The relation is not validated until
// relations::append.
std::shared_ptr<relation> database::create_relation(std::string_view name, std::string_view table,
                                                    std::string_view foreign_table,
                                                    long attributes) {
  return guarded(errors_, [&] {
    core();
    return std::shared_ptr<relation>(new relation(errors_, std::string(name), std::string(table),
                                                  std::string(foreign_table), attributes));
  });
}

// Builds new frozen relation objects on every call. They are not added to the relations
// collection.
std::vector<std::shared_ptr<relation>> database::relations_of(std::string_view table) {
  return guarded(errors_, [&] {
    std::vector<std::shared_ptr<relation>> out;
    for (const auto& def : core().relationships_of(std::string(table))) {
      auto r = std::shared_ptr<relation>(new relation(
          errors_, def.name, def.table, def.foreign_table, static_cast<long>(def.attributes)));
      for (const auto& [column, foreign] : def.fields) {
        auto f = r->create_field(column);
        f->foreign_name_ = foreign;
        f->frozen_ = true;
        r->fields_.items_.push_back(std::move(f));
      }
      r->frozen_ = true;
      r->fields_.frozen_ = true;
      out.push_back(std::move(r));
    }
    return out;
  });
}

// Only unnamed query definitions are supported; a name raises not_supported.
std::unique_ptr<query_def> database::create_query_def(std::string_view name, std::string_view sql) {
  return guarded(errors_, [&] {
    core();
    if (!name.empty())
      throw error(err::not_supported);
    return std::unique_ptr<query_def>(new query_def(*this, std::string(sql)));
  });
}

// The type argument is not used. find_table may open a file table on first use. When no table is
// found, a linked table gets a not_supported error that names its source, and any other name gets
// input_not_found.
std::unique_ptr<recordset> database::open_recordset(std::string_view table, int, int options) {
  return guarded(errors_, [&] {
    auto& c = core();
    table_store* t = c.find_table(std::string(table));
    table_def* td = table_defs_.find(table);
    if (!t) {
      if (td && (td->attributes() & (db_attached_table | db_attached_odbc)))
        throw error(err::not_supported, {},
                    "'" + td->name() + "' is a linked table: its rows are in " +
                        (td->connect().empty() ? std::string("another database") : td->connect()));
      throw error(err::input_not_found, table);
    }
    // For a file table, the store is bound to its table_def, and each column gets the field's
    // chosen Required and AllowZeroLength, or else the stored ones, plus the field's default text.
    if (td && td->in_file_) {
      td->store_ = t;
      // Required, AllowZeroLength and the default of a table in the file are
      // properties of its fields; new records meet them as they meet those
      // of a table made here.
      const auto& cols = t->shape().columns;
      for (std::size_t i = 0; i < cols.size(); ++i)
        for (const auto& f : td->fields_.items_)
          if (names_equal(f->name(), cols[i].name))
            t->set_column_properties(
                i, f->required_set_ ? f->required_ : cols[i].required,
                f->allow_zero_length_set_ ? f->allow_zero_length_ : cols[i].allow_zero_length,
                f->default_value_);
    }
    // The recordset is registered in open_, so the database can refuse deletes and relations on
    // its table and can detach it on close. recordset::close removes it again.
    auto rs = std::unique_ptr<recordset>(new recordset(*this, *t, options));
    open_.push_back(rs.get());
    return rs;
  });
}

// Passes durability on to the core. A non-durable flush makes pages visible to readers of the
// store.
void database::flush(bool durable) {
  guarded(errors_, [&] { core().flush(durable); });
}

// Recordsets are detached first (db_ null, reader dropped), so their own close later touches
// nothing. core_ is released only after the durable flush returns.
void database::close() {
  if (!core_)
    return;
  guarded(errors_, [&] {
    for (auto* rs : open_) {
      rs->db_ = nullptr;
      rs->reader_.reset();
    }
    open_.clear();
    core_->flush();
    core_.reset();
  });
}

// Accepts only SELECT * FROM name, with an optional [bracketed] name and an optional trailing ';'.
// Keywords are case-insensitive and need no separating space, so "select*from [Order Details];"
// opens "Order Details". Anything else raises syntax_error_in_from.
std::unique_ptr<recordset> query_def::open_recordset(int type, int options) {
  return guarded(db_.errors_, [&] {
    // SELECT * FROM [name] | SELECT * FROM name
    std::string_view s = sql_;
    auto skip_ws = [&] {
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    };
    auto keyword = [&](std::string_view k) {
      skip_ws();
      if (s.size() < k.size())
        return false;
      for (std::size_t i = 0; i < k.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != k[i])
          return false;
      s.remove_prefix(k.size());
      return true;
    };
    if (!keyword("SELECT") || !keyword("*") || !keyword("FROM"))
      throw error(err::syntax_error_in_from);
    skip_ws();
    std::string name;
    if (!s.empty() && s.front() == '[') {
      auto end = s.find(']');
      if (end == std::string_view::npos)
        throw error(err::syntax_error_in_from);
      // The bracketed name is taken verbatim up to the first ']'.
      name = s.substr(1, end - 1);
      s.remove_prefix(end + 1);
    } else {
      while (!s.empty() && !std::isspace(static_cast<unsigned char>(s.front())) &&
             s.front() != ';') {
        name.push_back(s.front());
        s.remove_prefix(1);
      }
    }
    skip_ws();
    if (!s.empty() && s.front() == ';')
      s.remove_prefix(1);
    skip_ws();
    if (name.empty() || !s.empty())
      throw error(err::syntax_error_in_from);
    return db_.open_recordset(name, type, options);
  });
}

// ---- recordset -----------------------------------------------------------

recordset::recordset(database& db, table_store& table, int options)
    : errors_(db.errors_), db_(&db), table_(&table), options_(options) {
  // by_name_ maps folded column names to ordinals for the by-name overloads.
  const auto& cols = table.shape().columns;
  for (std::size_t i = 0; i < cols.size(); ++i)
    by_name_.emplace(fold_name(cols[i].name), i);
}

// The reader goes first; close() then runs, and any error it raises is swallowed.
recordset::~recordset() {
  reader_.reset();
  try {
    close();
  } catch (...) {
  }
}

// Refused for a read-only recordset or database. The table's staging record is cleared, then each
// column with a non-empty default (auto-increment columns excepted) gets its default.
void recordset::add_new() {
  guarded(errors_, [&] {
    check_open();
    if (options_ & db_read_only)
      throw error(err::not_supported);
    db_->core().check_writable();
    record& r = table_->staging();
    r.clear();
    const auto& cols = table_->shape().columns;
    if (defaults_.size() != cols.size())
      defaults_.assign(cols.size(), cached_default{});
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (cols[i].default_value.empty() || cols[i].auto_increment)
        continue;
      cached_default& d = defaults_[i];
      // The entry is rebuilt whenever the column's default text differs from the cached text, for
      // example after the default changed.
      if (d.text != cols[i].default_value) {
        d = cached_default{};
        d.text = cols[i].default_value;
        d.each_time = default_is_volatile(d.text);
      }
      // A cached, non-volatile default reuses the value the first row stored. If that first
      // evaluation did not store, staged is empty and nothing is applied.
      if (d.known) {
        // The value as the first row stored it, without converting again.
        if (d.staged) {
          try {
            r.set_staged(i, *d.staged);
          } catch (const error&) {
            // As set() above: not applied.
          }
        }
        continue;
      }
      // exact is true only for Numeric columns, so a Decimal default keeps all its digits as text.
      auto v = evaluate_default(cols[i].default_value, cols[i].type == data_type::numeric);
      bool stored = false;
      if (v) {
        try {
          r.set(i, v->get());
          stored = true;
        } catch (const error&) {
          // A default that does not suit the field is not applied.
        }
      }
      // Volatile defaults never become known. For example, Now() is evaluated for each row, while
      // "5" is evaluated once and its staged form is reused.
      if (!d.each_time) {
        d.known = true;
        if (stored)
          d.staged = r[i];
      }
    }
    // Stays true until update() or cancel_update().
    editing_ = true;
  });
}

// Not guarded: an unknown name returns nothing, and callers raise item_not_found themselves.
std::optional<std::size_t> recordset::ordinal_of(std::string_view name) const {
  auto it = by_name_.find(fold_name(name));
  if (it == by_name_.end())
    return std::nullopt;
  return it->second;
}

// Only between add_new and update. The staging record belongs to the table store, not to this
// recordset.
void recordset::set_collect(std::size_t ordinal, const value& v) {
  guarded(errors_, [&] {
    check_open();
    if (!editing_)
      throw error(err::update_without_add_new);
    if (ordinal >= table_->shape().columns.size())
      throw error(err::item_not_found);
    table_->staging().set(ordinal, v);
  });
}

// The same checks as set_collect; only the third argument passed to set differs.
void recordset::set_collect_held(std::size_t ordinal, const value& v) {
  guarded(errors_, [&] {
    check_open();
    if (!editing_)
      throw error(err::update_without_add_new);
    if (ordinal >= table_->shape().columns.size())
      throw error(err::item_not_found);
    table_->staging().set(ordinal, v, true);
  });
}

// Asks the table's staging record. Reports false once the recordset is closed.
bool recordset::last_text_replaced() const {
  return table_ != nullptr && table_->staging().text_replaced();
}

// The name lookup runs guarded on its own; the ordinal overload then repeats the open and range
// checks.
void recordset::set_collect(std::string_view name, const value& v) {
  auto o = guarded(errors_, [&] {
    check_open();
    auto o = ordinal_of(name);
    if (!o)
      throw error(err::item_not_found);
    return *o;
  });
  set_collect(o, v);
}

owned_value recordset::collect(std::string_view name) const {
  auto o = guarded(errors_, [&] {
    check_open();
    auto o = ordinal_of(name);
    if (!o)
      throw error(err::item_not_found);
    return *o;
  });
  return collect(o);
}

// While editing, returns the staged value, not the current row. Otherwise the rows are opened and
// the cached current_ value is returned.
owned_value recordset::collect(std::size_t ordinal) const {
  return guarded(errors_, [&] {
    check_open();
    if (ordinal >= table_->shape().columns.size())
      throw error(err::item_not_found);
    if (editing_)
      return table_->staging().get(ordinal);
    open_rows();
    if (position_ < 0 || position_ >= static_cast<std::ptrdiff_t>(rows_.size()))
      throw error(err::no_current_record);
    return current_[ordinal];
  });
}

// Lazy: rows are reread only after update() or move_first() clears rows_open_. An append-only
// recordset reads no rows, so it is always at EOF.
void recordset::open_rows() const {
  if (rows_open_)
    return;
  rows_.clear();
  current_.clear();
  if (!(options_ & db_append_only)) {
    // The table's pending pages and maps go to the store first; the rows are
    // then read back like those of any database.
    db_->core().flush(false);
    reader_ = std::make_unique<reader>(
        std::make_unique<page_store_view>(db_->core().pages().store()), db_->name());
    auto def = reader_->table_definition(table_->tdef_page());
    // Each row pointer packs the page above the low 8 bits and the row within the page in them.
    rows_ = reader_->row_pointers(table_->tdef_page(), def.state.owned_map);
  }
  rows_open_ = true;
  // The position is clamped to the row count, so a recordset past the end stays at EOF after a
  // reread.
  if (position_ > static_cast<std::ptrdiff_t>(rows_.size()))
    position_ = static_cast<std::ptrdiff_t>(rows_.size());
  load_current();
}

// Decodes the row at position_ into current_. Out of range leaves current_ empty. For example,
// pointer 0x00001203 is row 3 of page 0x12.
void recordset::load_current() const {
  current_.clear();
  if (position_ < 0 || position_ >= static_cast<std::ptrdiff_t>(rows_.size()))
    return;
  std::uint32_t pointer = rows_[static_cast<std::size_t>(position_)];
  const std::uint8_t* data;
  std::size_t size;
  reader_->row_bytes(pointer >> 8, pointer & 0xFF, data, size);
  std::vector<std::uint8_t> row(data, data + size);  // the reader's page buffer is reused below
  std::vector<stored_field> fields;
  const auto& shape = table_->shape();
  // decode_row splits the row into per-column pieces; decode_value then turns each piece into a
  // value.
  decode_row(reader_->fmt(), shape, row.data(), row.size(), fields);
  for (std::size_t i = 0; i < shape.columns.size(); ++i)
    current_.push_back(
        reader_->decode_value(shape.columns[i], fields[i].data, fields[i].size, fields[i].present));
}

// Both arguments are unused. If append throws, editing_ stays true, so the caller can change
// values and retry, or cancel.
void recordset::update(int, bool) {
  guarded(errors_, [&] {
    check_open();
    if (!editing_)
      throw error(err::update_without_add_new);
    table_->append(table_->staging());
    editing_ = false;
    rows_open_ = false;  // the new row is read from the next move on
  });
}

// Only leaves edit mode. The staged values remain until the next add_new clears them.
void recordset::cancel_update() {
  guarded(errors_, [&] {
    check_open();
    if (!editing_)
      throw error(err::update_without_add_new);
    editing_ = false;
  });
}

// A recordset already closed, or detached by database::close, only drops its table pointer.
// Otherwise it unregisters itself. If it was the last open recordset on that table and the
// database is still open, it flushes non-durably and releases the table's index entries.
void recordset::close() {
  if (!db_) {
    table_ = nullptr;
    return;
  }
  database* db = db_;
  db_ = nullptr;
  reader_.reset();
  editing_ = false;
  auto& open = db->open_;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  bool last = std::none_of(open.begin(), open.end(),
                           [this](const recordset* o) { return o->table_ == table_; });
  table_store* table = table_;
  table_ = nullptr;
  if (last && db->core_) {
    // The database is made durable once, when it is closed.
    db->flush(false);
    table->release_index_entries();
  }
}

// The column count of the table shape; no rows are read.
std::size_t recordset::field_count() const {
  check_open();
  return table_->shape().columns.size();
}

const std::string& recordset::field_name(std::size_t ordinal) const {
  check_open();
  // at() raises std::out_of_range for a bad ordinal, not a Jet error.
  return table_->shape().columns.at(ordinal).name;
}

// The store's row count, which includes rows appended through it, without reading any rows.
long recordset::record_count() const {
  check_open();
  return static_cast<long>(table_->row_count());
}

// True at or past the end. Always true for an empty or append-only recordset.
bool recordset::eof() const {
  return guarded(errors_, [&] {
    check_open();
    open_rows();
    return position_ >= static_cast<std::ptrdiff_t>(rows_.size());
  });
}

// True before the first row or when there are no rows.
bool recordset::bof() const {
  return guarded(errors_, [&] {
    check_open();
    open_rows();
    return position_ < 0 || rows_.empty();
  });
}

// Forces a reread, so rows appended since the last read are seen. An empty table raises
// no_current_record.
void recordset::move_first() {
  guarded(errors_, [&] {
    check_open();
    rows_open_ = false;
    open_rows();
    if (rows_.empty())
      throw error(err::no_current_record);
    position_ = 0;
    load_current();
  });
}

// May step from the last row onto EOF, but not beyond. With 3 rows, position 2 moves to 3 (EOF,
// empty current_), and a further move raises.
void recordset::move_next() {
  guarded(errors_, [&] {
    check_open();
    open_rows();
    if (position_ >= static_cast<std::ptrdiff_t>(rows_.size()))
      throw error(err::no_current_record);
    ++position_;
    load_current();
  });
}

// Position 0 steps to -1 (BOF), and a further move raises. From EOF at size it steps back to the
// last row.
void recordset::move_previous() {
  guarded(errors_, [&] {
    check_open();
    open_rows();
    if (position_ < 0 || rows_.empty())
      throw error(err::no_current_record);
    --position_;
    load_current();
  });
}

// ---- engine --------------------------------------------------------------

engine::engine(file_format format)
    : format_(format), errors_(std::make_shared<detail::error_list>()) {}

// Every database this engine makes shares this list.
jet::errors engine::errors() const {
  return jet::errors(errors_);
}

// A non-empty locale must contain the exact LANGID text searched for; any other raises
// not_supported. The store is created with the page size of the engine's format, and the engine's
// index memory setting is copied onto the storage.
std::unique_ptr<database> engine::create_database(const std::filesystem::path& name,
                                                  std::string_view locale) {
  return guarded(errors_, [&] {
    if (!locale.empty() && locale.find("LANGID=0x0409") == std::string_view::npos)
      throw error(err::not_supported);
    auto store = file_page_store::create(name, format_of(format_).page_size);
    auto core = std::make_unique<detail::database_core>(std::move(store), format_, max_file_size_,
                                                        fixed_time_, jet3_node_flag_);
    core->pages().index_memory = index_memory_;
    return std::unique_ptr<database>(new database(errors_, name.string(), std::move(core)));
  });
}

// A store supplied by the caller must exist and use the format's page size; otherwise
// invalid_argument is raised.
std::unique_ptr<database> engine::create_database(std::unique_ptr<page_store> store,
                                                  std::string_view name) {
  return guarded(errors_, [&] {
    if (!store || store->page_size() != format_of(format_).page_size)
      throw error(err::invalid_argument);
    auto core = std::make_unique<detail::database_core>(std::move(store), format_, max_file_size_,
                                                        fixed_time_, jet3_node_flag_);
    core->pages().index_memory = index_memory_;
    return std::unique_ptr<database>(new database(errors_, std::string(name), std::move(core)));
  });
}

// The second and last arguments are unused. Checks run in order: parent folder, existence, not a
// folder, header, whole pages. Only then is the core opened and the table_defs loaded.
std::unique_ptr<database> engine::open_database(const std::filesystem::path& name, bool,
                                                bool read_only, std::string_view) {
  return guarded(errors_, [&] {
    std::error_code ec;
    const auto parent = name.parent_path();
    // The error_code overloads do not throw. If a check fails, is_directory returns false, which
    // raises invalid_path.
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
      throw error(err::invalid_path, parent.string());
    if (!std::filesystem::exists(name, ec))
      throw error(err::file_not_found, name.string());
    if (std::filesystem::is_directory(name, ec))
      throw error(err::cannot_open, name.string(), "it is a folder");
    std::uint32_t page_size;
    {
      std::ifstream in(name, std::ios::binary);
      if (!in)
        throw error(err::cannot_open, name.string());
      char head[0x15];
      if (!in.read(head, sizeof head))
        throw error(err::unrecognized_format, name.string(), "the file is too short");
      // The byte at offset 0x14 chooses the page size before the store is opened: 0 takes the jet3
      // size, 1 the jet4 size, and any other value is rejected.
      if (head[0x14] != 0 && head[0x14] != 1)
        throw error(err::unrecognized_format, name.string(),
                    "version byte " + std::to_string(static_cast<unsigned char>(head[0x14])));
      page_size = format_of(head[0x14] == 0 ? file_format::jet3 : file_format::jet4).page_size;
    }
    auto store = file_page_store::open(name, page_size, !read_only);
    // A length that is not a whole number of pages stops the open before the core reads anything.
    if (!store->whole_pages())
      throw error(err::cannot_open_database, name.string(),
                  "the file's length is not a whole number of pages: it was cut short");
    auto core = std::make_unique<detail::database_core>(
        detail::database_core::open_tag{}, std::move(store), name.string(), read_only,
        max_file_size_, fixed_time_, jet3_node_flag_);
    core->pages().index_memory = index_memory_;
    auto db = std::unique_ptr<database>(new database(errors_, name.string(), std::move(core)));
    db->load_table_defs();
    return db;
  });
}

// The page size is not checked here. The core's open constructor takes the format from the store's
// header and raises its own errors.
std::unique_ptr<database> engine::open_database(std::unique_ptr<page_store> store,
                                                std::string_view name, bool read_only) {
  return guarded(errors_, [&] {
    auto core = std::make_unique<detail::database_core>(
        detail::database_core::open_tag{}, std::move(store), std::string(name), read_only,
        max_file_size_, fixed_time_, jet3_node_flag_);
    core->pages().index_memory = index_memory_;
    auto db = std::unique_ptr<database>(new database(errors_, std::string(name), std::move(core)));
    db->load_table_defs();
    return db;
  });
}

// Reads the same version byte as open_database. A short or unreadable file, or an unknown byte,
// gives nullopt, and nothing is recorded in Errors.
std::optional<file_format> engine::file_format_of(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  char buf[0x15];
  if (!in.read(buf, sizeof buf))
    return std::nullopt;
  if (buf[0x14] == 0)
    return file_format::jet3;
  if (buf[0x14] == 1)
    return file_format::jet4;
  return std::nullopt;
}

}  // namespace jet
