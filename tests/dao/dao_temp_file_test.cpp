// The temporary file a database is built in: it replaces the destination only
// on commit, and leaves nothing behind otherwise, even when the process dies.
#include "dao/dao_temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dao/dao_exception.h"
#include "jet/error.h"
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
    EXPECT_EQ(e.level, tk_severity::ends_conversion);
    EXPECT_NE(e.message.find(dest_), std::string::npos) << e.message;
  }
  EXPECT_TRUE(entries().empty());
}

// A destination whose name is as long as the folder allows: the hidden name,
// which adds its own tail, is cut from the destination's name to fit.
TEST_F(DaoTempFile, LongDestinationNamesKeepTheHiddenNameWithinTheLimit) {
  const std::string long_dest = (dir_ / (std::string(251, 'n') + ".mdb")).string();
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    {
      dao_temp_file tmp(long_dest, false, unnamed);
      write_text(tmp.path(), unnamed ? "one" : "two");
      tmp.commit();
    }
    EXPECT_EQ(read_text(long_dest), unnamed ? "one" : "two");
    EXPECT_EQ(entries().size(), 1u);
  }
}

// A process that holds a byte-range lock on `path` (a read lock on one byte,
// as Access takes them through a file server) until the object dies.
class other_process_lock {
 public:
  explicit other_process_lock(const std::string& path, off_t offset) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
      struct flock l {};
      l.l_type = F_RDLCK;
      l.l_whence = SEEK_SET;
      l.l_start = offset;
      l.l_len = 1;
      const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1)
        ::_exit(1);
      char c;
      while (::read(done[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char ok = 'n';
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~other_process_lock() {
    if (done_ >= 0)
      ::close(done_);
    if (pid_ > 0)
      ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool held_ = false;
};

std::string in_use_text(int number, const std::string& dest) {
  return jet::error(number, dest).description();
}

// The destination's lock: one run at a time, whoever else holds the database
// is honoured, and the lock file goes with the lock.
TEST_F(DaoTempFile, DestinationLock) {
  write_text(dest_, "old");
  const std::string ldb = (dir_ / "out.ldb").string();
  const auto refused = [&](bool replace) -> std::string {
    try {
      dao_dest_lock second(dest_, replace);
    } catch (const dao_exception& e) {
      EXPECT_EQ(e.level, tk_severity::ends_conversion);
      return e.message;
    }
    return "not refused";
  };
  {
    dao_dest_lock first(dest_, true);
    EXPECT_EQ(first.path(), ldb);
    EXPECT_TRUE(fs::exists(ldb));
    // Another run on the same database, in this process or another.
    EXPECT_EQ(refused(true), in_use_text(3196, dest_));
    EXPECT_EQ(refused(false), in_use_text(3045, dest_));
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
  // Byte-range locks of another process, on the lock file or on the database.
  for (const std::string& path : {ldb, dest_}) {
    SCOPED_TRACE(path);
    other_process_lock other(path, 0x10000000);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(refused(false), in_use_text(3045, dest_));
  }
  fs::remove(ldb);  // left by the other process
  { dao_dest_lock again(dest_, false); }
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mdb"});
}

// Hidden files that runs which died left beside the destination are removed
// when the next run takes the lock; those of live processes, and names of
// another form, stay.
TEST_F(DaoTempFile, LeftoversOfDeadRunsAreRemovedUnderTheLock) {
  write_text(dest_, "old");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dao_temp_file tmp(dest_, true, false);
    ::raise(SIGKILL);  // no handler removes the file
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ASSERT_EQ(entries().size(), 2u);
  write_text((dir_ / ".out.mdb.qm-0123456789ab").string(), "another form");
  write_text((dir_ / ".other.mdb.qm-7fffff00-abc").string(), "another destination");
  dao_temp_file live(dest_, false, false);  // this process's own
  const std::size_t before = entries().size();
  {
    dao_dest_lock lock(dest_, true);
    EXPECT_EQ(entries().size(), before);  // the dead run's file is gone, the lock file came
  }
  std::vector<std::string> names = entries();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{".other.mdb.qm-7fffff00-abc", ".out.mdb.qm-0123456789ab",
                                    fs::path(live.path()).filename().string(), "out.mdb"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
