#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "../tk/tk_test_support.h"
#include "engine/dest_check.h"
#include "tk/tk_exception.h"

namespace {

using tk_test::temp_dir;

// What validate_dest / check_dest raise: "" when nothing.
std::string raised(const std::function<void()>& check) {
  try {
    check();
    return "";
  } catch (const tk_exception& e) {
    return std::to_string(tk_severity_number(e.level)) + ":" + e.message;
  }
}

const char k_folder[] = "1:Destination name should specify a file, not folder.";
const char k_read_only[] = "1:Destination name specifies an existing read-only file.";
const char k_no_path[] =
    "1:Destination path does not exist.\nPlease verify the correct path was given.";

TEST(DestCheck, NameChecksInOrder) {
  temp_dir dir;
  std::filesystem::create_directory(dir / "folder.mdb");
  const std::string existing = dir.write("old.mdb", "old");
  struct row {
    std::string dest;
    std::string expected;
  };
  const row rows[] = {
      {dir / "folder.mdb", k_folder},
      {dir / "folder.mdb/", k_folder},
      {dir / "missing/new.mdb", k_no_path},
      {dir / "old.mdb/new.mdb", k_no_path},  // the "folder" is a file
      {dir / "new.mdb", ""},
      {existing, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dest);
    EXPECT_EQ(raised([&] { validate_dest(r.dest); }), r.expected);
    for (int mode = 0; mode <= 3; ++mode)
      EXPECT_EQ(raised([&] { check_dest(r.dest, mode); }), r.expected);
  }
  // An existing destination is never removed by the check, in any mode: the
  // conversion replaces it only when it has written the new database.
  EXPECT_TRUE(std::filesystem::exists(existing));
}

TEST(DestCheck, ReadOnlyFileAndFolderThatDoesNotLetItBeReplaced) {
  temp_dir dir;
  const std::string read_only = dir.write("ro.mdb", "x");
  std::filesystem::permissions(read_only, std::filesystem::perms(0444));
  auto refused = tk_test::run_unprivileged(
      [&] { return raised([&] { validate_dest(read_only); }) == k_read_only; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(*refused);

  // A writable file in a folder this user may not change: mode 0 must be
  // refused before anything is converted, with the system's text; the other
  // modes open the file in place and pass.
  std::filesystem::create_directory(dir / "locked");
  const std::string in_locked = dir.write("locked/db.mdb", "x");
  std::filesystem::permissions(in_locked, std::filesystem::perms(0666));
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
  const std::string denied = "1:" + std::string(std::strerror(EACCES));
  auto outcome = tk_test::run_unprivileged([&] {
    return raised([&] { check_dest(in_locked, 0); }) == denied &&
           raised([&] { check_dest(in_locked, 1); }).empty() &&
           raised([&] { check_dest(in_locked, 3); }).empty();
  });
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0755));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(*outcome);
}

}  // namespace
