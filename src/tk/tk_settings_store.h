// tk_reg_key: one key of the user's saved settings, read and written through
// one "exchange" call per value.
//
// Where the values live is the business of a tk_settings_store: the toolkit
// knows none (it has no desktop library); the wizard supplies one on Qt's
// QSettings (an INI file in the user's configuration folder on Linux, the
// registry of the current user on Windows), and tests use tk_memory_store.
// Values are 32-bit numbers ("dword") or texts, as in the registry.
//
// Error codes follow the registry's: 0 success, k_tk_reg_not_found for a
// missing value, other non-zero codes for other failures. A value of the
// right name but of the wrong type is an internal error (only this program
// writes these keys). Not locked: used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

enum : int {
  k_tk_reg_ok = 0,
  k_tk_reg_not_found = 2,       // no such value (or no such key)
  k_tk_reg_access_denied = 5,   // the key cannot be opened for reading and writing
  k_tk_reg_invalid_handle = 6,  // no key is open
  k_tk_reg_wrong_type = 13,     // the value is not of the type asked for
};

// One backing store of settings keys.
class tk_settings_store {
 public:
  virtual ~tk_settings_store() = default;

  // Opens the key at `key_path` ("Software\Corvanta\Quillmoor"), creating it
  // when missing, for reading and writing; a key already open is closed first.
  virtual int create(const std::string& key_path) = 0;
  virtual int close() = 0;
  virtual bool is_open() const = 0;

  // Read one value; k_tk_reg_wrong_type when it is not a 32-bit number (a
  // text that reads as one counts as one where the store keeps no types, as
  // an INI file does), or not a text. The text is given as stored, a NUL
  // included.
  virtual int query_dword(const std::string& name, std::uint32_t& number) = 0;
  virtual int query_string(const std::string& name, std::string& text) = 0;
  virtual int set_dword(const std::string& name, std::uint32_t value) = 0;
  virtual int set_string(const std::string& name, const std::string& text) = 0;
  // Removes a value; a missing value is not an error.
  virtual int remove(const std::string& name) = 0;
};

// A store in memory: the keys of one object, for tests and tools. A key that
// `deny` names cannot be opened.
class tk_memory_store : public tk_settings_store {
 public:
  enum class value_type { dword, string };
  struct value {
    value_type type = value_type::string;
    std::uint32_t number = 0;
    std::string text;
  };
  using key = std::map<std::string, value>;

  int create(const std::string& key_path) override;
  int close() override;
  bool is_open() const override { return open_ != nullptr; }
  int query_dword(const std::string& name, std::uint32_t& number) override;
  int query_string(const std::string& name, std::string& text) override;
  int set_dword(const std::string& name, std::uint32_t value) override;
  int set_string(const std::string& name, const std::string& text) override;
  int remove(const std::string& name) override;

  std::map<std::string, key> keys;
  std::string deny;

 private:
  key* open_ = nullptr;
};

class tk_reg_key {
 public:
  // No key open yet; `store` is where the key lives (owned).
  tk_reg_key(std::string key_path, std::unique_ptr<tk_settings_store> store);
  ~tk_reg_key();
  tk_reg_key(const tk_reg_key&) = delete;
  tk_reg_key& operator=(const tk_reg_key&) = delete;

  // Opens or creates the key with full access. A null store is an internal error.
  int create();
  // Closes the key; k_tk_reg_ok when none was open.
  int close();
  bool is_open() const { return store_ && store_->is_open(); }
  const std::string& path() const { return path_; }

  // A value that is not a 32-bit number is an internal error.
  int query_dword(const std::string& name, std::uint32_t& value);
  // A value that is not a text is an internal error. The text is cut at its
  // first NUL.
  int query_string(const std::string& name, std::string& value);
  // Writing with no open key is an internal error.
  int set_dword(std::uint32_t value, const std::string& name);
  int set_string(const std::string& text, const std::string& name);
  int remove(const std::string& name);

  // Each exchange saves the variable into the value (save true) or loads the
  // value into the variable; it answers false when no key is open or the
  // store call failed, and a failed load leaves the variable as it was.
  bool exchange_dword(const std::string& name, std::int32_t& value, bool save);
  // Saved as the number 1 or 0; any non-zero number loads as true.
  bool exchange_bool(const std::string& name, bool& value, bool save);
  bool exchange_string(const std::string& name, std::string& value, bool save);

 private:
  std::string path_;
  std::unique_ptr<tk_settings_store> store_;
};
