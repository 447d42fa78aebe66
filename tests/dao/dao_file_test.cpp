// The temporary file a database is built in: it replaces the destination only
// on commit, and leaves nothing behind otherwise, even when the process dies.
#include "dao/dao_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tk/tk_exception.h"

namespace fs = std::filesystem;

namespace {

class DaoTempFile : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-dao-file-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dest_ = (dir_ / "out.mdb").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  static std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::string dest_;
};

TEST_F(DaoTempFile, CommitReplacesTheDestination) {
  write_text(dest_, "old");
  ::chmod(dest_.c_str(), 0640);
  {
    dao_temp_file tmp(dest_, false);
    EXPECT_EQ(read_text(tmp.path()), "");
    write_text(tmp.path(), "new database");
    EXPECT_EQ(read_text(dest_), "old");  // untouched until the commit
    tmp.commit();
    EXPECT_TRUE(tmp.committed());
  }
  EXPECT_EQ(read_text(dest_), "new database");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
  struct stat st;
  ASSERT_EQ(::stat(dest_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DaoTempFile, CommitCreatesAMissingDestination) {
  {
    dao_temp_file tmp(dest_, false);
    write_text(tmp.path(), "fresh");
    tmp.commit();
  }
  EXPECT_EQ(read_text(dest_), "fresh");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
}

TEST_F(DaoTempFile, CopyStartsFromTheExistingFile) {
  write_text(dest_, "existing rows");
  {
    dao_temp_file tmp(dest_, true);
    EXPECT_EQ(read_text(tmp.path()), "existing rows");
    std::ofstream(tmp.path(), std::ios::binary | std::ios::app) << " + appended";
    EXPECT_EQ(read_text(dest_), "existing rows");
    tmp.commit();
  }
  EXPECT_EQ(read_text(dest_), "existing rows + appended");
}

TEST_F(DaoTempFile, WithoutCommitNothingChanges) {
  write_text(dest_, "old");
  {
    dao_temp_file tmp(dest_, true);
    write_text(tmp.path(), "half-written");
  }
  EXPECT_EQ(read_text(dest_), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
}

TEST_F(DaoTempFile, AKilledProcessLeavesNoPartialFile) {
  write_text(dest_, "old");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dao_temp_file tmp(dest_, true);
    std::ofstream(tmp.path(), std::ios::binary | std::ios::trunc) << "partial";
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_text(dest_), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
}

// Where the system has no unnamed files: a hidden file beside the
// destination, renamed on commit, removed otherwise and by the signal path.
TEST_F(DaoTempFile, NamedFallback) {
  write_text(dest_, "old");
  {
    dao_temp_file tmp(dest_, true, false);
    EXPECT_EQ(fs::path(tmp.path()).parent_path(), dir_);
    EXPECT_EQ(fs::path(tmp.path()).filename().string().rfind(".out.mdb.qm-", 0), 0u);
    EXPECT_EQ(read_text(tmp.path()), "old");
    write_text(tmp.path(), "new");
    tmp.commit();
  }
  EXPECT_EQ(read_text(dest_), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
  {
    dao_temp_file tmp(dest_, false, false);
    EXPECT_EQ(entries().size(), 2u);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dao_temp_file tmp(dest_, true, false);
    dao_temp_file::remove_all_on_signal();  // what the program's handler does
    ::_exit(entries().size() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
  EXPECT_EQ(read_text(dest_), "new");
}

TEST_F(DaoTempFile, FailuresNameTheDestination) {
  EXPECT_THROW(dao_temp_file((dir_ / "missing" / "x.mdb").string(), false), tk_exception);
  try {
    dao_temp_file tmp(dest_, true);  // nothing to copy
    FAIL();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level, 1);
    EXPECT_NE(e.message.find(dest_), std::string::npos) << e.message;
  }
  EXPECT_TRUE(entries().empty());
}

}  // namespace
