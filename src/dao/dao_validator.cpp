#include "dao/dao_validator.h"

#include "jet/text.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

// The name as an Access 95/97 database holds it: code page 1252, each
// character it cannot hold converted as Windows converts it.
std::string in_code_page(std::string_view name) {
  std::string cp, out;
  jet::utf8_to_cp1252(name, cp);
  jet::cp1252_to_utf8(cp, out);
  return out;
}

bool fits_code_page(std::string_view name) {
  std::string cp;
  return jet::utf8_to_cp1252(name, cp);
}

}  // namespace

dao_validator::dao_validator(bool code_page_names)
    : udb_validator(0), code_page_names_(code_page_names) {
  tk_trace(1, "dao_validator::ctor");
  for (char c : std::string_view("`![]."))
    add_invalid_char(c);
}

bool dao_validator::is_acceptable(std::string_view name) const {
  tk_trace(2, "dao_validator::is_acceptable(%.*s)", static_cast<int>(name.size()), name.data());
  if (name.empty() || name.front() == ' ' || name.back() == ' ')
    return false;
  if (code_page_names_ && !fits_code_page(name))
    return false;
  return udb_validator::is_acceptable(name);
}

std::string dao_validator::get_safe_name(std::string_view name) const {
  tk_trace(2, "dao_validator::get_safe_name(%.*s)", static_cast<int>(name.size()), name.data());
  if (code_page_names_)
    return udb_validator::get_safe_name(tk_trim(in_code_page(name)));
  return udb_validator::get_safe_name(tk_trim(name));
}

dao_fn_validator::dao_fn_validator(const udb_schema& schema, bool code_page_names)
    : dao_validator(code_page_names) {
  tk_trace(1, "dao_fn_validator::ctor");
  for (const t_ftd& column : schema)
    add_name_in_use(column.name);
}

dao_in_validator::dao_in_validator(const udb_indexes& indexes, bool code_page_names)
    : dao_validator(code_page_names) {
  tk_trace(1, "dao_in_validator::ctor");
  for (const udb_index& index : indexes)
    add_name_in_use(index.name);
}

dao_tn_validator::dao_tn_validator(const std::vector<std::string>& first,
                                   const std::vector<std::string>& second, bool code_page_names)
    : dao_validator(code_page_names) {
  tk_trace(1, "dao_tn_validator::ctor");
  for (const std::string& name : first)
    add_name_in_use(name);
  for (const std::string& name : second)
    add_name_in_use(name);
}
