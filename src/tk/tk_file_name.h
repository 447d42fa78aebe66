// Files, folders and the program's own path, on POSIX paths.
//
// Expected failures are answers (false, empty); only programming errors (a
// program path that cannot be read, a path that cannot be made absolute) raise
// internal assertions. Nothing here changes the process's current directory
// except tk_dir_keeper, whose whole purpose that is.
#pragma once

#include <string>
#include <string_view>

// True when `path` names something other than a folder that can be opened for
// reading (mode 0) or for reading and writing (mode 1) by this process.
bool tk_is_file_exist(const std::string& path, int mode);

// True when `path` is a folder this process can change into (an empty path
// means the program's folder). Unlike a change of directory this leaves the
// process-wide current directory alone, so it is safe beside other threads.
bool tk_is_path_exist(const std::string& path);

// Absolute path of the running program (from /proc/self/exe).
std::string tk_get_module_path();
// Folder of the running program, ending with '/'.
std::string tk_get_module_dir();

// Changes the current directory for the lifetime of the object and changes back
// when it ends (if the change succeeded). An empty path means the program's
// folder. The current directory is process-wide: use it only where no other
// thread depends on it.
class tk_dir_keeper {
 public:
  explicit tk_dir_keeper(const std::string& path);
  ~tk_dir_keeper();
  tk_dir_keeper(const tk_dir_keeper&) = delete;
  tk_dir_keeper& operator=(const tk_dir_keeper&) = delete;

  bool valid() const { return valid_; }

 private:
  bool valid_ = true;
  std::string saved_;
};

// The parts of one path, made absolute first (a relative path is taken against
// the current directory; "." and ".." are resolved by name, links are not
// followed). An empty path stands for the program's folder, with an empty name.
//   "/data/out/shop.sql" -> directory "/data/out/", name "shop", extension ".sql"
// The extension is the part of the last component from its last dot, unless
// that dot starts the component (".profile" has no extension).
class tk_file_name {
 public:
  explicit tk_file_name(std::string_view path);

  // Drive, then folder: everything before the name, ending with '/'.
  std::string get_folder() const { return drive + directory; }
  // The parts joined again (after a caller replaced one of them).
  std::string get_path() const { return drive + directory + name + extension; }

  std::string extension;  // with its leading dot, or empty
  std::string drive;      // always empty on POSIX systems
  std::string name;       // file name without extension
  std::string directory;  // with leading and trailing '/'
};
