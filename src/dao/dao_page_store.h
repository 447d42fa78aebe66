// The pages of a database kept in the conversion's temporary file, reached
// through the file's descriptor (dao_temp_file), which may have no name.
//
// The engine's own file store opens a file by its path and checks the
// folder around it; the temporary file of an unnamed kind has no folder of
// its own (only its /proc entry), so the driver gives the engine this store
// instead. Writes of consecutive pages are gathered and reach the file in
// one call. Failures raise jet::error 3043 (disk or network error) with the
// system's reason. One thread; the descriptor stays owned by the caller and
// must outlive the store.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/page_store.h"

class dao_page_store : public jet::page_store {
 public:
  // Pages of `page_size` bytes in the open file `fd`; a length that is not
  // a whole number of pages counts its whole pages (whole_pages() says so).
  dao_page_store(int fd, std::uint32_t page_size);
  ~dao_page_store() override;

  std::uint32_t page_count() const override { return pages_; }
  void read(std::uint32_t page, std::uint8_t* out) override;
  void write(std::uint32_t page, const std::uint8_t* data) override;
  void resize(std::uint32_t pages) override;
  void sync() override;

  bool whole_pages() const { return whole_pages_; }

 private:
  void flush_pending();

  int fd_;
  std::uint32_t pages_ = 0;
  bool whole_pages_ = true;
  // A run of consecutive pages not yet written, starting at pending_first_.
  std::uint32_t pending_first_ = 0;
  std::vector<std::uint8_t> pending_;
  // Bytes written since the kernel was last asked to start writing them to
  // the disk.
  std::uint64_t unsent_bytes_ = 0;
};
