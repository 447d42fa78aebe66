/*
 * Page stores: memory_page_store keeps the image in a vector, page_store_view refuses writes, and
 * file_page_store works on a file. file_page_store gathers written pages in a pending buffer keyed
 * by page number. It writes them out, sorted and in runs of consecutive pages, when 256 are
 * pending and on resize, sync or destruction; reads look at pending pages first. On POSIX, open
 * also takes a flock on a second descriptor, through which reads use pread. page_count_ includes
 * pending pages, while file_pages_ counts only pages that have reached the file.
 */
#include "jet/page_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "jet/error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace jet {

namespace {

constexpr std::uint32_t k_pending_limit = 256;  // pages gathered before a write-out

[[noreturn]] void io_failure(const std::filesystem::path& path, const char* what) {
  throw error(err::disk_io, {}, std::string(what) + " " + path.string());
}

}  // namespace

memory_page_store::memory_page_store(std::uint32_t page_size, std::vector<std::uint8_t> image)
    : page_store(page_size), image_(std::move(image)) {
  // A trailing partial page is dropped: with 4096-byte pages, a 10000-byte image keeps 8192 bytes.
  image_.resize(image_.size() / page_size * page_size);
}

std::uint32_t memory_page_store::page_count() const {
  return static_cast<std::uint32_t>(image_.size() / page_size());
}

void memory_page_store::read(std::uint32_t page, std::uint8_t* out) {
  std::size_t at = static_cast<std::size_t>(page) * page_size();
  // A page past the image reads as zeros instead of failing.
  if (at + page_size() <= image_.size())
    std::memcpy(out, image_.data() + at, page_size());
  else
    std::memset(out, 0, page_size());
}

void memory_page_store::write(std::uint32_t page, const std::uint8_t* data) {
  std::size_t at = static_cast<std::size_t>(page) * page_size();
  // Writing past the end grows the image, and any gap pages are zero-filled.
  if (at + page_size() > image_.size())
    image_.resize(at + page_size());
  std::memcpy(image_.data() + at, data, page_size());
}

void memory_page_store::resize(std::uint32_t pages) {
  image_.resize(static_cast<std::size_t>(pages) * page_size());
}

void page_store_view::write(std::uint32_t, const std::uint8_t*) {
  throw error(err::invalid_operation, {}, "the view of a page store is read-only");
}

void page_store_view::resize(std::uint32_t) {
  throw error(err::invalid_operation, {}, "the view of a page store is read-only");
}

file_page_store::file_page_store(std::filesystem::path path, std::uint32_t page_size,
                                 std::fstream file, std::uint32_t pages)
    : page_store(page_size),
      path_(std::move(path)),
      file_(std::move(file)),
      page_count_(pages),
      file_pages_(pages) {}

file_page_store::~file_page_store() {
  try {
    flush_pending();
  } catch (...) {
    // The owner syncs before it lets a store go; a failure here has no one to
    // report to.
  }
#ifndef _WIN32
  // Closing the descriptor also drops the flock taken in open.
  if (lock_fd_ >= 0)
    ::close(lock_fd_);
#endif
}

std::unique_ptr<file_page_store> file_page_store::create(const std::filesystem::path& path,
                                                         std::uint32_t page_size) {
  std::error_code ec;
  // create refuses a path that exists or whose parent folder is missing; the trunc mode makes the
  // new file empty, so it starts with 0 pages.
  if (std::filesystem::exists(path, ec))
    throw error(err::database_exists);
  auto parent = path.parent_path();
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
    throw error(err::invalid_path, parent.string());
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!f)
    throw error(err::cannot_open, path.string());
  return std::unique_ptr<file_page_store>(new file_page_store(path, page_size, std::move(f), 0));
}

namespace {

bool has_write_permission(const std::filesystem::path& p) {
  std::error_code ec;
  const auto perms = std::filesystem::status(p, ec).permissions();
  // A status that cannot be read counts as not writable.
  if (ec)
    return false;
  using std::filesystem::perms;
  if ((perms & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
    return false;
#ifndef _WIN32
  // access() also checks write permission for the calling user, which the mode bits alone do not.
  if (::access(p.c_str(), W_OK) != 0)
    return false;
#endif
  return true;
}

}  // namespace

std::unique_ptr<file_page_store> file_page_store::open(const std::filesystem::path& path,
                                                       std::uint32_t page_size, bool writable) {
  std::error_code ec;
  auto parent = path.parent_path();
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
    throw error(err::invalid_path, parent.string());
  // The order of the checks decides the error: a bad parent folder, a missing file, a folder, then
  // a size that cannot be read.
  if (!std::filesystem::exists(path, ec))
    throw error(err::file_not_found, path.string());
  if (std::filesystem::is_directory(path, ec))
    throw error(err::cannot_open, path.string(), "it is a folder");
  auto size = std::filesystem::file_size(path, ec);
  if (ec)
    throw error(err::cannot_open, path.string(), ec.message());
  if (writable) {
    // The read-only attribute of a file (a mode without write permission
    // here) keeps Jet from opening it for writing, whoever the user is; Jet
    // also keeps its lock file in the folder, which must be writable.
    if (!has_write_permission(path))
      throw error(err::cannot_open, path.string(), "the file is read-only");
    // A bare file name's folder is the current directory.
    const auto folder = parent.empty() ? std::filesystem::path(".") : parent;
    if (!has_write_permission(folder))
      throw error(err::cannot_open, path.string(),
                  "the folder " + folder.string() + " is read-only");
  }
  auto mode = std::ios::in | std::ios::binary;
  if (writable)
    mode |= std::ios::out;
  std::fstream f(path, mode);
  if (!f)
    throw error(err::cannot_open, path.string());
  int lock_fd = -1;
#ifndef _WIN32
  // Another process using the file (an exclusive lock for writing, a shared
  // one for reading) makes it busy, as Jet's lock file does.
  lock_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock_fd < 0)
    throw error(err::cannot_open, path.string());
  // LOCK_NB makes a conflicting lock fail at once with file_in_use instead of waiting.
  if (::flock(lock_fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(lock_fd);
    throw error(err::file_in_use, path.string());
  }
#endif
  // Only whole pages are counted, capped at the uint32 maximum: 10000 bytes with 4096-byte pages
  // give 2 pages and whole_pages_ false.
  auto pages = static_cast<std::uint32_t>(
      std::min<std::uintmax_t>(size / page_size, std::numeric_limits<std::uint32_t>::max()));
  auto store =
      std::unique_ptr<file_page_store>(new file_page_store(path, page_size, std::move(f), pages));
  store->lock_fd_ = lock_fd;
  store->whole_pages_ = size % page_size == 0;
  return store;
}

std::uint8_t* file_page_store::pending_slot(std::uint32_t page) {
  auto it = pending_.find(page);
  // Rewriting a page that is already pending reuses its slot, so each page has one pending copy.
  if (it != pending_.end())
    return pending_data_.data() + std::size_t{it->second} * page_size();
  std::uint32_t slot;
  // Slots freed by a write-out are reused before the buffer grows. Since write flushes at 256
  // pending pages, the buffer holds at most 256 pages.
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(pending_data_.size() / page_size());
    pending_data_.resize(pending_data_.size() + page_size());
  }
  pending_.emplace(page, slot);
  return pending_data_.data() + std::size_t{slot} * page_size();
}

void file_page_store::read(std::uint32_t page, std::uint8_t* out) {
  auto it = pending_.find(page);
  // A pending copy is newer than the file, so it takes precedence.
  if (it != pending_.end()) {
    std::memcpy(out, pending_data_.data() + std::size_t{it->second} * page_size(), page_size());
    return;
  }
  // Pages beyond the file that are not pending read as zeros.
  if (page >= file_pages_) {
    std::memset(out, 0, page_size());
    return;
  }
#ifndef _WIN32
  if (lock_fd_ >= 0) {
    read_bytes(std::uint64_t{page} * page_size(), page_size(), out);
    return;
  }
#endif
  // Clearing the stream state first keeps an earlier end-of-file or failure from blocking the
  // seek.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(page) * page_size());
  file_.read(reinterpret_cast<char*>(out), page_size());
  if (!file_)
    io_failure(path_, "cannot read");
}

void file_page_store::read_bytes(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
#ifndef _WIN32
  // One system call through the descriptor held for the lock (a seek and a
  // read through the stream cost two), once the stream has handed the
  // kernel what it wrote.
  if (stream_written_) {
    // stream_written_ is set by flush_pending. Flushing here lets pread see bytes that are still
    // in the stream's buffer.
    file_.flush();
    if (!file_)
      io_failure(path_, "cannot write");
    stream_written_ = false;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(lock_fd_, out + done, n - done, static_cast<off_t>(offset + done));
    // Interrupted reads are retried and short reads continue the loop; end of file (0) or an error
    // raises disk_io.
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      io_failure(path_, "cannot read");
    done += static_cast<std::size_t>(r);
  }
#else
  (void)offset;
  (void)n;
  (void)out;
#endif
}

void file_page_store::read_pages(std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
#ifndef _WIN32
  // For example, with file_pages_ = 10, first = 8 and count = 4, two pages are read, pages 10 and
  // 11 are zeroed, and then pending copies are laid over all four.
  if (lock_fd_ >= 0 && count > 1) {
    // The pages in the file in one read; past its end they read as zeros,
    // and pages not written to it yet as they were written.
    const std::uint64_t in_file =
        first < file_pages_ ? std::min<std::uint64_t>(count, file_pages_ - first) : 0;
    if (in_file > 0)
      read_bytes(std::uint64_t{first} * page_size(), in_file * page_size(), out);
    std::memset(out + in_file * page_size(), 0, (count - in_file) * page_size());
    if (!pending_.empty())
      for (std::uint32_t i = 0; i < count; ++i) {
        auto it = pending_.find(first + i);
        if (it != pending_.end())
          std::memcpy(out + std::size_t{i} * page_size(),
                      pending_data_.data() + std::size_t{it->second} * page_size(), page_size());
      }
    return;
  }
#endif
  // A single page, or a store without a lock descriptor, takes the base class's path.
  page_store::read_pages(first, count, out);
}

void file_page_store::write(std::uint32_t page, const std::uint8_t* data) {
  std::memcpy(pending_slot(page), data, page_size());
  // The page counts as part of the store before it reaches the file.
  page_count_ = std::max(page_count_, page + 1);
  if (pending_.size() >= k_pending_limit)
    flush_pending();
}

void file_page_store::flush_pending() {
  if (pending_.empty())
    return;
  std::vector<std::uint32_t> pages;
  pages.reserve(pending_.size());
  for (const auto& [page, slot] : pending_)
    pages.push_back(page);
  // Sorting lets each run be written with one seek and one write: pending pages 3, 4, 5 and 9 take
  // two writes, 3..5 and 9.
  std::sort(pages.begin(), pages.end());
  // One buffer, sized once, carries each run of consecutive pages.
  if (run_.size() < std::size_t{k_pending_limit} * page_size())
    run_.resize(std::size_t{k_pending_limit} * page_size());
  std::size_t i = 0;
  while (i < pages.size()) {
    std::size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 1)
      ++j;
    for (std::size_t k = i; k < j; ++k)
      std::memcpy(run_.data() + (k - i) * page_size(),
                  pending_data_.data() + std::size_t{pending_[pages[k]]} * page_size(),
                  page_size());
    file_.clear();
    file_.seekp(static_cast<std::streamoff>(pages[i]) * page_size());
    file_.write(reinterpret_cast<const char*>(run_.data()),
                static_cast<std::streamsize>((j - i) * page_size()));
    if (!file_)
      io_failure(path_, "cannot write");
    file_pages_ = std::max<std::uint64_t>(file_pages_, pages[j - 1] + 1);
    stream_written_ = true;
    i = j;
  }
  // After the write-out every slot is free; pending_data_ keeps its size so it can be reused.
  pending_.clear();
  free_slots_.clear();
  for (std::uint32_t s = 0; s < pending_data_.size() / page_size(); ++s)
    free_slots_.push_back(s);
}

void file_page_store::resize(std::uint32_t pages) {
  // Pending pages are written first and the stream flushed, so resize_file sees every byte and no
  // pending page past the new end can regrow the file later.
  flush_pending();
  file_.flush();
  std::error_code ec;
  std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(pages) * page_size(), ec);
  if (ec)
    io_failure(path_, "cannot resize");
  page_count_ = pages;
  file_pages_ = pages;
}

void file_page_store::sync() {
  // Hands the pending pages and the stream's buffer to the operating system; no fsync is called.
  flush_pending();
  file_.flush();
  if (!file_)
    io_failure(path_, "cannot write");
}

}  // namespace jet
