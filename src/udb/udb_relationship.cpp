#include "udb/udb_relationship.h"

#include <algorithm>

#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

bool all_found_in(const std::vector<std::string>& names, const std::vector<std::string>& in) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
    return std::find(in.begin(), in.end(), n) != in.end();
  });
}

}  // namespace

udb_relationship::udb_relationship(std::string child_table_, std::string parent_table_,
                                   std::vector<std::string> fk_fields_,
                                   std::vector<std::string> pk_fields_, std::string options_)
    : child_table(std::move(child_table_)),
      parent_table(std::move(parent_table_)),
      options(std::move(options_)),
      fk_fields(std::move(fk_fields_)),
      pk_fields(std::move(pk_fields_)) {}

bool udb_relationship::operator==(const udb_relationship& other) const {
  tk_trace(1, "udb_relationship::operator==");
  if (child_table != other.child_table || parent_table != other.parent_table)
    return false;
  if (fk_fields.size() != other.fk_fields.size() || pk_fields.size() != other.pk_fields.size())
    return false;
  if (!all_found_in(fk_fields, other.fk_fields)) {
    tk_trace(1, "fk_flds are not equal");
    return false;
  }
  if (!all_found_in(pk_fields, other.pk_fields)) {
    tk_trace(1, "pk_flds are not equal");
    return false;
  }
  return true;
}

bool udb_relationships::find(const udb_relationship& relationship) const {
  tk_trace(1, "udb_relationships::find");
  return std::find(relationships_.begin(), relationships_.end(), relationship) !=
         relationships_.end();
}

bool udb_relationships::is_acceptable_name(std::string_view name) const {
  tk_trace(1, "udb_relationships::is_acceptable_name(%.*s)", static_cast<int>(name.size()),
           name.data());
  return std::none_of(relationships_.begin(), relationships_.end(),
                      [&](const udb_relationship& r) { return tk_equal_nocase(r.name, name); });
}

std::string udb_relationships::gen_relship_name(const udb_relationship& relationship) const {
  tk_trace(1, "udb_relationships::gen_relship_name");
  static const char* const suffixes[] = {"_", "1", "_", "2", "_", "3"};
  std::string candidate = "FK_" + relationship.parent_table + "_" + relationship.child_table;
  for (std::size_t n = 0;; ++n) {
    if (is_acceptable_name(candidate))
      return candidate;
    tk_trace(2, "%s is not acceptable as a FK name", candidate.c_str());
    candidate += suffixes[n % 6];
  }
}

void udb_relationships::append(udb_relationship relationship) {
  relationships_.push_back(std::move(relationship));
}

bool udb_relationships::add_unique(udb_relationship relationship) {
  if (find(relationship)) {
    tk_trace(2, "Duplicate relationship");
    return false;
  }
  relationship.name = gen_relship_name(relationship);
  append(std::move(relationship));
  return true;
}
