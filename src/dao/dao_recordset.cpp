#include "dao/dao_recordset.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dao/dao_jet_call.h"
#include "dao/dao_types.h"
#include "jet/database.h"
#include "ole/ole_number.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

constexpr const char* k_not_conform =
    "The structures of data source does not conform to the destination table.";

// Reports of the driver's own about values it stored empty: no error-code row
// replaces their text, which names the columns.
constexpr int k_own_report = 0;

std::string_view strip(std::string_view text, char open, char close) {
  if (text.size() > 1 && text.front() == open && text.back() == close)
    return text.substr(1, text.size() - 2);
  return text;
}

// The value Jet stores for a field, after the conversions of the record rules
// (the scratch value holds a converted value). False for a date that Access
// cannot hold.
bool to_jet_value(const ole_variant& v, jet::value& out) {
  switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      out = jet::value::null();
      return true;
    case VT_BOOL:
      out = jet::value::boolean(v.get_bool());
      return true;
    // Numbers, widened by the type rule where Access has no field of their
    // type (dao_widened_number), without a temporary value.
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL: {
      const dao_number n = *dao_widened_number(v);
      out = n.is_integer ? jet::value::integer(n.integer) : jet::value::real(n.real);
      return true;
    }
    case VT_CY:
      out = jet::value::currency_scaled(v.get_cy().int64);
      return true;
    case VT_DATE:
      if (!v.has_date())
        return false;
      out = jet::value::date(v.get_date());
      return true;
    case VT_BSTR:
      out = jet::value::text(v.get_string());
      return true;
    case ole_variant::k_byte_array:
      // Where the bytes are, also when the source lends them.
      out = jet::value::binary(v.payload());
      return true;
    default:
      throw dao_exception(jet::error(jet::err::type_conversion));
  }
}

}  // namespace

dao_recordset::dao_recordset(std::string table_name, std::unique_ptr<jet::recordset> recordset,
                             jet::table_def* table, std::string* close_failure)
    : udb_recordset(std::move(table_name)),
      recordset_(std::move(recordset)),
      table_(table),
      close_failure_(close_failure) {
  tk_trace(2, "dao_recordset::dao_recordset(%s)", table_name_.c_str());
  TK_ASSERT(recordset_ != nullptr);
  eof_ = dao_call([&] { return recordset_->eof(); });
  if (table != nullptr) {
    dao_call([&] {
      record_count_ = static_cast<std::uint32_t>(table->record_count());
      tk_trace(2, "Got records count: %u", record_count_);
      init_schema(*table);
      init_indexes(*table);
    });
  }
}

dao_recordset::~dao_recordset() {
  tk_trace(1, "dao_recordset::dtor");
  try {
    recordset_->close();
  } catch (const jet::size_limit_error& e) {
    tk_trace(2, "Closing the recordset failed: %s", e.what());
    if (close_failure_ != nullptr && close_failure_->empty())
      *close_failure_ = table_name_ + ": " + dao_exception::size_limit_text(e.limit_bytes());
  } catch (const std::exception& e) {
    tk_trace(2, "Closing the recordset failed: %s", e.what());
    if (close_failure_ != nullptr && close_failure_->empty())
      *close_failure_ = table_name_ + ": " + e.what();
  }
}

void dao_recordset::init_schema(jet::table_def& table) {
  tk_trace(2, "dao_recordset::init_schema");
  const jet::fields& fields = table.fields();
  for (std::size_t i = 0; i < fields.count(); ++i) {
    const jet::field& f = fields.item(i);
    const jet::data_type type = f.type();
    const bool decimal = type == jet::data_type::numeric;
    decimal_.push_back(decimal);
    scale_.push_back(decimal ? f.scale() : 0);
    std::string_view text = f.default_value();
    tk_trace(2, "Field #%zu: DAO type=%d, default value=%s", i, static_cast<int>(type),
             f.default_value().c_str());
    if (type == jet::data_type::date_time) {
      tk_trace(1, "Got date/time def.value");
      text = strip(strip(text, '#', '#'), '"', '"');
    } else if (type == jet::data_type::text) {
      tk_trace(1, "Got string def.value");
      text = strip(text, '"', '"');
    }
    const VARTYPE vt = get_variant_type(type);
    ole_variant def_value = ole_variant::from_string(text, vt);
    schema_.append(t_ftd(static_cast<std::uint32_t>(f.size()), f.name(), vt, f.required(),
                         (f.attributes() & jet::db_auto_incr_field) != 0, std::move(def_value), 0));
  }
  zero_dates_.assign(decimal_.size(), 0);
  ever_rounded_.assign(decimal_.size(), false);
  rounded_.assign(decimal_.size(), 0);
  tk_trace(2, "End of dao_recordset::init_schema");
}

bool dao_recordset::int64_value(std::size_t column, const ole_variant& field, jet::value& value) {
  const bool is_signed = field.vt() == VT_I8;
  const std::int64_t s = is_signed ? field.get_i8() : 0;
  const std::uint64_t u = is_signed ? 0 : field.get_ui8();
  if (column < decimal_.size() && decimal_[column]) {
    if (is_signed || u <= static_cast<std::uint64_t>(INT64_MAX)) {
      value = jet::value::integer(is_signed ? s : static_cast<std::int64_t>(u));
    } else {
      numeral_ = std::to_string(u);
      value = jet::value::text(numeral_);
    }
    return false;
  }
  // The type rule's nearest double: a Double holds every integer up to 2^53
  // exactly; beyond, the nearest.
  const double d = dao_widened_number(field)->as_double();
  const bool exact = is_signed ? d < 0x1p63 && static_cast<std::int64_t>(d) == s
                               : d < 0x1p64 && static_cast<std::uint64_t>(d) == u;
  value = jet::value::real(d);
  if (exact)
    return false;
  if (column < rounded_.size())
    ++rounded_[column];
  return true;
}

void dao_recordset::set_source_schema(const udb_schema& source) {
  time_of_day_.assign(source.size(), false);
  for (std::size_t i = 0; i < source.size(); ++i)
    time_of_day_[i] = source[i].vartype == VT_DATE && source[i].type_hint == udb_hint_time;
}

void dao_recordset::add_reports(const std::vector<std::string>& reports) {
  reports_.insert(reports_.end(), reports.begin(), reports.end());
}

std::vector<std::string> dao_recordset::take_reports() {
  std::vector<std::string> out = std::move(reports_);
  reports_.clear();
  const auto values = [](std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " value" : " values");
  };
  for (std::size_t i = 0; i < schema_.size() && i < zero_dates_.size(); ++i) {
    const std::string& name = schema_[i].name;
    if (zero_dates_[i] != 0)
      out.push_back("Field '" + name + "': " + values(zero_dates_[i]) +
                    " with MySQL's zero date (0000-00-00), which Access cannot hold, stored as "
                    "Access's day zero (1899-12-30) with the time of day.");
    if (rounded_[i] != 0)
      out.push_back("Field '" + name + "': " + values(rounded_[i]) +
                    " beyond 2^53 rounded to the nearest Double: an Access 95/97 database has "
                    "no exact type for 64-bit integers.");
    zero_dates_[i] = 0;
    rounded_[i] = 0;
  }
  return out;
}

void dao_recordset::init_indexes(jet::table_def& table) {
  tk_trace(2, "dao_recordset::init_indexes");
  jet::indexes& list = table.indexes();
  tk_trace(1, "Got %zu indexes", list.count());
  for (std::size_t i = 0; i < list.count(); ++i) {
    jet::index& ix = list.item(i);
    udb_index out{ix.name(), ix.unique(), ix.primary(), {}};
    for (std::size_t k = 0; k < ix.fields().count(); ++k) {
      tk_trace(1, "got index: %s", ix.fields().item(k).name().c_str());
      out.fields.push_back(ix.fields().item(k).name());
    }
    indexes_.append(std::move(out));
  }
  tk_trace(2, "End of dao_recordset::init_indexes");
}

void dao_recordset::append_record(const udb_record& record) {
  tk_trace(1, "dao_recordset::append_record");
  dao_call([&] { recordset_->add_new(); });
  tk_trace(1, "\tAdd blank DAO record");
  if (record.size() != schema_.size())
    throw tk_exception(k_not_conform, tk_severity::reported);
  emptied_.clear();
  replaced_.clear();
  jet::value value;
  std::vector<std::size_t> rounded_key;  // the record's rounded 64-bit values
  // The columns are walked with an iterator: indexing the schema's deque
  // costs more than the rest of a small value's way.
  auto next_column = schema_.begin();
  for (std::size_t i = 0; i < record.size(); ++i) {
    const t_ftd& column = *next_column++;
    const udb_field& field = record[i];
    tk_trace(1, "\tAdd field '%s', type=%08X (value=%s)", column.name.c_str(), field.vt(),
             field.to_string().c_str());
    const ole_variant* chosen = &field;
    if (column.not_null && (field.is_empty() || field.is_null())) {
      tk_trace(1, "Got NULL value for not null field");
      // An empty text for a text column, no value for any other.
      scratch_.assign_from_string("", column.vartype);
      chosen = &scratch_;
    } else if (field.vt() == VT_DATE) {
      chosen = dao_fix_zero_date(field, scratch_);
      if (chosen == &scratch_ && i < zero_dates_.size() &&
          !(i < time_of_day_.size() && time_of_day_[i]))
        ++zero_dates_[i];
    }
    if (chosen == &field && (field.vt() == VT_I8 || field.vt() == VT_UI8)) {
      if (int64_value(i, field, value))
        rounded_key.push_back(i);
    } else if (!to_jet_value(*chosen, value)) {
      tk_trace(2, "Not a date Access can hold: %s", field.to_string().c_str());
      emptied_.push_back({i, emptied_reason::bad_date});
      value = jet::value::null();
    }
    try {
      // The record and scratch_ keep the value's text or bytes until the
      // record is stored: a very long one is written from there.
      recordset_->set_collect_held(i, value);
      if (value.kind() == jet::value_kind::text && recordset_->last_text_replaced())
        replaced_.push_back(i);
    } catch (const jet::error& e) {
      if (e.number() == jet::err::record_too_large) {
        tk_trace(2, "Record is too large.");
        emptied_.push_back({i, emptied_reason::too_large});
      } else {
        throw dao_exception(e);
      }
      // Empty: no value, or for a required text column the empty text, which
      // keeps the rest of the record storable.
      const jet::value empty = column.not_null && column.vartype == VT_BSTR
                                   ? jet::value::text(std::string_view())
                                   : jet::value::null();
      dao_call([&] { recordset_->set_collect(i, empty); });
    }
  }
  ++record_count_;
  try {
    dao_call([&] { recordset_->update(jet::db_update_regular, false); });
  } catch (const dao_exception& e) {
    // A key that rounding may have made equal to another one (this record's
    // or one stored before): the record is left out as a duplicate, and the
    // report says why, naming the unique indexes' rounded fields.
    if (e.error_number() != jet::err::duplicate_key)
      throw;
    std::vector<std::size_t> fields;
    for (const udb_index& index : indexes_) {
      if (!index.unique)
        continue;
      for (const std::string& name : index.fields)
        for (std::size_t i = 0; i < schema_.size() && i < ever_rounded_.size(); ++i)
          if (schema_[i].name == name &&
              (ever_rounded_[i] ||
               std::find(rounded_key.begin(), rounded_key.end(), i) != rounded_key.end()) &&
              std::find(fields.begin(), fields.end(), i) == fields.end())
            fields.push_back(i);
    }
    if (fields.empty())
      throw;
    std::string list;
    for (std::size_t i : fields)
      list +=
          (list.empty() ? "'" : ", '") + schema_[i].name + "' (here " + record[i].to_string() + ")";
    const bool one = fields.size() == 1;
    throw dao_exception(
        "The record was left out: a unique index already holds its key once the "
        "64-bit integers of " +
            std::string(one ? "field " : "fields ") + list +
            " are rounded to a Double (an Access 95/97 database has no exact "
            "type for 64-bit integers).",
        k_own_report);
  }
  for (std::size_t i : rounded_key)
    ever_rounded_[i] = true;
  tk_trace(1, "Commit new record into database");
  if (!replaced_.empty() && ++replaced_records_ > k_named_replaced) {
    // Counted, and reported with the table's last record.
    replaced_later_.resize(schema_.size());
    for (std::size_t c : replaced_)
      replaced_later_[c] = true;
    replaced_.clear();
  }
  if (!emptied_.empty() || !replaced_.empty())
    report_record(record);
}

namespace {

std::string quoted_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names)
    list += (list.empty() ? "'" : ", '") + n + "'";
  return list;
}

constexpr const char* k_replaced_why =
    "an Access 95/97 database holds text in code page 1252, and characters it lacks were "
    "replaced as Windows replaces them (by a similar character, or '?').";

}  // namespace

void dao_recordset::end_of_records() {
  if (replaced_records_ <= k_named_replaced)
    return;
  std::vector<std::string> names;
  for (std::size_t c = 0; c < replaced_later_.size(); ++c)
    if (replaced_later_[c])
      names.push_back(schema_[c].name);
  const std::size_t more = replaced_records_ - k_named_replaced;
  std::string message = std::to_string(more) + (more == 1 ? " more record" : " more records") +
                        " had text changed (" + std::to_string(replaced_records_) +
                        " in all), in " + (names.size() == 1 ? "field " : "fields ") +
                        quoted_list(names) + ": " + k_replaced_why;
  throw dao_exception(message, k_own_report);
}

void dao_recordset::report_record(const udb_record& record) {
  std::string message;
  auto add = [&](const std::string& sentence) {
    message += message.empty() ? sentence : " " + sentence;
  };
  std::vector<std::string> too_large;
  for (const emptied_column& e : emptied_)
    if (e.reason == emptied_reason::too_large)
      too_large.push_back(schema_[e.column].name);
  if (!too_large.empty())
    add("Record is too large: " + std::string(too_large.size() == 1 ? "field " : "fields ") +
        quoted_list(too_large) + (too_large.size() == 1 ? " was" : " were") + " stored empty.");
  for (const emptied_column& e : emptied_)
    if (e.reason == emptied_reason::bad_date)
      add("Field '" + schema_[e.column].name + "' was stored empty: '" +
          record[e.column].to_string() + "' is not a date Access can hold.");
  if (!replaced_.empty()) {
    std::vector<std::string> names;
    for (std::size_t c : replaced_)
      names.push_back(schema_[c].name);
    add("Text changed in " + std::string(names.size() == 1 ? "field " : "fields ") +
        quoted_list(names) + ": " + k_replaced_why +
        (replaced_records_ == k_named_replaced
             ? " Further records with such text are counted, not named."
             : ""));
  }
  throw dao_exception(message, k_own_report);
}

std::string dao_field::to_string() const {
  tk_trace(1, "odb_field::to_string");
  std::string text = ole_variant::to_string();
  if (vt() != VT_DATE)
    return text;
  constexpr std::string_view zero_point = "1899-12-30";
  const auto at = text.find(zero_point);
  if (at == std::string::npos)
    return text;
  tk_trace(1, "Fake date has been found");
  if (text.size() > zero_point.size())
    return text.replace(at, zero_point.size(), "0000-00-00");
  tk_trace(1, "Transform pure fake date to pure time");
  return "00:00:00";
}

namespace {

// The digits of a Decimal value as Jet stores it (a sign byte, then the
// unscaled magnitude as four 32-bit words, the most significant first), with
// `scale` of them after the point.
std::string decimal_text(std::string_view stored, int scale) {
  if (stored.size() < 17)
    return {};
  std::uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(stored[1 + 4 * i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(stored[2 + 4 * i])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(stored[3 + 4 * i])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(stored[4 + 4 * i])) << 24;
  std::string digits;
  do {
    std::uint64_t rest = 0;
    for (auto& word : w) {
      const std::uint64_t x = rest << 32 | word;
      word = static_cast<std::uint32_t>(x / 10);
      rest = x % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest));
  } while ((w[0] | w[1] | w[2] | w[3]) != 0);
  if (scale > 0) {
    if (digits.size() <= static_cast<std::size_t>(scale))
      digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
  }
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (stored[0] & 0x80) != 0 && !zero ? "-" + digits : digits;
}

// The value of a stored field as the udb layer holds it.
ole_variant from_jet_value(const jet::value& v, jet::data_type type) {
  switch (v.kind()) {
    case jet::value_kind::null:
      return ole_variant::null();
    case jet::value_kind::boolean:
      return ole_variant(v.as_bool());
    case jet::value_kind::integer:
      if (type == jet::data_type::byte)
        return ole_variant(static_cast<unsigned char>(v.as_int()));
      if (type == jet::data_type::integer)
        return ole_variant(static_cast<short>(v.as_int()));
      return ole_variant(static_cast<int>(v.as_int()));
    case jet::value_kind::currency:
      return ole_variant(ole_cy{v.as_int()});
    case jet::value_kind::real:
      if (type == jet::data_type::single)
        return ole_variant(static_cast<float>(v.as_double()));
      return ole_variant(v.as_double());
    case jet::value_kind::date:
      return ole_variant::from_date(v.as_double());
    case jet::value_kind::text:
      return ole_variant(v.as_bytes());
    case jet::value_kind::binary: {
      std::string_view b = v.as_bytes();
      ole_variant out;
      out.attach_binary(b.data(), b.size());
      return out;
    }
  }
  return ole_variant();
}

}  // namespace

udb_record* dao_recordset::get_record() {
  dao_call([&] {
    auto record = std::make_unique<udb_record>();
    for (std::size_t i = 0; i < schema_.size(); ++i) {
      const t_ftd& column = schema_[i];
      const jet::owned_value cell = recordset_->collect(i);
      const jet::value v = cell.get();
      record->emplace<dao_field>(
          column.name, column.size,
          i < decimal_.size() && decimal_[i] && v.kind() == jet::value_kind::binary
              ? ole_variant::from_string(decimal_text(v.as_bytes(), scale_[i]), VT_DECIMAL)
              : from_jet_value(v, get_dao_type(column)),
          column.not_null, column.auto_increment);
    }
    current_ = std::move(record);
  });
  return current_.get();
}

void dao_recordset::move_next() {
  dao_call([&] {
    recordset_->move_next();
    eof_ = recordset_->eof();
  });
}

void dao_recordset::move_prev() {
  dao_call([&] {
    if (!recordset_->bof())
      recordset_->move_previous();
  });
}

void dao_recordset::move_first() {
  dao_call([&] {
    if (record_count_ != 0)
      recordset_->move_first();
  });
}
