// Index entries beyond a memory budget: sorted runs spilled to a temporary
// file, looked up for the unique-key check and merged back in index order
// when the tree is built.
//
// A table writer keeps each index's newest entries in an index_entry_list;
// once the table's lists together pass the budget, each is sorted and
// written out as one run, and the list starts again empty. A run is its
// entries in index order, each key size (2 bytes) | data page << 8 | row (4)
// | key, described in memory by its place, its smallest and greatest key,
// every 64th entry (key and place: a look-up reads one block of at most 64
// entries) and, once a look-up falls within its key range, a Bloom filter of
// its keys (a byte per entry, built by reading the run once), so that most
// look-ups of a key that is not in a run never read the file. Rows in key
// order never look inside a run, and their runs never get a filter.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/index_runs.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/index_pages.h"

namespace jet {

// An unnamed temporary file (in TMPDIR, else /tmp): it has no name from the
// moment it is made, so it goes away with the process on every path.
// Created on first write. Not thread safe.
class spill_file {
 public:
  spill_file() = default;
  ~spill_file();
  spill_file(const spill_file&) = delete;
  spill_file& operator=(const spill_file&) = delete;

  // Offset where the next append() goes.
  std::uint64_t end() const noexcept { return end_; }
  // Appends bytes (buffered). Raises 3043 on an I/O error.
  void append(const void* data, std::size_t n);
  // Reads bytes written before (flushes what is buffered first).
  void read(std::uint64_t offset, void* out, std::size_t n);
  // Forgets every byte (the file is truncated).
  void reset();

 private:
  void open();
  void flush();

  int fd_ = -1;
  std::uint64_t end_ = 0;      // bytes appended, buffered or not
  std::uint64_t written_ = 0;  // bytes in the file
  std::vector<std::uint8_t> buffer_;
};

// Entries in index order, one at a time: a source of entries that merge()
// takes besides the runs and the list in memory.
class index_entry_cursor {
 public:
  virtual ~index_entry_cursor() = default;
  // Moves to the next entry; false past the last.
  virtual bool advance() = 0;
  // The entry moved to (its key valid until the next advance()).
  const index_entry_ref& current() const { return current_; }

 protected:
  index_entry_ref current_{};
};

// The spilled runs of one index.
class index_runs {
 public:
  bool empty() const noexcept { return runs_.empty(); }
  std::size_t entries() const noexcept { return entries_; }
  std::uint64_t key_bytes() const noexcept { return key_bytes_; }
  // Memory the runs' descriptions take (Bloom filters and bounds).
  std::size_t memory() const noexcept { return memory_; }
  // The greatest key of every run; empty when there is no run.
  std::span<const std::uint8_t> greatest() const noexcept { return greatest_; }

  // Writes `list` (sorted here) as a new run into `file`; `list` is
  // emptied (its memory kept for the entries to come).
  void spill(index_entry_list& list, spill_file& file);
  // True when some run holds an entry with exactly these key bytes.
  bool contains_key(std::span<const std::uint8_t> key, spill_file& file);
  // Every entry of the runs and of `sorted` (entries in index order held in
  // memory, or null), in index order.
  void merge(spill_file& file, const index_entry_list* sorted,
             const std::function<void(const index_entry_ref&)>& each) const {
    merge(file, sorted, nullptr, each);
  }
  // The same with the entries of `more` too (null: none).
  void merge(spill_file& file, const index_entry_list* sorted, index_entry_cursor* more,
             const std::function<void(const index_entry_ref&)>& each) const;
  // Takes over the runs of `other`, written to the same file.
  void absorb(index_runs&& other);
  void clear();

 private:
  struct run {
    std::uint64_t start = 0;  // first entry
    std::uint64_t end = 0;    // past the last
    std::size_t count = 0;
    // Every 64th entry: its place in the file and its key (in sample_keys,
    // from sample_key_at[i] to sample_key_at[i + 1]).
    std::vector<std::uint64_t> samples;
    std::vector<std::uint32_t> sample_key_at;
    std::vector<std::uint8_t> sample_keys;
    std::vector<std::uint8_t> min_key, max_key;
    std::vector<std::uint64_t> bloom;  // a power of two of bits; empty: not built yet
  };
  void build_filter(run& r, spill_file& file);
  // Keeps `key` as greatest_ when it is greater (call before adding its run).
  void note_greatest(std::span<const std::uint8_t> key);

  std::vector<run> runs_;
  std::vector<std::uint8_t> greatest_;  // the greatest key of every run
  std::size_t entries_ = 0;
  std::uint64_t key_bytes_ = 0;
  std::size_t memory_ = 0;
};

}  // namespace jet
