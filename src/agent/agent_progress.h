// The agent's live progress line.
//
// When the agent's standard error is a terminal, a line at the bottom of it
// shows the current table's progress (rows done of the count, rows per
// second), redrawn a few times a second from the converter's progress
// counters by a thread of its own. Every line the agent prints goes through
// the streams of this object, which erase the progress line first, so the
// output reads exactly as without it; the line is erased for good when the
// object ends. When the standard error is not a terminal nothing of this
// exists: the streams are the agent's own and scripts see the plain output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class udb_converter;

class agent_progress {
 public:
  // `live` asks for the line (the agent passes whether `err` is a terminal);
  // without it the object does nothing and out()/err() are `out` and `err`.
  agent_progress(std::FILE* out, std::FILE* err, bool live);
  ~agent_progress();
  agent_progress(const agent_progress&) = delete;
  agent_progress& operator=(const agent_progress&) = delete;

  // The streams the agent prints on.
  std::FILE* out() const { return out_; }
  std::FILE* err() const { return err_; }

  // Starts redrawing the line every `period` from the converter's progress
  // counters (the conversion runs meanwhile on the caller's thread).
  void start(const udb_converter& conv,
             std::chrono::milliseconds period = std::chrono::milliseconds(250));
  // Draws the line now from the counters (what the thread does each period).
  void draw();
  bool live() const { return live_; }

  // The text of the line: "<table>: <done> of <count> rows, <rate> rows/s"
  // ("<done> rows" while the count is not in), cut to `width` characters
  // (bytes of UTF-8 are not split).
  static std::string format_line(const std::string& table, std::uint32_t done, std::uint32_t count,
                                 double rows_per_second, std::size_t width);

 private:
  struct sink;
  static ssize_t write_through(void* cookie, const char* data, std::size_t size);
  void erase_locked();

  const udb_converter* conv_ = nullptr;
  std::unique_ptr<sink> out_sink_;
  std::unique_ptr<sink> err_sink_;
  std::FILE* real_out_;
  std::FILE* real_err_;
  std::FILE* out_;
  std::FILE* err_;
  bool live_;

  std::mutex lock_;
  bool shown_ = false;
  std::string table_;  // the table the rate is measured for
  std::uint32_t table_start_rows_ = 0;
  std::chrono::steady_clock::time_point table_start_;

  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};
