#include "dao/dao_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "dao/dao_database.h"
#include "dao/dao_exception.h"
#include "dao/dao_jet_call.h"
#include "dao/dao_temp_file.h"
#include "jet/database.h"
#include "jet/write_behind_page_store.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

constexpr const char* k_load_failed =
    "Failed to load Data Access Objects (DAO) support library.\r\nMicrosoft Access installation "
    "is required to proceed with\r\nthe application.\r\n";
constexpr const char* k_not_access = "File '%s' does not comply with MS Access format.";
constexpr int k_create_mode = 0x12;

// The page store cannot raise from its destructor: a failure to write the
// last pages is traced.
void trace_lost_pages(std::string_view reason) {
  const std::string text(reason);
  tk_trace(2, "Writing the last pages failed: %s", text.c_str());
}

bool writable(const std::filesystem::path& p) {
  using std::filesystem::perms;
  std::error_code ec;
  const perms mode = std::filesystem::status(p, ec).permissions();
  if (ec || (mode & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
    return false;
  return ::access(p.c_str(), W_OK) == 0;
}

}  // namespace

dao_engine::dao_engine() {
  tk_trace(2, "dao_engine::ctor");
}

namespace {

// For tests only: QM_TEST_MAX_FILE_SIZE (bytes) lowers the size limit of the
// files written below the format's own, so that a test reaches the limit with
// a few megabytes of data. A value that does not lower it is ignored.
void apply_test_size_limit(jet::engine& engine) {
  const char* value = std::getenv("QM_TEST_MAX_FILE_SIZE");
  if (value == nullptr)
    return;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(value, &end, 10);
  if (end == value || *end != '\0' || bytes == 0 ||
      bytes >= jet::format_of(engine.format()).max_file_size)
    return;
  tk_trace(1, "Size limit lowered to %llu bytes", bytes);
  engine.set_max_file_size(bytes);
}

}  // namespace

dao_engine::~dao_engine() {
  tk_trace(2, "dao_engine::dtor");
}

bool dao_engine::set_version_if(int code) {
  tk_trace(2, "dao_engine::set_version_if(%d)", code);
  if (version_ != k_no_engine) {
    TK_ASSERT(engine_ != nullptr);
    engine_.reset();
    version_ = k_no_engine;
  }
  switch (code) {
    case k_access_2000:
      engine_ = std::make_unique<jet::engine>(jet::file_format::jet4);
      break;
    case k_access_97:
      engine_ = std::make_unique<jet::engine>(jet::file_format::jet3);
      break;
    case 2:
      tk_trace(1, "Failed to create ClassFactory");
      return false;
    default:
      TK_FAIL();
  }
  version_ = code;
  apply_test_size_limit(*engine_);
  return true;
}

void dao_engine::set_version(int code) {
  tk_trace(2, "dao_engine::set_version(%d)", code);
  if (!set_version_if(code))
    throw tk_exception(k_load_failed, tk_severity::ends_conversion);
}

std::unique_ptr<udb_database> dao_engine::create_db(const std::string& name) {
  tk_trace(2, "dao_engine::create_db (%s)", name.c_str());
  TK_ASSERT(engine_ != nullptr);
  auto file = std::make_unique<dao_temp_file>(name, false);
  auto store = std::make_unique<jet::write_behind_page_store>(
      file->fd(), jet::format_of(engine_->format()).page_size, trace_lost_pages);
  auto db = dao_call([&] { return engine_->create_database(std::move(store), name); });
  if (db == nullptr)
    throw tk_exception(tk_exception::k_unknown, tk_severity::ends_conversion);
  return std::make_unique<dao_database>(name, std::move(db), std::move(file), k_create_mode);
}

std::unique_ptr<udb_database> dao_engine::open_db(const std::string& name, int mode,
                                                  const std::string& password) {
  tk_trace(2, "dao_engine::open_db(%s, mode=%d)", name.c_str(), mode);
  TK_ASSERT(engine_ != nullptr);
  (void)password;  // Access database passwords are not supported by the Jet engine yet.
  const bool read_only = (mode & udb_mode_read_only) != 0;
  // Jet opens a file for writing only when the file and its folder (where
  // its lock file goes) may be written; the read-only attribute (a mode
  // without write permission) keeps it out whoever the user is. The copy is
  // renamed over the destination in that folder at the end.
  if (!read_only) {
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    if (!writable(name) || !writable(folder.empty() ? "." : folder))
      throw dao_exception(jet::error(jet::err::cannot_open, name));
  }
  // The database is changed in a copy beside the destination; commit puts the
  // copy in its place, so the destination stays as it was until the
  // conversion has run to its end. The engine works on the copy's pages.
  auto file = std::make_unique<dao_temp_file>(name, true);
  const auto format = jet::engine::file_format_of(file->path());
  if (!format)
    throw dao_exception(jet::error(jet::err::unrecognized_format, name));
  auto store = std::make_unique<jet::write_behind_page_store>(
      file->fd(), jet::format_of(*format).page_size, trace_lost_pages);
  if (!store->whole_pages())
    throw dao_exception(jet::error(jet::err::cannot_open_database, name));
  tk_trace(1, "Open database using DAO engine");
  // Named after the destination, which is what the engine's messages name.
  auto db = dao_call([&] { return engine_->open_database(std::move(store), name, read_only); });
  if (db == nullptr)
    throw tk_exception(tk_exception::k_unknown, tk_severity::ends_conversion);
  return std::make_unique<dao_database>(name, std::move(db), std::move(file), mode);
}

int dao_engine::get_acc_version(const std::string& path) {
  tk_trace(2, "dao_engine::get_acc_version(%s)", path.c_str());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  int byte = -1;
  if (f != nullptr) {
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 21 && std::fseek(f, 20, SEEK_SET) == 0)
      byte = std::fgetc(f);
    std::fclose(f);
  }
  if (byte == 0)
    return k_access_97;
  if (byte == 1)
    return k_access_2000;
  throw tk_exception(k_not_access, path, tk_severity::ends_conversion);
}
