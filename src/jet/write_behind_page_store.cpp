#include "jet/write_behind_page_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "jet/error.h"

namespace jet {

namespace {

// Pages gathered before they are written (1 MiB of 4 KiB pages).
constexpr std::size_t k_max_pending_bytes = 1 << 20;
// Every this many bytes written, the kernel is asked to start writing them
// out, so that the sync at the end of a conversion finds little left to do.
constexpr std::uint64_t k_writeback_bytes = std::uint64_t{8} << 20;
// Every this many bytes written, the file is synced ahead.
constexpr std::uint64_t k_sync_ahead_bytes = std::uint64_t{16} << 20;
// Runs up to this size are written by the caller itself: handing a page or
// two to the writing thread (waking it, and waiting for it before the next
// run) costs more than writing them. A table of a few rows leaves a dozen
// such runs (its definition, its pages, the catalog's rows, the maps).
constexpr std::size_t k_inline_bytes = 64 << 10;

std::string reason(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

[[noreturn]] void fail(const char* what, int err) {
  throw error(jet::err::disk_io, {}, reason(what, err));
}

}  // namespace

write_behind_page_store::write_behind_page_store(int fd, std::uint32_t page_size,
                                                 failure_report report)
    : page_store(page_size), fd_(fd), report_(std::move(report)) {
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    fail("Cannot read the size of the database file", errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  pages_ = static_cast<std::uint32_t>(size / page_size);
  whole_pages_ = size % page_size == 0;
}

write_behind_page_store::~write_behind_page_store() {
  try {
    flush_pending();
    settle();
  } catch (const std::exception& e) {
    if (report_)
      report_(e.what());
  }
  stop_threads();
}

void write_behind_page_store::stop_threads() {
  if (!thread_.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  syncer_.join();
}

const std::uint8_t* write_behind_page_store::held(std::uint32_t page, std::uint32_t first,
                                                  const std::vector<std::uint8_t>& run,
                                                  const std::vector<std::uint8_t>& here) const {
  if (page < first || page - first >= here.size() || !here[page - first])
    return nullptr;
  return run.data() + static_cast<std::size_t>(page - first) * page_size();
}

void write_behind_page_store::read(std::uint32_t page, std::uint8_t* out) {
  const std::size_t size = page_size();
  // The newest copy first; the run last handed over holds the page as
  // written, whether or not it has reached the file yet.
  const std::uint8_t* copy = held(page, pending_first_, pending_, pending_here_);
  if (copy == nullptr)
    copy = held(page, writing_first_, writing_, writing_here_);
  if (copy != nullptr) {
    std::memcpy(out, copy, size);
    return;
  }
  read_file(std::uint64_t{page} * size, out, size);
}

void write_behind_page_store::read_file(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_.empty())
      throw error(err::disk_io, {}, failure_);
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fail("Cannot read the database file", errno);
    if (n == 0)
      break;  // past the end: the rest reads as zeros
    done += static_cast<std::size_t>(n);
  }
  std::memset(out + done, 0, size - done);
}

void write_behind_page_store::read_pages(std::uint32_t first, std::uint32_t count,
                                         std::uint8_t* out) {
  if (count <= 1) {
    if (count == 1)
      read(first, out);
    return;
  }
  const std::size_t size = page_size();
  read_file(std::uint64_t{first} * size, out, std::size_t{count} * size);
  // A page gathered or on its way is newer than the file's (as in read()).
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* copy = held(first + i, pending_first_, pending_, pending_here_);
    if (copy == nullptr)
      copy = held(first + i, writing_first_, writing_, writing_here_);
    if (copy != nullptr)
      std::memcpy(out + std::size_t{i} * size, copy, size);
  }
}

void write_behind_page_store::write(std::uint32_t page, const std::uint8_t* data) {
  const std::size_t size = page_size();
  const std::size_t window = std::max<std::size_t>(1, k_max_pending_bytes / size);
  if (!pending_here_.empty() && (page < pending_first_ || page - pending_first_ >= window))
    flush_pending();
  if (pending_here_.empty())
    pending_first_ = page;
  const std::size_t i = page - pending_first_;
  if (i == pending_here_.size()) {
    // The usual case: the page after the last one.
    pending_.insert(pending_.end(), data, data + size);
    pending_here_.push_back(1);
  } else {
    if (i > pending_here_.size()) {
      // Pages skipped (written later, or not at all) are left out.
      pending_here_.resize(i + 1, 0);
      pending_.resize((i + 1) * size);
    }
    std::memcpy(pending_.data() + i * size, data, size);
    pending_here_[i] = 1;
  }
  pages_ = std::max(pages_, page + 1);
}

std::string write_behind_page_store::write_run(std::uint32_t first_page,
                                               const std::vector<std::uint8_t>& run,
                                               const std::vector<std::uint8_t>& here,
                                               std::size_t& written) const {
  const std::size_t size = page_size();
  const off_t start = static_cast<off_t>(first_page) * static_cast<off_t>(size);
  // One call per stretch of consecutive pages held.
  for (std::size_t first = 0; first < here.size();) {
    if (!here[first]) {
      ++first;
      continue;
    }
    std::size_t end = first + 1;
    while (end < here.size() && here[end])
      ++end;
    std::size_t done = first * size;
    while (done < end * size) {
      const ssize_t n =
          ::pwrite(fd_, run.data() + done, end * size - done, start + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return reason("Cannot write the database file", n < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(n);
      written += static_cast<std::size_t>(n);
    }
    first = end;
  }
  return {};
}

void write_behind_page_store::flush_pending() {
  if (pending_here_.empty())
    return;
  settle();
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { write_runs(); });
    syncer_ = std::thread([this] { sync_ahead(); });
  }
  if (pending_.size() <= k_inline_bytes) {
    // No run is being written: this one goes to the file now, after the one
    // before it. That one's pages are in the file too, so it no longer
    // serves reads (it may hold an older copy of a page of this run).
    std::size_t written = 0;
    const std::string failure = write_run(pending_first_, pending_, pending_here_, written);
    if (!failure.empty()) {
      // Raised now, and by every later call, as a failed run of the writing
      // thread is.
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = failure;
      throw error(err::disk_io, {}, failure_);
    }
    writing_.clear();
    writing_here_.clear();
    pending_.clear();
    pending_here_.clear();
    // Counted toward the next sync ahead; the writing thread, idle, does not
    // touch the counter meanwhile.
    unsynced_bytes_ += written;
    if (unsynced_bytes_ >= k_sync_ahead_bytes) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sync_wanted_ && !syncing_) {
          sync_wanted_ = true;
          unsynced_bytes_ = 0;
        }
      }
      changed_.notify_all();
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_.swap(pending_);
    writing_here_.swap(pending_here_);
    writing_first_ = pending_first_;
    busy_ = true;
  }
  changed_.notify_all();
  pending_.clear();
  pending_here_.clear();
}

void write_behind_page_store::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (!failure_.empty())
    throw error(err::disk_io, {}, failure_);
}

void write_behind_page_store::write_runs() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || stop_; });
    if (!busy_)
      return;
    lock.unlock();
    std::size_t written = 0;
    const std::string failure = write_run(writing_first_, writing_, writing_here_, written);
    unsent_bytes_ += written;
    unsynced_bytes_ += written;
#ifdef SYNC_FILE_RANGE_WRITE
    if (unsent_bytes_ >= k_writeback_bytes) {
      // Starts the writing of every dirty page of the file without waiting
      // for it; a failure here is only a lost head start.
      ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      unsent_bytes_ = 0;
    }
#endif
    lock.lock();
    if (!failure.empty() && failure_.empty())
      failure_ = failure;
    if (unsynced_bytes_ >= k_sync_ahead_bytes && !sync_wanted_ && !syncing_) {
      sync_wanted_ = true;
      unsynced_bytes_ = 0;
    }
    busy_ = false;
    changed_.notify_all();
  }
}

void write_behind_page_store::sync_ahead() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return sync_wanted_ || stop_; });
    if (stop_)
      return;
    sync_wanted_ = false;
    syncing_ = true;
    lock.unlock();
    // A failure here is only a lost head start: the sync that counts
    // reports it.
    ::fdatasync(fd_);
    lock.lock();
    syncing_ = false;
    changed_.notify_all();
  }
}

void write_behind_page_store::resize(std::uint32_t pages) {
  flush_pending();
  settle();
  writing_.clear();  // written; pages past the new end must read as zeros
  writing_here_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(pages) * static_cast<off_t>(page_size())) != 0)
    fail("Cannot change the size of the database file", errno);
  pages_ = pages;
}

void write_behind_page_store::sync() {
  flush_pending();
  settle();
  {
    // The sync under way ends first: the one below then finds only what
    // came after it.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !syncing_; });
  }
  if (::fsync(fd_) != 0)
    fail("Cannot write the database file", errno);
}

}  // namespace jet
