#include "tk/tk_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

tk_trace_log::tk_trace_log(std::string path, int min_level, bool newline, bool enabled,
                           bool timestamp)
    : path_(std::move(path)),
      min_level_(min_level),
      newline_(newline),
      enabled_(enabled),
      timestamp_(timestamp) {}

void tk_trace_log::write(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite(level, format, args);
  va_end(args);
}

void tk_trace_log::vwrite(int level, const char* format, va_list args) {
  if (!enabled_)
    return;
  if (!truncated_.load(std::memory_order_acquire)) {
    // Only the first caller empties the file; a thread that loses the race
    // must not empty it again after lines were written.
    bool expected = false;
    if (truncated_.compare_exchange_strong(expected, true)) {
      if (FILE* f = std::fopen(path_.c_str(), "wb"))
        std::fclose(f);
    }
  }
  if (level < min_level_)
    return;
  FILE* f = std::fopen(path_.c_str(), "ab");
  if (f == nullptr)
    return;
  if (timestamp_) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::fprintf(f, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
  }
  std::vfprintf(f, format, args);
  if (newline_)
    std::fputs("\r\n", f);
  std::fclose(f);
}

tk_trace_log* tk_trace_log::from_environment() {
  const char* path = std::getenv("QM_TRACE");
  if (path == nullptr || *path == '\0')
    return nullptr;
  int level = 1;
  if (const char* lv = std::getenv("QM_TRACE_LEVEL"))
    level = std::atoi(lv);
  return new tk_trace_log(path, level);
}
