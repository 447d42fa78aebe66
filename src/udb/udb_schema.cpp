#include "udb/udb_schema.h"

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"
#include "udb/udb_record.h"

namespace {

bool is_binary(VARTYPE vt) {
  return vt == VT_BLOB || vt == VT_BLOB_OBJECT || vt == (VT_ARRAY | VT_UI1);
}

void trace_ftd(const t_ftd& f) {
  tk_trace(1, "Got field '%s', vartype=%d, size=%u, b_not_null=%d", f.name.c_str(), f.vartype,
           f.size, f.not_null ? 1 : 0);
}

}  // namespace

bool udb_is_integer(VARTYPE vt) {
  switch (vt) {
    case VT_BOOL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

bool udb_is_numeric(VARTYPE vt) {
  return udb_is_integer(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_DECIMAL || vt == VT_CY;
}

t_ftd::t_ftd(std::uint32_t size_, std::string name_, VARTYPE vartype_, bool not_null_,
             bool auto_increment_, ole_variant default_value_, std::int32_t type_hint_)
    : size(size_),
      name(std::move(name_)),
      vartype(vartype_),
      auto_increment(auto_increment_),
      not_null(not_null_),
      default_value(std::move(default_value_)),
      type_hint(type_hint_) {
  trace_ftd(*this);
}

t_ftd::t_ftd(const udb_field& field, ole_variant default_value_, std::int32_t type_hint_)
    : size(field.size),
      name(field.name),
      vartype(field.get_vartype()),
      auto_increment(field.auto_increment),
      not_null(field.not_null),
      default_value(std::move(default_value_)),
      type_hint(type_hint_) {
  trace_ftd(*this);
}

bool t_ftd::operator==(const t_ftd& other) const {
  tk_trace(1, "t_ftd::operator ==");
  auto money = [](VARTYPE vt) { return vt == VT_DECIMAL || vt == VT_CY; };
  if (money(vartype) && money(other.vartype))
    return true;
  if (vartype != other.vartype)
    return false;
  if (vartype == VT_BSTR)
    return size == other.size;
  return true;
}

bool t_ftd::conform_to(const t_ftd& dest) const {
  tk_trace(1, "t_ftd::conform_to");
  const VARTYPE s = vartype;
  const VARTYPE d = dest.vartype;
  if (*this == dest)
    return true;
  if (dest.size == 0 || dest.size > size) {
    if (s == VT_BSTR && (d == VT_BSTR || is_binary(d)))
      return true;
    if (is_binary(s) && d == VT_BSTR)
      return true;
  }
  if (udb_is_numeric(s) && d == VT_R8)
    return true;
  if (udb_is_numeric(s) && s != VT_R8 && d == VT_R4)
    return true;
  if (s == VT_R4 && (d == VT_CY || d == VT_DECIMAL))
    return true;
  if ((s == VT_CY || s == VT_DECIMAL) && d == VT_R4)
    return true;
  if (s == VT_BOOL && (d == VT_I1 || d == VT_I2))
    return true;
  if ((s == VT_I1 || s == VT_UI1) && d == VT_I2)
    return true;
  if ((s == VT_I1 || s == VT_UI1 || s == VT_I2 || s == VT_UI2) && d == VT_I4)
    return true;
  if (udb_is_integer(s) && s != VT_UI8 && d == VT_I8)
    return true;
  if (udb_is_integer(s) && d == VT_UI8)
    return true;
  // 19 characters hold a date and time printed as YYYY-MM-DD hh:mm:ss.
  if (s == VT_DATE && d == VT_BSTR && dest.size == 19)
    return true;
  if (s == VT_BSTR && size == 19 && d == VT_DATE)
    return true;
  return false;
}

t_ftd& udb_schema::append(t_ftd field) {
  fields_.push_back(std::move(field));
  return fields_.back();
}

bool udb_schema::find_field(std::string_view name) const {
  tk_trace(1, "udb_schema::find_field(%.*s)", static_cast<int>(name.size()), name.data());
  for (const auto& f : fields_) {
    tk_trace(1, "Processing %s", f.name.c_str());
    if (tk_equal_nocase(f.name, name))
      return true;
  }
  return false;
}

const t_ftd& udb_schema::get_field(std::string_view name) const {
  tk_trace(1, "udb_schema::find_field(%.*s)", static_cast<int>(name.size()), name.data());
  for (const auto& f : fields_)
    if (tk_equal_nocase(f.name, name))
      return f;
  TK_FAIL();
}

t_ftd& udb_schema::get_field(std::string_view name) {
  return const_cast<t_ftd&>(static_cast<const udb_schema&>(*this).get_field(name));
}

std::uint32_t udb_schema::get_field_size(std::string_view name) const {
  tk_trace(1, "udb_schema::get_field_size(%.*s)", static_cast<int>(name.size()), name.data());
  return get_field(name).size;
}

VARTYPE udb_schema::get_field_type(std::string_view name) const {
  tk_trace(1, "udb_schema::get_field_type(%.*s)", static_cast<int>(name.size()), name.data());
  return get_field(name).vartype;
}

bool udb_schema::conform_to(const udb_schema& dest) const {
  tk_trace(1, "udb_schema::conform_to");
  if (size() != dest.size()) {
    tk_trace(2, "Tables are not conformed: src_size=%zu, dest_size=%zu", size(), dest.size());
    return false;
  }
  for (std::size_t i = 0; i < size(); ++i) {
    const t_ftd& s = fields_[i];
    const t_ftd& d = dest.fields_[i];
    if (!s.conform_to(d)) {
      tk_trace(2, "Column #%zu doesn't conform (src_vt=%d, src_size=%u, dest_vt=%d, dest_size=%u)",
               i + 1, s.vartype, s.size, d.vartype, d.size);
      return false;
    }
  }
  return true;
}
