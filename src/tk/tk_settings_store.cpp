/*
 * tk_memory_store keeps keys as a map of value maps, and open_ points at the one that create()
 * opened. tk_reg_key owns a store and forwards each call to it after checking that a key is open;
 * a wrong-type answer becomes an internal assertion instead of a code. The exchange helpers build
 * on its query and set calls, so one function with a save flag both loads and saves a value.
 */
#include "tk/tk_settings_store.h"

#include "tk/tk_exception.h"

int tk_memory_store::create(const std::string& key_path) {
  if (!deny.empty() && key_path == deny)
    return k_tk_reg_access_denied;
  // operator[] creates a missing key; a pointer into a std::map stays valid while other keys are
  // added, until this key is erased from keys.
  open_ = &keys[key_path];
  return k_tk_reg_ok;
}

int tk_memory_store::close() {
  // Closing keeps the values in keys, so a later create of the same path sees them again.
  open_ = nullptr;
  return k_tk_reg_ok;
}

int tk_memory_store::query_dword(const std::string& name, std::uint32_t& number) {
  if (open_ == nullptr)
    return k_tk_reg_invalid_handle;
  auto it = open_->find(name);
  if (it == open_->end())
    return k_tk_reg_not_found;
  if (it->second.type != value_type::dword)
    return k_tk_reg_wrong_type;
  number = it->second.number;
  return k_tk_reg_ok;
}

int tk_memory_store::query_string(const std::string& name, std::string& text) {
  if (open_ == nullptr)
    return k_tk_reg_invalid_handle;
  auto it = open_->find(name);
  if (it == open_->end())
    return k_tk_reg_not_found;
  if (it->second.type != value_type::string)
    return k_tk_reg_wrong_type;
  text = it->second.text;
  return k_tk_reg_ok;
}

int tk_memory_store::set_dword(const std::string& name, std::uint32_t number) {
  if (open_ == nullptr)
    return k_tk_reg_invalid_handle;
  (*open_)[name] = value{value_type::dword, number, {}};
  return k_tk_reg_ok;
}

int tk_memory_store::set_string(const std::string& name, const std::string& text) {
  if (open_ == nullptr)
    return k_tk_reg_invalid_handle;
  (*open_)[name] = value{value_type::string, 0, text};
  return k_tk_reg_ok;
}

int tk_memory_store::remove(const std::string& name) {
  if (open_ == nullptr)
    return k_tk_reg_invalid_handle;
  // Erasing a missing name does nothing, as the store contract asks.
  open_->erase(name);
  return k_tk_reg_ok;
}

tk_reg_key::tk_reg_key(std::string key_path, std::unique_ptr<tk_settings_store> store)
    : path_(std::move(key_path)), store_(std::move(store)) {}

tk_reg_key::~tk_reg_key() {
  // The owned store is destroyed by unique_ptr after this, so its key is closed first.
  if (is_open())
    store_->close();
}

int tk_reg_key::create() {
  TK_ASSERT(store_ != nullptr);
  // No is_open check here: an open key is closed by the store's create itself.
  return store_->create(path_);
}

int tk_reg_key::close() {
  if (!is_open())
    return k_tk_reg_ok;
  return store_->close();
}

int tk_reg_key::query_dword(const std::string& name, std::uint32_t& value) {
  if (!is_open())
    return k_tk_reg_invalid_handle;
  std::uint32_t number = 0;
  int rc = store_->query_dword(name, number);
  // Wrong type throws instead of being returned, so callers never receive k_tk_reg_wrong_type.
  TK_ASSERT(rc != k_tk_reg_wrong_type);
  if (rc == k_tk_reg_ok)
    value = number;
  return rc;
}

int tk_reg_key::query_string(const std::string& name, std::string& value) {
  if (!is_open())
    return k_tk_reg_invalid_handle;
  std::string text;
  int rc = store_->query_string(name, text);
  TK_ASSERT(rc != k_tk_reg_wrong_type);
  if (rc == k_tk_reg_ok)
    value = text.substr(0, text.find('\0'));
  return rc;
}

int tk_reg_key::set_dword(std::uint32_t value, const std::string& name) {
  // Unlike the queries, a write with no open key throws instead of returning
  // k_tk_reg_invalid_handle.
  TK_ASSERT(is_open());
  return store_->set_dword(name, value);
}

int tk_reg_key::set_string(const std::string& text, const std::string& name) {
  TK_ASSERT(is_open());
  return store_->set_string(name, text);
}

int tk_reg_key::remove(const std::string& name) {
  if (!is_open())
    return k_tk_reg_invalid_handle;
  return store_->remove(name);
}

bool tk_reg_key::exchange_dword(const std::string& name, std::int32_t& value, bool save) {
  if (!is_open())
    return false;
  // The bit pattern is kept: -1 saves as 4294967295 and loads back as -1.
  if (save)
    return set_dword(static_cast<std::uint32_t>(value), name) == k_tk_reg_ok;
  std::uint32_t number = 0;
  if (query_dword(name, number) != k_tk_reg_ok)
    return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

bool tk_reg_key::exchange_bool(const std::string& name, bool& value, bool save) {
  if (!is_open())
    return false;
  if (save)
    return set_dword(value ? 1 : 0, name) == k_tk_reg_ok;
  std::uint32_t number = 0;
  if (query_dword(name, number) != k_tk_reg_ok)
    return false;
  // A stored 2 loads as true and saves back as 1.
  value = number != 0;
  return true;
}

bool tk_reg_key::exchange_string(const std::string& name, std::string& value, bool save) {
  if (!is_open())
    return false;
  if (save)
    return set_string(value, name) == k_tk_reg_ok;
  std::string text;
  // A failed query, a missing value included, returns false and leaves value as it was, so the
  // caller's default survives.
  if (query_string(name, text) != k_tk_reg_ok)
    return false;
  value = std::move(text);
  return true;
}
