#include "dao/dao_validator.h"

#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

dao_validator::dao_validator() : udb_validator(0) {
  tk_trace(1, "dao_validator::ctor");
  for (char c : std::string_view("`![]."))
    add_invalid_char(c);
}

bool dao_validator::is_acceptable(std::string_view name) const {
  tk_trace(2, "dao_validator::is_acceptable(%.*s)", static_cast<int>(name.size()), name.data());
  if (name.empty() || name.front() == ' ' || name.back() == ' ')
    return false;
  return udb_validator::is_acceptable(name);
}

std::string dao_validator::get_safe_name(std::string_view name) const {
  tk_trace(2, "dao_validator::get_safe_name(%.*s)", static_cast<int>(name.size()), name.data());
  return udb_validator::get_safe_name(tk_trim(name));
}

dao_fn_validator::dao_fn_validator(const udb_schema& schema) {
  tk_trace(1, "dao_fn_validator::ctor");
  for (const t_ftd& column : schema)
    add_name_in_use(column.name);
}

dao_in_validator::dao_in_validator(const udb_indexes& indexes) {
  tk_trace(1, "dao_in_validator::ctor");
  for (const udb_index& index : indexes)
    add_name_in_use(index.name);
}

dao_tn_validator::dao_tn_validator(const std::vector<std::string>& first,
                                   const std::vector<std::string>& second) {
  tk_trace(1, "dao_tn_validator::ctor");
  for (const std::string& name : first)
    add_name_in_use(name);
  for (const std::string& name : second)
    add_name_in_use(name);
}
