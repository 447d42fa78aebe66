#include "tk/tk_file_name.h"

#include <gtest/gtest.h>

#include "tk/tk_exception.h"
#include "tk_test_support.h"

namespace {

using tk_test::temp_dir;

TEST(TkIsFileExist, FilesFoldersAndAccess) {
  temp_dir dir;
  const std::string file = dir.write("a.mdb", "x");
  const std::string read_only = dir.write("ro.mdb", "x");
  std::filesystem::permissions(read_only, std::filesystem::perms(0444));

  EXPECT_TRUE(tk_is_file_exist(file, 0));
  EXPECT_TRUE(tk_is_file_exist(file, 1));
  EXPECT_FALSE(tk_is_file_exist(dir / "missing.mdb", 0));
  EXPECT_FALSE(tk_is_file_exist("", 0));
  // A folder is not a file, whatever the mode.
  EXPECT_FALSE(tk_is_file_exist(dir.path().string(), 0));
  EXPECT_FALSE(tk_is_file_exist(dir.path().string(), 1));

  EXPECT_TRUE(tk_is_file_exist(read_only, 0));
  auto writable = tk_test::run_unprivileged([&] { return tk_is_file_exist(read_only, 1); });
  ASSERT_TRUE(writable.has_value());
  EXPECT_FALSE(*writable);
}

TEST(TkIsPathExist, FoldersOnlyAndCurrentDirectoryKept) {
  temp_dir dir;
  const std::string file = dir.write("f", "x");
  const std::string before = tk_test::cwd();
  EXPECT_TRUE(tk_is_path_exist(dir.path().string()));
  EXPECT_TRUE(tk_is_path_exist(dir.path().string() + "/"));
  EXPECT_FALSE(tk_is_path_exist(file));
  EXPECT_FALSE(tk_is_path_exist(dir / "missing"));
  EXPECT_TRUE(tk_is_path_exist(""));  // the program's folder
  EXPECT_EQ(tk_test::cwd(), before);
}

TEST(TkModulePath, NamesThisProgram) {
  const std::string path = tk_get_module_path();
  EXPECT_EQ(std::filesystem::path(path).filename(), "tk_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  const std::string dir = tk_get_module_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(path.substr(0, dir.size()), dir);
}

TEST(TkFileName, SplitsAbsolutePaths) {
  const std::string here = tk_test::cwd() + "/";
  struct row {
    std::string path, directory, name, extension;
  };
  const row rows[] = {
      {"out", here, "out", ""},
      {"report.txt", here, "report", ".txt"},
      {"sub/../x.mdb", here, "x", ".mdb"},
      {"/data/out/shop.accdb", "/data/out/", "shop", ".accdb"},
      {"/data/./out//a.b.c", "/data/out/", "a.b", ".c"},
      {"/data/.profile", "/data/", ".profile", ""},
      {"/data/name.", "/data/", "name", "."},
      {"/data/dir/", "/data/dir/", "", ""},
      {"/", "/", "", ""},
      {"/a/b/../../c", "/", "c", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    tk_file_name f(r.path);
    EXPECT_EQ(f.drive, "");
    EXPECT_EQ(f.directory, r.directory);
    EXPECT_EQ(f.name, r.name);
    EXPECT_EQ(f.extension, r.extension);
    EXPECT_EQ(f.get_folder(), r.directory);
    EXPECT_EQ(f.get_path(), r.directory + r.name + r.extension);
  }
}

TEST(TkFileName, EmptyPathIsTheProgramFolderWithoutName) {
  tk_file_name f("");
  EXPECT_EQ(f.get_folder(), tk_get_module_dir());
  EXPECT_EQ(f.name, "");
  EXPECT_EQ(f.extension, "");
}

TEST(TkDirKeeper, ChangesForItsScopeOnly) {
  temp_dir dir;
  const std::string before = tk_test::cwd();
  {
    tk_dir_keeper keep(dir.path().string());
    EXPECT_TRUE(keep.valid());
    EXPECT_EQ(std::filesystem::canonical(tk_test::cwd()), std::filesystem::canonical(dir.path()));
  }
  EXPECT_EQ(tk_test::cwd(), before);
  {
    tk_dir_keeper keep(dir / "missing");
    EXPECT_FALSE(keep.valid());
    EXPECT_EQ(tk_test::cwd(), before);
  }
  EXPECT_EQ(tk_test::cwd(), before);
}

}  // namespace
