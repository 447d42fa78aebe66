// Helpers for tests that need real files and folders.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace tk_test {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test. Readable and searchable by every user so a
// check can also run as an unprivileged user (run_unprivileged).
class temp_dir {
 public:
  temp_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qm_test_XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& content) const {
    std::string p = *this / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Runs `check` in a child process with the identity of an unprivileged user
// when the tests run as root (to whom a read-only file is writable), and
// returns its result (nothing when the child could not take that identity);
// runs it directly otherwise.
inline std::optional<bool> run_unprivileged(const std::function<bool()>& check) {
  if (::geteuid() != 0)
    return check();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    ::_exit(check() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
    return std::nullopt;
  return WEXITSTATUS(status) == 1;
}

// The current directory as the process sees it.
inline std::string cwd() {
  return std::filesystem::current_path().string();
}

}  // namespace tk_test
