#include "dao/dao_temp_file.h"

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

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>

#include "dao/dao_exception.h"
#include "jet/error.h"
#include "tk/tk_exception.h"
#include "tk/tk_file_name.h"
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
  throw tk_exception(what + " '" + name + "': " + std::strerror(err), tk_severity::ends_conversion);
}

std::string folder_of(const std::string& dest) {
  return tk_file_name(dest).get_folder();
}

std::string base_name_of(const std::string& dest) {
  tk_file_name f(dest);
  return f.name + f.extension;
}

// The longest file name the destination's folder accepts.
std::size_t name_max(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// Bytes the tail of a hidden name adds: ".qm-", the owner's process id in 8
// hex digits, "-" and 3 random hex digits.
constexpr std::size_t k_tail_size = 16;

// The start of every hidden name beside the destination: "." + its name +
// ".qm-", the name cut (at a character's start) so that the whole hidden name
// stays within the folder's limit however long the destination's name is.
std::string hidden_prefix(const std::string& dest) {
  std::string base = base_name_of(dest);
  const std::size_t max = name_max(folder_of(dest));
  const std::size_t room = max > k_tail_size + 1 ? max - k_tail_size - 1 : 0;
  if (base.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
      --cut;
    base.resize(cut);
  }
  return folder_of(dest) + "." + base + ".qm-";
}

// A fresh hidden name beside the destination: the prefix, then this
// process's id (so that a later run can tell a dead run's leftover from a
// live run's file) and a random number.
std::string hidden_name(const std::string& dest) {
  static std::mt19937_64 rng{std::random_device{}()};
  char tail[24];
  std::snprintf(tail, sizeof tail, "%08lx-%03llx",
                static_cast<unsigned long>(::getpid()) & 0xFFFFFFFFul,
                static_cast<unsigned long long>(rng() & 0xFFFull));
  return hidden_prefix(dest) + tail;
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

namespace {

std::string lock_file_name(const std::string& dest) {
  tk_file_name f(dest);
  f.extension = ".ldb";
  return f.get_path();
}

// Open file description locks where the system has them: they conflict with
// the locks of other runs in the same process too, and closing another
// descriptor of the file does not drop them. They conflict with the classic
// byte-range locks a file server takes for Access as well.
#ifdef F_OFD_SETLK
constexpr int k_set_lock = F_OFD_SETLK;
constexpr int k_get_lock = F_OFD_GETLK;
#else
constexpr int k_set_lock = F_SETLK;
constexpr int k_get_lock = F_GETLK;
#endif

struct flock whole_file(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;  // to the end, however far the file grows
  return l;
}

[[noreturn]] void in_use(const std::string& dest, bool replace) {
  // Jet's message: a database another user or process has open cannot be
  // replaced (3196), nor opened for changes (3045).
  dao_exception e(jet::error(replace ? jet::err::database_in_use : jet::err::file_in_use, dest));
  e.level = tk_severity::ends_conversion;
  throw e;
}

}  // namespace

dao_dest_lock::dao_dest_lock(std::string dest, bool replace)
    : dest_(std::move(dest)), path_(lock_file_name(dest_)) {
  tk_trace(2, "dao_dest_lock::dao_dest_lock(%s)", path_.c_str());
  for (int attempt = 0;; ++attempt) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
      const int err = errno;
      // A folder this user may not write to (or a read-only file system)
      // holds no lock file, as with Jet; the run then fails, or not, as it
      // would have without one, with its own message.
      if (err == EACCES || err == EPERM || err == EROFS) {
        tk_trace(2, "No lock file: %s", std::strerror(err));
        break;
      }
      fail("Cannot create the lock file", path_, err);
    }
    struct flock l = whole_file(F_WRLCK);
    if (::fcntl(fd_, k_set_lock, &l) != 0) {
      const int err = errno;
      if (err == EACCES || err == EAGAIN) {
        release();
        in_use(dest_, replace);
      }
      // A file system without byte-range locks: the run goes on unlocked,
      // as it went before runs were locked.
      tk_trace(2, "The lock file cannot be locked: %s", std::strerror(err));
      ::close(fd_);
      fd_ = -1;
      break;
    }
    // The run that held the lock removes its lock file before it lets go:
    // the file locked must still be the one of that name.
    struct stat held, named;
    if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      locked_ = true;
      slot_ = register_path(path_);  // removed on SIGINT, SIGTERM and SIGHUP too
      break;
    }
    ::close(fd_);
    fd_ = -1;
    if (attempt == 100)
      in_use(dest_, replace);
  }
  // Access holding the database itself (byte-range locks on the file, as a
  // file server takes them), or a program that locked the whole file.
  dest_fd_ = ::open(dest_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (dest_fd_ >= 0) {
    struct flock l = whole_file(F_WRLCK);
    const bool byte_range_held = ::fcntl(dest_fd_, k_get_lock, &l) == 0 && l.l_type != F_UNLCK;
    const bool file_held = ::flock(dest_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (byte_range_held || file_held) {
      release();
      in_use(dest_, replace);
    }
  }
  // Only under the lock: a run on another machine that shares the folder
  // has a process id that means nothing here, but it holds the lock.
  if (locked_)
    remove_leftovers(dest_);
}

dao_dest_lock::~dao_dest_lock() {
  release();
}

void dao_dest_lock::release() {
  if (dest_fd_ >= 0)
    ::close(dest_fd_);
  dest_fd_ = -1;
  if (fd_ >= 0) {
    // Removed while still locked, as Jet removes its lock file when the last
    // user leaves; a run waiting for it then finds the name gone and retries.
    if (locked_)
      ::unlink(path_.c_str());
    ::close(fd_);
  }
  fd_ = -1;
  locked_ = false;
  release_path(slot_);
}

int dao_dest_lock::remove_leftovers(const std::string& dest) {
  const std::string prefix = hidden_prefix(dest);
  const std::string folder = folder_of(dest);
  const std::string start = prefix.substr(folder.size());
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != start.size() + k_tail_size - 4 || name.compare(0, start.size(), start) != 0)
      continue;
    // The tail: the owner's process id in 8 hex digits, '-', 3 hex digits.
    const std::string tail = name.substr(start.size());
    if (tail[8] != '-' || tail.find_first_not_of("0123456789abcdef-") != std::string::npos)
      continue;
    const auto pid = static_cast<pid_t>(std::strtoul(tail.substr(0, 8).c_str(), nullptr, 16));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
      continue;  // the owner is alive (or cannot be asked): not a leftover
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
      tk_trace(2, "Removed %s, left by a run that ended without removing it", name.c_str());
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}
