#include "agent/agent_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "engine/qmoor_convertor.h"

// The two wrapped streams' targets.
struct agent_progress::sink {
  agent_progress* self;
  std::FILE* target;
};

namespace {

constexpr const char* k_erase = "\r\033[K";  // back to the line's start, clear to its end

std::size_t terminal_width(std::FILE* f) {
  struct winsize ws;
  if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 80;
}

}  // namespace

agent_progress::agent_progress(std::FILE* out, std::FILE* err, bool live)
    : real_out_(out), real_err_(err), out_(out), err_(err), live_(live) {
#ifdef __GLIBC__
  if (!live_)
    return;
  cookie_io_functions_t io{};
  io.write = &agent_progress::write_through;
  out_sink_ = std::make_unique<sink>(sink{this, out});
  err_sink_ = std::make_unique<sink>(sink{this, err});
  std::FILE* o = ::fopencookie(out_sink_.get(), "w", io);
  std::FILE* e = o != nullptr ? ::fopencookie(err_sink_.get(), "w", io) : nullptr;
  if (e == nullptr) {
    if (o != nullptr)
      std::fclose(o);
    live_ = false;
    return;
  }
  std::setvbuf(o, nullptr, _IOLBF, 0);
  std::setvbuf(e, nullptr, _IOLBF, 0);
  out_ = o;
  err_ = e;
#else
  live_ = false;
#endif
}

agent_progress::~agent_progress() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
  if (out_ != real_out_) {
    std::fclose(out_);  // writes what is buffered, through the sinks
    std::fclose(err_);
    out_ = real_out_;
    err_ = real_err_;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    erase_locked();
  }
}

ssize_t agent_progress::write_through(void* cookie, const char* data, std::size_t size) {
  auto* s = static_cast<sink*>(cookie);
  std::lock_guard<std::mutex> guard(s->self->lock_);
  s->self->erase_locked();
  std::size_t written = std::fwrite(data, 1, size, s->target);
  std::fflush(s->target);
  return static_cast<ssize_t>(written);
}

void agent_progress::erase_locked() {
  if (!shown_)
    return;
  std::fputs(k_erase, real_err_);
  std::fflush(real_err_);
  shown_ = false;
}

void agent_progress::start(const udb_converter& conv, std::chrono::milliseconds period) {
  conv_ = &conv;
  if (!live_ || thread_.joinable())
    return;
  thread_ = std::thread([this, period] {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stop_) {
      wake_.wait_for(guard, period, [this] { return stop_; });
      if (stop_)
        break;
      guard.unlock();
      draw();
      guard.lock();
    }
  });
}

void agent_progress::draw() {
  if (!live_ || conv_ == nullptr)
    return;
  const std::string table = conv_->get_table_name();
  const std::uint32_t done = conv_->record_index.load(std::memory_order_relaxed);
  const std::uint32_t count = conv_->record_count.load(std::memory_order_relaxed);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock_);
  if (table.empty())
    return;
  if (table != table_ || done < table_start_rows_) {
    table_ = table;
    table_start_rows_ = done;
    table_start_ = now;
  }
  const double seconds = std::chrono::duration<double>(now - table_start_).count();
  const double rate = seconds > 0 ? (done - table_start_rows_) / seconds : 0.0;
  const std::string line = format_line(table, done, count, rate, terminal_width(real_err_) - 1);
  std::fputs(k_erase, real_err_);
  std::fputs(line.c_str(), real_err_);
  std::fflush(real_err_);
  shown_ = true;
}

std::string agent_progress::format_line(const std::string& table, std::uint32_t done,
                                        std::uint32_t count, double rows_per_second,
                                        std::size_t width) {
  char numbers[96];
  // More rows done than counted: the count is not in yet (the rows are
  // copied while the server counts them).
  if (done > count)
    std::snprintf(numbers, sizeof numbers, ": %u rows, %.0f rows/s", done, rows_per_second);
  else
    std::snprintf(numbers, sizeof numbers, ": %u of %u rows, %.0f rows/s", done, count,
                  rows_per_second);
  std::string line = table + numbers;
  // Cut to the width, counting characters (UTF-8 lead bytes), never inside one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
      if (chars == width) {
        line.resize(i);
        break;
      }
      ++chars;
    }
  }
  return line;
}
