// QMAGENT: copies a MySQL database into an Access database file from the
// command line. Run it with --help for its options.
#include <cstdio>
#include <memory>

#include "agent/agent_main.h"
#include "tk/tk_trace.h"

int main(int argc, char** argv) {
  // A trace file only when QM_TRACE names one (a support aid).
  std::unique_ptr<tk_trace_log> trace(tk_trace_log::from_environment());
  return agent_main(argc, argv, stdout, stderr);
}
