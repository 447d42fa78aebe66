// QMAGENT's entry sequence, with its output streams as parameters so that
// tests can run it in-process.
#pragma once

#include <cstdio>

// Runs the agent on its command line and returns the exit status: 0 when the
// run was carried out (also after errors the conversion may skip), -1 when the
// command line was refused or an error of level 1 or 2 stopped it. Progress and
// the error handler's messages go to `out`; the usage text, option messages and
// other failures to `err`.
int agent_main(int argc, char** argv, std::FILE* out, std::FILE* err);
