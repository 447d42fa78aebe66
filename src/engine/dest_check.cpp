#include "engine/dest_check.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_file_name.h"
#include "tk/tk_trace.h"

std::string destination_file_name(const std::string& value) {
  tk_file_name f(value);
  // A value that names a folder ("out/", "out/.") stays a folder, ending with
  // '/', so that the destination check refuses it rather than writing a file
  // called ".mdb" inside it.
  if (!value.empty() && f.name.empty() && f.extension.empty())
    return f.get_folder();
  f.extension = ".mdb";
  return f.get_path();
}

void validate_dest(const std::string& dest) {
  if ((!dest.empty() && dest.back() == '/') || tk_is_path_exist(dest))
    throw tk_exception("Destination name should specify a file, not folder.",
                       tk_severity::ends_conversion);
  if (tk_is_file_exist(dest, 0) && !tk_is_file_exist(dest, 1))
    throw tk_exception("Destination name specifies an existing read-only file.",
                       tk_severity::ends_conversion);
  const tk_file_name name(dest);
  if (!tk_is_path_exist(name.get_folder()))
    throw tk_exception(
        "Destination path does not exist.\nPlease verify the correct path was given.",
        tk_severity::ends_conversion);
  // Checked before anything is converted: the system would refuse the name
  // only when the finished database takes it.
  const long name_max = ::pathconf(name.get_folder().c_str(), _PC_NAME_MAX);
  const std::size_t limit = name_max > 0 ? static_cast<std::size_t>(name_max) : 255;
  if ((name.name + name.extension).size() > limit || dest.size() >= PATH_MAX)
    throw tk_exception("Destination name is too long: a file name in its folder may have at most " +
                           std::to_string(limit) + " bytes.",
                       tk_severity::ends_conversion);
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
