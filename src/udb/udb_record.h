// Records: one row on its way from a source table to a destination table, as
// an ordered list of fields. A field is a value (it derives from ole_variant)
// with its column's name, size and flags.
//
// The order of a record's fields is the column order of the source table,
// which is also the order of the table's udb_schema; the destination pairs
// fields with its columns by position. A record owns its fields and deletes
// each one (whatever its derived class) when it dies. Drivers may refill the
// same record row after row: assigning a field's value reuses its buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ole/ole_variant.h"

class udb_field : public ole_variant {
 public:
  udb_field() = default;
  udb_field(std::string name_, std::uint32_t size_, const ole_variant& value,
            bool not_null_ = false, bool auto_increment_ = false);
  udb_field(std::string name_, std::uint32_t size_, ole_variant&& value, bool not_null_ = false,
            bool auto_increment_ = false);

  // The type of the value; a driver whose columns have a fixed type may answer
  // with the column's type instead.
  virtual VARTYPE get_vartype() const { return vt(); }

  ole_variant& value() { return *this; }
  const ole_variant& value() const { return *this; }

  std::uint32_t size = 0;  // the column's length as the source reports it
  std::string name;
  bool not_null = false;
  bool auto_increment = false;
};

class udb_record {
 public:
  udb_record() = default;
  udb_record(const udb_record&) = delete;
  udb_record& operator=(const udb_record&) = delete;
  udb_record(udb_record&&) noexcept = default;
  udb_record& operator=(udb_record&&) noexcept = default;
  virtual ~udb_record();

  // Appends a field (the record takes ownership).
  udb_field& append(std::unique_ptr<udb_field> field);
  template <typename F = udb_field, typename... Args>
  F& emplace(Args&&... args) {
    auto field = std::make_unique<F>(std::forward<Args>(args)...);
    F& ref = *field;
    append(std::move(field));
    return ref;
  }

  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  udb_field& operator[](std::size_t i) { return *fields_[i]; }
  const udb_field& operator[](std::size_t i) const { return *fields_[i]; }

  // Whether a field of that name exists (case-insensitive, tk_compare_nocase).
  bool find_field(std::string_view name) const;

 protected:
  std::vector<std::unique_ptr<udb_field>> fields_;
};
