// QMAGENT: copies a MySQL database into an Access database file from the
// command line. Run it with --help for its options.
#include <csignal>
#include <cstdio>
#include <memory>

#include "agent/agent_main.h"
#include "dao/dao_temp_file.h"
#include "tk/tk_process.h"
#include "tk/tk_trace.h"

namespace {

// Ctrl-C, kill and a closed terminal end the agent as they would anyway,
// after removing a temporary database file that has a name (where the system
// offers unnamed ones, the system removes those itself).
extern "C" void on_stop_signal(int signal) {
  dao_temp_file::remove_all_on_signal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would otherwise
  // be given to the temporary database or the server connection, and the
  // agent's own messages would be written into it.
  tk_open_standard_descriptors();
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    std::signal(s, on_stop_signal);
  // A trace file only when QM_TRACE names one (a support aid).
  std::unique_ptr<tk_trace_log> trace(tk_trace_log::from_environment());
  return agent_main(argc, argv, stdout, stderr);
}
