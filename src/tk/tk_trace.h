// Tracing: tk_trace(level, format, ...) writes one line to the trace file when
// a tk_trace_log sink exists and is enabled, and otherwise costs one test of the
// sink's instance pointer. It is a macro so that, with no sink, the arguments
// are not even evaluated and the format is checked by the compiler.
//
// Levels: 1 detail, 2 flow, 3 errors and the first and last line of a
// conversion. Each line opens and closes the file, so the file is complete
// after every line and survives a crash. Calls take no lock; the sink's
// settings must not change while other threads trace.
#pragma once

#include <atomic>
#include <cstdarg>
#include <string>

#include "tk/tk_singleton.h"

class tk_trace_log : public tk_singleton<tk_trace_log> {
 public:
  tk_trace_log(std::string path, int min_level, bool newline = true, bool enabled = true,
               bool timestamp = true);

  void write(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void vwrite(int level, const char* format, va_list args);

  // The sink both programs create when QM_TRACE names a trace file (with
  // QM_TRACE_LEVEL as the minimum level, 1 by default); null otherwise.
  static tk_trace_log* from_environment();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int min_level_;
  bool newline_;
  bool enabled_;
  std::atomic<bool> truncated_{false};  // set by the first call of any thread
  bool timestamp_;
};

#define tk_trace(level, ...)                                         \
  do {                                                               \
    if (tk_trace_log* tk_trace_sink_ = tk_trace_log::try_instance()) \
      tk_trace_sink_->write((level), __VA_ARGS__);                   \
  } while (0)
