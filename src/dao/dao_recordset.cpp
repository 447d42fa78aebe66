#include "dao/dao_recordset.h"

#include <string_view>

#include "dao/dao_jet.h"
#include "dao/dao_types.h"
#include "jet/dao.h"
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
    case VT_I2:
      out = jet::value::integer(v.get_i2());
      return true;
    case VT_I4:
      out = jet::value::integer(v.get_i4());
      return true;
    case VT_UI1:
      out = jet::value::integer(v.get_ui1());
      return true;
    // The types Access has no column for become the wider type Access has
    // (dao_get_valid_variant), without a temporary value.
    case VT_I1:
      out = jet::value::integer(static_cast<signed char>(v.get_i1()));
      return true;
    case VT_UI2:
      out = jet::value::integer(v.get_ui2());
      return true;
    case VT_UI4:
      out = jet::value::real(static_cast<double>(v.get_ui4()));
      return true;
    case VT_I8:
      out = jet::value::real(static_cast<double>(v.get_i8()));
      return true;
    case VT_UI8:
      out = jet::value::real(static_cast<double>(v.get_ui8()));
      return true;
    case VT_R4:
      out = jet::value::real(v.get_r4());
      return true;
    case VT_R8:
      out = jet::value::real(v.get_r8());
      return true;
    case VT_CY:
      out = jet::value::currency_scaled(v.get_cy().int64);
      return true;
    case VT_DECIMAL:
      out = jet::value::real(ole_r8_from_dec(v.get_decimal()));
      return true;
    case VT_DATE:
      if (!v.has_date())
        return false;
      out = jet::value::date(v.get_date());
      return true;
    case VT_BSTR:
      out = jet::value::text(v.get_string());
      return true;
    case ole_variant::k_byte_array: {
      const auto& bytes = v.get_bytes();
      out = jet::value::binary(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      return true;
    }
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
    const int type = static_cast<int>(f.type());
    std::string_view text = f.default_value();
    tk_trace(2, "Field #%zu: DAO type=%d, default value=%s", i, type, f.default_value().c_str());
    if (type == dbDate) {
      tk_trace(1, "Got date/time def.value");
      text = strip(strip(text, '#', '#'), '"', '"');
    } else if (type == dbText) {
      tk_trace(1, "Got string def.value");
      text = strip(text, '"', '"');
    }
    const VARTYPE vt = get_variant_type(type);
    ole_variant def_value = ole_variant::from_string(text, vt);
    schema_.append(t_ftd(static_cast<std::uint32_t>(f.size()), f.name(), vt, f.required(),
                         (f.attributes() & jet::db_auto_incr_field) != 0, std::move(def_value), 0));
  }
  tk_trace(2, "End of dao_recordset::init_schema");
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
    throw tk_exception(k_not_conform, 0);
  emptied_.clear();
  jet::value value;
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
    }
    if (!to_jet_value(*chosen, value)) {
      tk_trace(2, "Not a date Access can hold: %s", field.to_string().c_str());
      emptied_.push_back({i, emptied_reason::bad_date});
      value = jet::value::null();
    }
    try {
      recordset_->set_collect(i, value);
    } catch (const jet::error& e) {
      if (e.number() == jet::err::record_too_large) {
        tk_trace(2, "Record is too large.");
        emptied_.push_back({i, emptied_reason::too_large});
      } else if (e.number() == jet::err::type_conversion && column.vartype == VT_BSTR &&
                 value.kind() == jet::value_kind::text) {
        tk_trace(2, "Text cannot be stored: %s", e.what());
        emptied_.push_back({i, emptied_reason::code_page});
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
  dao_call([&] { recordset_->update(jet::db_update_regular, false); });
  tk_trace(1, "Commit new record into database");
  if (table_ != nullptr && table_->dropped_index_count() != dropped_reported_)
    report_dropped_indexes(record);
  if (!emptied_.empty())
    report_emptied(record);
}

void dao_recordset::report_dropped_indexes(const udb_record& record) {
  const std::vector<std::string> names = table_->dropped_indexes();
  std::string list;
  for (std::size_t i = dropped_reported_; i < names.size(); ++i)
    list += (list.empty() ? "'" : ", '") + names[i] + "'";
  const bool one = names.size() - dropped_reported_ == 1;
  dropped_reported_ = names.size();
  std::string message =
      "The record was stored, but it holds text with characters outside "
      "Latin-1 in a key of " +
      std::string(one ? "index " : "indexes ") + list +
      ", which cannot be sorted as Access does: " + (one ? "that index is" : "those indexes are") +
      " left out of the table (no unique check from this record on).";
  if (!emptied_.empty()) {
    // Both reports in one: the emptied fields are named too.
    try {
      report_emptied(record);
    } catch (const dao_exception& e) {
      message += std::string(" ") + e.what();
    }
  }
  throw dao_exception(message, k_own_report);
}

void dao_recordset::report_emptied(const udb_record& record) const {
  // One sentence per reason, naming every column it emptied.
  auto names = [&](emptied_reason reason, std::size_t& count) {
    std::string list;
    count = 0;
    for (const emptied_column& e : emptied_) {
      if (e.reason != reason)
        continue;
      list += (count++ == 0 ? "'" : ", '") + schema_[e.column].name + "'";
    }
    return list;
  };
  std::string message;
  auto add = [&](const std::string& sentence) {
    message += message.empty() ? sentence : " " + sentence;
  };
  std::size_t n = 0;
  std::string list = names(emptied_reason::too_large, n);
  if (n != 0)
    add("Record is too large: " + std::string(n == 1 ? "field " : "fields ") + list +
        (n == 1 ? " was" : " were") + " stored empty.");
  list = names(emptied_reason::code_page, n);
  if (n != 0)
    add(std::string(n == 1 ? "Field " : "Fields ") + list + (n == 1 ? " was" : " were") +
        " stored empty: the text has characters that an Access 95/97 database (code page 1252) "
        "cannot hold.");
  for (const emptied_column& e : emptied_)
    if (e.reason == emptied_reason::bad_date)
      add("Field '" + schema_[e.column].name + "' was stored empty: '" +
          record[e.column].to_string() + "' is not a date Access can hold.");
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

// The value of a stored field as the udb layer holds it.
ole_variant from_jet_value(const jet::value& v, int dao_type) {
  switch (v.kind()) {
    case jet::value_kind::null:
      return ole_variant::null();
    case jet::value_kind::boolean:
      return ole_variant(v.as_bool());
    case jet::value_kind::integer:
      if (dao_type == dbByte)
        return ole_variant(static_cast<unsigned char>(v.as_int()));
      if (dao_type == dbInteger)
        return ole_variant(static_cast<short>(v.as_int()));
      return ole_variant(static_cast<int>(v.as_int()));
    case jet::value_kind::currency:
      return ole_variant(ole_cy{v.as_int()});
    case jet::value_kind::real:
      if (dao_type == dbSingle)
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
      record->emplace<dao_field>(column.name, column.size,
                                 from_jet_value(recordset_->collect(i).get(), get_dao_type(column)),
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
