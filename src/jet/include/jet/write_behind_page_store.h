// The pages of a database in a file the caller has opened, reached through
// its descriptor, which may have no name (an unnamed temporary file, whose
// only trace is its /proc entry): the store that a program writing large
// databases gives the engine. POSIX systems only.
//
// file_page_store opens a file by its path and checks the folder around it;
// this store takes the descriptor as it is. Writes of pages close to each
// other (within 1 MiB of the first) are gathered, in whatever order they
// come, and reach the file in one call per stretch of consecutive pages (an
// index tree built with the rows writes its leaves among the data pages,
// each somewhat after the pages that follow it), made on a thread of the
// store's own while the caller goes on (copying a run into the kernel's
// cache costs the caller far less than writing it); one run is written at a
// time, and a read of a page on its way is served from the run. A run of a
// few pages (up to 64 KiB) is written by the caller, after the run before
// it: handing it over would cost more. Every 16 MiB written, a third thread
// syncs the file ahead (fdatasync), so that the sync at the end, which
// waits, has little left to make durable (syncing a file costs in
// proportion to the bytes not yet synced, written back or not). Failures
// raise jet::error 3043 (disk or network error) with the system's reason; a
// failure of a run written in the background is raised by the next call
// that writes, reads, resizes or syncs. One calling thread; the descriptor
// stays owned by the caller and must outlive the store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jet/page_store.h"

namespace jet {

class write_behind_page_store : public page_store {
 public:
  // Told why the last pages could not be written when the store is
  // destroyed with pages still on their way (a destructor cannot raise).
  using failure_report = std::function<void(std::string_view reason)>;

  // Pages of `page_size` bytes in the open file `fd`; a length that is not
  // a whole number of pages counts its whole pages (whole_pages() says so).
  write_behind_page_store(int fd, std::uint32_t page_size, failure_report report = {});
  ~write_behind_page_store() override;

  std::uint32_t page_count() const override { return pages_; }
  void read(std::uint32_t page, std::uint8_t* out) override;
  // The pages in the file in one read, those gathered or on their way laid
  // over them.
  void read_pages(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override;
  void write(std::uint32_t page, const std::uint8_t* data) override;
  void resize(std::uint32_t pages) override;
  void sync() override;

  bool whole_pages() const { return whole_pages_; }

 private:
  // Hands the pending run to the writing thread (after the run before it), or
  // writes it at once when it is small.
  void flush_pending();
  // Writes the pages of a run held in `run` to the file; the reason of a
  // failure, or empty. Bytes written are added to `written`.
  std::string write_run(std::uint32_t first_page, const std::vector<std::uint8_t>& run,
                        const std::vector<std::uint8_t>& here, std::size_t& written) const;
  // Waits until no run is being written; raises a failure of the runs.
  void settle();
  void write_runs();  // the writing thread
  void sync_ahead();  // the syncing thread
  // Stops the threads (after the run being written).
  void stop_threads();
  // `size` bytes of the file from `offset` (zeros past its end), after
  // raising a failure of the runs.
  void read_file(std::uint64_t offset, std::uint8_t* out, std::size_t size);

  int fd_;
  failure_report report_;
  std::uint32_t pages_ = 0;
  bool whole_pages_ = true;
  // Pages not yet written, from pending_first_ on: page i of the run is in
  // pending_ at i * page_size when pending_here_[i] is set.
  std::uint32_t pending_first_ = 0;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> pending_here_;
  // Whether `page` is held by a run (pending_ or writing_), and where.
  const std::uint8_t* held(std::uint32_t page, std::uint32_t first,
                           const std::vector<std::uint8_t>& run,
                           const std::vector<std::uint8_t>& here) const;

  // The run handed to the writing thread (kept after it is written, until
  // the next one takes its place), read by both threads, changed by the
  // caller only while no run is being written.
  std::uint32_t writing_first_ = 0;
  std::vector<std::uint8_t> writing_;
  std::vector<std::uint8_t> writing_here_;
  std::thread thread_;
  std::thread syncer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  // writing_ is being written
  bool stop_ = false;
  std::string failure_;  // why a run could not be written
  // A sync ahead is asked for, or under way.
  bool sync_wanted_ = false;
  bool syncing_ = false;
  // The writing thread's: bytes written since the kernel was last asked to
  // start writing them to the disk, and since a sync ahead was last asked.
  std::uint64_t unsent_bytes_ = 0;
  std::uint64_t unsynced_bytes_ = 0;
};

}  // namespace jet
