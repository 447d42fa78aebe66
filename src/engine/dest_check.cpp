#include "engine/dest_check.h"

#include <unistd.h>

#include <cerrno>

#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_fname.h"
#include "tk/tk_trace.h"

std::string destination_file_name(const std::string& value) {
  tk_file_name f(value);
  f.extension = ".mdb";
  return f.get_path();
}

void validate_dest(const std::string& dest) {
  if (tk_is_path_exist(dest))
    throw tk_exception("Destination name should specify a file, not folder.", 1);
  if (tk_is_file_exist(dest, 0) && !tk_is_file_exist(dest, 1))
    throw tk_exception("Destination name specifies an existing read-only file.", 1);
  if (!tk_is_path_exist(tk_file_name(dest).get_folder()))
    throw tk_exception(
        "Destination path does not exist.\nPlease verify the correct path was given.", 1);
}

void check_dest(const std::string& dest, int mode) {
  tk_trace(1, "check_dest(%s)", dest.c_str());
  validate_dest(dest);
  if (!tk_is_file_exist(dest, 0))
    return;
  tk_trace(1, "Destination already exists");
  if (mode != k_mode_overwrite_database)
    return;
  // Replacing the file (removing it or renaming another over it) needs write
  // and search access to its folder.
  if (::access(tk_file_name(dest).get_folder().c_str(), W_OK | X_OK) != 0)
    throw tk_exception_ex(errno);
}
