// The record being added to a table: one staged value per column, already in
// the form Jet stores (numbers little-endian, text in the database's
// encoding). Setting a value converts it and checks what Jet checks when a
// field is assigned: the type (3421), the range (3349), the field size (3163)
// and the size of the whole record (3047). Checks that concern the whole
// record (Required, zero-length strings, keys) come at update time.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/record.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/long_value.h"
#include "jet/row.h"
#include "jet/schema.h"
#include "jet/value.h"

namespace jet {

struct staged_value {
  enum class state : std::uint8_t { unset, null, set };
  state st = state::unset;
  bool boolean = false;
  std::uint8_t fixed[17] = {};
  // Variable columns: the stored bytes (Text), or the long value's content
  // (Memo, OLE) without its header.
  std::string data;
  // Text and Memo in Jet 4: the value in UTF-16 (index keys are built from
  // it).
  std::u16string text16;
  // A very long Memo or OLE value set from bytes its caller keeps until the
  // record is appended (record::set with `held`): neither `data` nor
  // `text16` holds it; `held` is the value as given (Memo: its UTF-8 text)
  // and `held_size` the size it is stored with. held_value_bytes gives the
  // stored bytes when the row is written.
  std::string_view held;
  std::size_t held_size = 0;
  bool is_null() const { return st != state::set; }
  bool is_held() const { return held.data() != nullptr; }
  // Bytes stored: `data`, or those of a held value.
  std::size_t stored_size() const { return is_held() ? held_size : data.size(); }
};

// The stored bytes of a held long value of a column of type `type`, front to
// back, a slice at a time: the bytes as given for OLE, for Memo the text
// converted as set() converts it (UTF-16 in Jet 4, code page 1252 in Jet 3).
// Takes memory for one slice, whatever the value's size.
class held_value_bytes {
 public:
  held_value_bytes(const format_info& fmt, data_type type, std::string_view held);
  // Copies the next n stored bytes to out (as many as remain at most).
  void read(std::uint8_t* out, std::size_t n);
  // Passes over the whole value: the bytes it is stored with; false for a
  // text that does not convert (Jet 4: not valid UTF-8). `replaced` tells
  // whether characters were replaced to fit the code page (Jet 3).
  static bool measure(const format_info& fmt, data_type type, std::string_view held,
                      std::size_t& size, bool& replaced);

 private:
  enum class form : std::uint8_t { bytes, utf16, cp1252 };
  // Converts the next slice of the text into buffer_; false when none is
  // left. `exact` is false when characters were replaced (Jet 3).
  bool next_slice(bool& exact);

  form form_;
  std::string_view rest_;  // not converted yet
  std::string buffer_;     // converted, given from `at_`
  std::size_t at_ = 0;
  std::u16string units_;
  bool bad_ = false;  // a slice did not convert
};

class record {
 public:
  record(const format_info& fmt, const table_shape& table);

  void clear();
  std::size_t size() const { return values_.size(); }
  const staged_value& operator[](std::size_t column) const { return values_[column]; }
  staged_value& at(std::size_t column) { return values_[column]; }

  // Converts and stores `v` for column `index` (position in table.columns).
  // On failure raises jet::error and leaves the column as it was. With
  // `held`, the caller keeps the text or bytes of `v` where they are,
  // unchanged, until the record is appended, cleared or the column set
  // again: a very long Memo or OLE value is then not copied but written
  // from there (a column of an index is copied all the same).
  void set(std::size_t index, const value& v, bool held = false);
  // Stores a value as set() converted it before (a copy of (*this)[index]
  // of a record of the same table): the same checks of the row's size, no
  // conversion.
  void set_staged(std::size_t index, const staged_value& s);
  // True when the last set() stored a text with characters replaced to fit
  // the code page (Jet 3: see utf8_to_cp1252).
  bool text_replaced() const { return text_replaced_; }
  // The value of a column as the caller would read it back.
  owned_value get(std::size_t index) const;

  // Bytes the record would take in a row with every Memo/OLE value moved out
  // of the row.
  std::size_t minimum_row_size() const;

 private:
  std::size_t in_row_size(std::size_t index, const staged_value& s) const;
  // The most common values (a whole number into a Long Integer field, a
  // date or a real into a Date/Time or Double field) need no check that
  // can fail once they are converted: they are stored straight into the
  // field's staged value. False, and nothing changed, for any other.
  static bool set_in_place(const column_shape& c, staged_value& d, const value& v);
  // Makes s refer to v's bytes for column `index` when the value is long
  // enough to be worth it and the column is in no index; false, s
  // unchanged, otherwise. Raises what set() raises for the value.
  bool hold(std::size_t index, const value& v, staged_value& s);
  // Takes the row bytes of column `index` holding s instead of its value;
  // refuses (3047) a value that makes the row too large.
  void count_row_bytes(std::size_t index, const staged_value& s);

  const format_info& fmt_;
  const table_shape& table_;
  row_length_rule length_;
  std::vector<staged_value> values_;
  std::size_t var_bytes_ = 0;  // in-row bytes of the variable columns set
  staged_value scratch_;
  std::string converted_;  // a value turned into text
  bool text_replaced_ = false;
};

// A new Replication ID (16 bytes as stored): random, with the version and
// variant bits of a version 4 GUID.
std::string new_replication_id();

}  // namespace jet
