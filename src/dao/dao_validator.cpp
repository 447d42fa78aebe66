#include "dao/dao_validator.h"

#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

// Our Jet engine sorts object names with the text keys of its indexes, and it
// knows those keys for Latin-1 only: a name with a character above U+00FF is
// refused when the object is created. Such characters are repaired to '_'
// (one per character, not per UTF-8 byte) like the characters Access refuses.
bool beyond_latin1(std::string_view name) {
  for (unsigned char c : name)
    if (c >= 0xC4)  // lead byte of U+0100 and above
      return true;
  return false;
}

std::string latin1_only(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > name.size())
      len = name.size() - i;
    if (c >= 0xC4)
      out += '_';
    else
      out.append(name.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

dao_validator::dao_validator() : udb_validator(0) {
  tk_trace(1, "dao_validator::ctor");
  for (char c : std::string_view("`![]."))
    add_invalid_char(c);
}

bool dao_validator::is_acceptable(std::string_view name) const {
  tk_trace(2, "dao_validator::is_acceptable(%.*s)", static_cast<int>(name.size()), name.data());
  if (name.empty() || name.front() == ' ' || name.back() == ' ' || beyond_latin1(name))
    return false;
  return udb_validator::is_acceptable(name);
}

std::string dao_validator::get_safe_name(std::string_view name) const {
  tk_trace(2, "dao_validator::get_safe_name(%.*s)", static_cast<int>(name.size()), name.data());
  return udb_validator::get_safe_name(latin1_only(tk_trim(name)));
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
