/*
 * Path helpers over POSIX calls: the existence checks only open or stat and never change the
 * working directory, the program's path comes from /proc/self/exe, and tk_file_name splits an
 * absolute, normalised path into folder, name and extension. tk_get_module_dir is tk_file_name("")
 * and gives the program's folder to tk_is_path_exist and tk_dir_keeper when their path is empty.
 */
#include "tk/tk_file_name.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

bool tk_is_file_exist(const std::string& path, int mode) {
  tk_trace(1, "tk_is_file_exist(%s)", path.c_str());
  // O_NONBLOCK: a named pipe must not block the caller until a writer comes.
  const int flags = (mode == 1 ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // O_RDWR for mode 1 makes the open itself the test of write permission; a folder can still be
  // opened read-only, so fstat below rejects it.
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    tk_trace(1, "File not exists!");
    return false;
  }
  struct stat st {};
  const bool is_dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (is_dir) {
    tk_trace(1, "File not exists!");
    return false;
  }
  return true;
}

bool tk_is_path_exist(const std::string& path) {
  tk_trace(1, "tk_is_path_exist(%s)", path.c_str());
  const std::string dir = path.empty() ? tk_get_module_dir() : path;
  struct stat st {};
  // On a folder X_OK is search permission, which is what changing into it needs.
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), X_OK) == 0;
}

std::string tk_get_module_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no NUL, and a result that fills the whole buffer may have been cut, so that
  // counts as failure too.
  TK_ASSERT(n > 0 && static_cast<size_t>(n) < sizeof buffer);
  return std::string(buffer, static_cast<size_t>(n));
}

std::string tk_get_module_dir() {
  return tk_file_name("").get_folder();
}

tk_dir_keeper::tk_dir_keeper(const std::string& path) {
  const std::string target = path.empty() ? tk_get_module_dir() : path;
  char buffer[PATH_MAX];
  // With no saved directory there is nothing to return to, so no change is made and valid()
  // answers false.
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    valid_ = false;
    return;
  }
  saved_ = buffer;
  valid_ = ::chdir(target.c_str()) == 0;
}

tk_dir_keeper::~tk_dir_keeper() {
  if (valid_ && ::chdir(saved_.c_str()) != 0)
    tk_trace(2, "tk_dir_keeper: cannot return to %s", saved_.c_str());
}

tk_file_name::tk_file_name(std::string_view path) {
  const bool program = path.empty();
  std::string full;
  if (program) {
    full = tk_get_module_path();
  } else {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    TK_ASSERT(!ec);
    full = p.lexically_normal().string();
  }
  // For the program's own path only directory is set; name and extension stay empty.
  const std::size_t slash = full.rfind('/');
  TK_ASSERT(slash != std::string::npos);  // an absolute path has at least the root
  directory = full.substr(0, slash + 1);
  if (program)
    return;
  std::string file = full.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  // "shop.sql" gives name "shop" and extension ".sql"; ".profile" (dot at 0) and ".." (last dot at
  // 1) keep the whole component as the name.
  if (dot != std::string::npos && dot != 0 && file != "..") {
    extension = file.substr(dot);
    file.erase(dot);
  }
  name = std::move(file);
}
