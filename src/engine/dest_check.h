// Checks of the destination file name before a conversion.
#pragma once

#include <string>

// The destination as both programs write it: a full path (a relative name is
// taken from the current folder) with the extension ".mdb" whatever it had;
// a value that names a folder stays a folder, for validate_dest to refuse.
std::string destination_file_name(const std::string& value);

// The three name checks shared by the agent and the wizard, in this order,
// each raising a level-1 tk_exception:
//   dest is an existing folder    -> "Destination name should specify a file, not folder."
//   dest is a read-only file      -> "Destination name specifies an existing read-only file."
//   dest's folder does not exist  -> "Destination path does not exist.\nPlease verify the
//                                     correct path was given."
// Changes nothing.
void validate_dest(const std::string& dest);

// validate_dest, then, for an existing destination in mode 0 (overwrite the
// entire database), a check that it can be replaced: a level-1 tk_exception_ex
// with the system's text when its folder does not let this process replace it.
// The existing file is not deleted here: the conversion writes the new
// database beside it and puts it in its place only when it ends, so a failed
// or interrupted conversion leaves the old file intact. In modes 1 to 3 the
// conversion opens the existing file.
void check_dest(const std::string& dest, int mode);
