#include "udb/udb_record.h"

#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

udb_field::udb_field(std::string name_, std::uint32_t size_, const ole_variant& value,
                     bool not_null_, bool auto_increment_)
    : ole_variant(value),
      size(size_),
      name(std::move(name_)),
      not_null(not_null_),
      auto_increment(auto_increment_) {}

udb_field::udb_field(std::string name_, std::uint32_t size_, ole_variant&& value, bool not_null_,
                     bool auto_increment_)
    : ole_variant(std::move(value)),
      size(size_),
      name(std::move(name_)),
      not_null(not_null_),
      auto_increment(auto_increment_) {}

udb_record::~udb_record() = default;

udb_field& udb_record::append(std::unique_ptr<udb_field> field) {
  fields_.push_back(std::move(field));
  return *fields_.back();
}

bool udb_record::find_field(std::string_view name) const {
  tk_trace(1, "udb_record::find_field(%.*s)", static_cast<int>(name.size()), name.data());
  for (const auto& f : fields_) {
    tk_trace(1, "Processing %s", f->name.c_str());
    if (tk_equal_nocase(f->name, name))
      return true;
  }
  return false;
}
