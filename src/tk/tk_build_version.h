// The version of the programs as they were built: the project's version and,
// for a build from a git checkout, the checkout's `git describe` in
// parentheses, e.g. "3.1.0 (git 203badd-dirty)".
//
// Defined in a source that the build writes (the qm_build_version library),
// so that only what links that library is rebuilt when the checkout moves.
#pragma once

const char* tk_build_version();
