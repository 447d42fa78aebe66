// Where the pages of a database live. The engine reads and writes whole pages
// by number; a store hides whether they sit in memory (tests, scratch
// databases) or in a file. Stores are not thread-safe: one database, one
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <vector>

namespace jet {

class page_store {
 public:
  explicit page_store(std::uint32_t page_size) : page_size_(page_size) {}
  virtual ~page_store() = default;
  page_store(const page_store&) = delete;
  page_store& operator=(const page_store&) = delete;

  std::uint32_t page_size() const { return page_size_; }
  // Number of pages the store holds (the file length divided by the page size).
  virtual std::uint32_t page_count() const = 0;
  // Reads page `page` into `out` (page_size bytes); a page never written reads
  // as zeros.
  virtual void read(std::uint32_t page, std::uint8_t* out) = 0;
  // Reads `count` consecutive pages from `first` into `out` (count *
  // page_size bytes), as read() would one by one.
  virtual void read_pages(std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
    for (std::uint32_t i = 0; i < count; ++i)
      read(first + i, out + std::size_t{i} * page_size_);
  }
  // Writes a whole page; writing past the end grows the store, and pages
  // skipped on the way read as zeros.
  virtual void write(std::uint32_t page, const std::uint8_t* data) = 0;
  // Makes the store exactly `pages` long.
  virtual void resize(std::uint32_t pages) = 0;
  // Pushes everything written so far to its medium.
  virtual void sync() = 0;

 private:
  std::uint32_t page_size_;
};

class memory_page_store : public page_store {
 public:
  explicit memory_page_store(std::uint32_t page_size) : page_store(page_size) {}
  // A store holding a copy of a whole file image (its length is rounded down to
  // whole pages).
  memory_page_store(std::uint32_t page_size, std::vector<std::uint8_t> image);

  std::uint32_t page_count() const override;
  void read(std::uint32_t page, std::uint8_t* out) override;
  void write(std::uint32_t page, const std::uint8_t* data) override;
  void resize(std::uint32_t pages) override;
  void sync() override {}

  const std::vector<std::uint8_t>& image() const { return image_; }

 private:
  std::vector<std::uint8_t> image_;
};

// Read access to another store that stays owned elsewhere (a reader over a
// database being written). Writing through it is an error.
class page_store_view : public page_store {
 public:
  explicit page_store_view(page_store& base) : page_store(base.page_size()), base_(base) {}
  std::uint32_t page_count() const override { return base_.page_count(); }
  void read(std::uint32_t page, std::uint8_t* out) override { base_.read(page, out); }
  void write(std::uint32_t page, const std::uint8_t* data) override;
  void resize(std::uint32_t pages) override;
  void sync() override {}

 private:
  page_store& base_;
};

// A database file. Writes are gathered in memory and reach the file in runs
// of consecutive pages, which keeps a table load at a few large writes.
// Failures raise jet::error (3043 for I/O, 3044/3051 when opening).
class file_page_store : public page_store {
 public:
  // Creates a new file; fails with 3204 when it already exists.
  static std::unique_ptr<file_page_store> create(const std::filesystem::path& path,
                                                 std::uint32_t page_size);
  // Opens an existing file for reading, or for reading and writing: 3024
  // when it does not exist, 3044 when its folder does not, 3051 when it
  // cannot be opened (for writing: the file or its folder is read-only),
  // 3045 when another process holds it.
  static std::unique_ptr<file_page_store> open(const std::filesystem::path& path,
                                               std::uint32_t page_size, bool writable);
  ~file_page_store() override;

  std::uint32_t page_count() const override { return page_count_; }
  void read(std::uint32_t page, std::uint8_t* out) override;
  // In one read of the file where it can.
  void read_pages(std::uint32_t first, std::uint32_t count, std::uint8_t* out) override;
  void write(std::uint32_t page, const std::uint8_t* data) override;
  void resize(std::uint32_t pages) override;
  void sync() override;

  const std::filesystem::path& path() const { return path_; }
  // False when the file's length is not a whole number of pages (the pages
  // are those that are whole).
  bool whole_pages() const { return whole_pages_; }

 private:
  file_page_store(std::filesystem::path path, std::uint32_t page_size, std::fstream file,
                  std::uint32_t pages);
  void flush_pending();
  std::uint8_t* pending_slot(std::uint32_t page);
  // Reads bytes of the file from `offset` through the lock descriptor.
  void read_bytes(std::uint64_t offset, std::size_t n, std::uint8_t* out);

  std::filesystem::path path_;
  std::fstream file_;
  std::uint32_t page_count_;
  std::uint64_t file_pages_;  // pages physically in the file
  // Pages written but not yet in the file: page number -> slot in pending_data_.
  std::unordered_map<std::uint32_t, std::uint32_t> pending_;
  std::vector<std::uint8_t> pending_data_;
  std::vector<std::uint32_t> free_slots_;
  std::vector<std::uint8_t> run_;
  int lock_fd_ = -1;
  bool whole_pages_ = true;
  // Written through the stream since it was last flushed.
  bool stream_written_ = false;
};

}  // namespace jet
