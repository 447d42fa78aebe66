#include "dao/dao_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "tk/tk_exception.h"
#include "tk/tk_fname.h"
#include "tk/tk_trace.h"

namespace {

// Named temporary files for the signal handler: fixed storage, since a
// handler may neither allocate nor lock.
constexpr int k_slots = 8;
char g_paths[k_slots][PATH_MAX];
std::atomic<int> g_used[k_slots];

int register_path(const std::string& path) {
  if (path.size() >= PATH_MAX)
    return -1;
  for (int i = 0; i < k_slots; ++i) {
    int expected = 0;
    if (g_used[i].compare_exchange_strong(expected, 2)) {  // 2: being written
      std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
      g_used[i].store(1);
      return i;
    }
  }
  return -1;
}

void release_path(int& slot) {
  if (slot >= 0)
    g_used[slot].store(0);
  slot = -1;
}

[[noreturn]] void fail(const std::string& what, const std::string& name, int err) {
  throw tk_exception(what + " '" + name + "': " + std::strerror(err), 1);
}

std::string folder_of(const std::string& dest) {
  return tk_file_name(dest).get_folder();
}

std::string base_name_of(const std::string& dest) {
  tk_file_name f(dest);
  return f.name + f.extension;
}

// A fresh hidden name beside the destination: ".<name>.qm-<random>".
std::string hidden_name(const std::string& dest) {
  static std::mt19937_64 rng{std::random_device{}()};
  char tail[24];
  std::snprintf(tail, sizeof tail, ".qm-%012llx",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return folder_of(dest) + "." + base_name_of(dest) + tail;
}

mode_t default_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void copy_file(const std::string& from, int to_fd) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    fail("Cannot read", from, errno);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int err = errno;
      ::close(in);
      fail("Cannot read", from, err);
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to_fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR)
          continue;
        int err = errno;
        ::close(in);
        fail("Cannot copy", from, err);
      }
      done += w;
    }
  }
  ::close(in);
}

void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

dao_temp_file::dao_temp_file(std::string dest, bool copy_existing, bool allow_unnamed)
    : dest_(std::move(dest)) {
  tk_trace(2, "dao_temp_file::dao_temp_file(%s, %d)", dest_.c_str(), copy_existing ? 1 : 0);
  struct stat existing;
  const bool exists = ::stat(dest_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
#ifdef O_TMPFILE
  if (allow_unnamed)
    fd_ = ::open(folder_of(dest_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(path_.c_str(), R_OK | W_OK) != 0) {  // no /proc: a named file then
      ::close(fd_);
      fd_ = -1;
    }
  }
#endif
  if (fd_ < 0)
    create_named();
  ::fchmod(fd_, exists ? (existing.st_mode & 07777) : default_file_mode());
  if (copy_existing) {
    try {
      copy_file(dest_, fd_);
    } catch (...) {
      release();
      throw;
    }
  }
  tk_trace(2, "Temporary file: %s", path_.c_str());
}

void dao_temp_file::create_named() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_name(dest_);
    fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      named_ = name;
      path_ = name;
      slot_ = register_path(named_);
      return;
    }
    if (errno != EEXIST)
      break;
  }
  fail("Cannot create a temporary file in", folder_of(dest_), errno);
}

dao_temp_file::~dao_temp_file() {
  release();
}

void dao_temp_file::release() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (!committed_ && !named_.empty())
    ::unlink(named_.c_str());
  named_.clear();
  release_path(slot_);
}

void dao_temp_file::commit() {
  tk_trace(2, "dao_temp_file::commit(%s)", dest_.c_str());
  if (committed_)
    return;
  if (::fsync(fd_) != 0)
    fail("Cannot write", dest_, errno);
  if (named_.empty()) {
    // Give the unnamed file a hidden name first: a rename is the only way to
    // replace an existing file in one step.
    for (int attempt = 0; attempt < 100 && named_.empty(); ++attempt) {
      std::string name = hidden_name(dest_);
      if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = name;
        slot_ = register_path(named_);
      } else if (errno != EEXIST) {
        fail("Cannot write", dest_, errno);
      }
    }
    if (named_.empty())
      fail("Cannot write", dest_, EEXIST);
  }
  if (::rename(named_.c_str(), dest_.c_str()) != 0)
    fail("Cannot replace", dest_, errno);
  committed_ = true;
  release_path(slot_);
  sync_folder(folder_of(dest_));
}

void dao_temp_file::remove_all_on_signal() {
  for (int i = 0; i < k_slots; ++i)
    if (g_used[i].load() == 1)
      ::unlink(g_paths[i]);
}
