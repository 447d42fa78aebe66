#include "agent/agent_main.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>

#include "agent/agent_command_line.h"
#include "agent/agent_progress.h"
#include "engine/dest_check.h"
#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "engine/run_summary.h"
#include "tk/tk_build_version.h"
#include "tk/tk_exception.h"

int agent_main(int argc, char** argv, std::FILE* out_stream, std::FILE* err_stream) {
  // --version anywhere on the command line prints the version alone, as GNU
  // programs do; it is no part of the usage text, which stays as it was.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(out_stream, "QMAGENT %s\n", tk_build_version());
      std::fflush(out_stream);
      return 0;
    }
  }
  try {
    // On a terminal the agent keeps a live progress line on the standard
    // error; everything it prints goes through the progress object's streams,
    // which erase the line first.
    agent_progress progress(out_stream, err_stream, ::isatty(::fileno(err_stream)) == 1);
    std::FILE* const out = progress.out();
    std::FILE* const err = progress.err();
    console_error_handler handler(out);
    qmoor_convertor conv(-1);
    conv.console_out = out;
    conv.console_err = err;
    try {
      if (argc <= 1 || !parse_cmd_line(argc, argv, conv, err))
        exit_with_message(err, agent_usage_text());
      try {
        conv.connect_mysql_server();
      } catch (const tk_exception& e) {
        // Without a connection nothing can be converted: whatever the
        // error's level, the run failed.
        handler.handle(e, false);
        return -1;
      }
      check_dest(conv.dest, conv.mode);
      // Only a progress line wants a table's count before its rows are all
      // read; otherwise the rows count themselves, and the server is spared
      // a second scan of each table.
      sql_engine::instance().set_count_ahead(progress.live());
      progress.start(conv);
      const auto started = std::chrono::steady_clock::now();
      conv();
      // An error that stopped the conversion before its end (an unknown
      // source database, say) was reported; nothing was converted.
      if (!conv.completed)
        return -1;
      // The last line: what was written, the errors met, the time taken and
      // the file.
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      std::fprintf(out, "%s\n", summary_line(conv, took.count(), conv.dest).c_str());
      std::fflush(out);
    } catch (const tk_exception& e) {
      handler.handle(e, false);  // returns only for errors the run may skip
    } catch (const std::exception& e) {
      exit_with_message(err, e.what());
    }
    return 0;
  } catch (const tk_exit_request& request) {
    return request.status;
  } catch (const std::exception& e) {
    // Raised while an error was being reported (out of memory, say).
    std::fprintf(err_stream, "%s\n", e.what());
    std::fflush(err_stream);
    return -1;
  }
}
