#include "udb/udb_index.h"

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

bool udb_indexes::is_acceptable_name(std::string_view name) const {
  tk_trace(1, "udb_indexes::is_acceptable_name(%.*s)", static_cast<int>(name.size()), name.data());
  for (const auto& index : indexes_)
    if (tk_equal_nocase(index.name, name))
      return false;
  return true;
}

const udb_index& udb_indexes::get_index(std::string_view name) const {
  tk_trace(1, "udb_indexes::get_index(%.*s)", static_cast<int>(name.size()), name.data());
  for (const auto& index : indexes_)
    if (tk_equal_nocase(index.name, name))
      return index;
  TK_FAIL();
}

udb_index& udb_indexes::get_index(std::string_view name) {
  return const_cast<udb_index&>(static_cast<const udb_indexes&>(*this).get_index(name));
}

udb_index& udb_indexes::append(udb_index index) {
  indexes_.push_back(std::move(index));
  return indexes_.back();
}

void udb_indexes::add_column(std::string_view index_name, std::string_view column, bool unique,
                             bool primary) {
  if (is_acceptable_name(index_name))
    append(udb_index{std::string(index_name), unique, primary, {std::string(column)}});
  else
    get_index(index_name).fields.emplace_back(column);
}
