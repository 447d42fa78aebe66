#include "jet/index_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "jet/bytes.h"
#include "jet/error.h"

namespace jet {

namespace {

constexpr std::size_t k_write_buffer = std::size_t{1} << 16;
constexpr std::size_t k_read_buffer = std::size_t{1} << 16;
constexpr std::size_t k_header = 6;  // key size (2) + pointer (4)
constexpr unsigned k_bloom_probes = 4;
constexpr std::size_t k_sample_every = 64;

// The folder of the temporary file: TMPDIR, or /tmp.
std::string spill_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// 3043, as for the database file itself, naming the folder the file is in.
[[noreturn]] void io_failure(const char* what) {
  const std::string reason = std::strerror(errno);
  throw temp_file_error(std::string(what) + " in the folder " + spill_folder() +
                        " (TMPDIR): " + reason);
}

std::uint64_t hash64(std::span<const std::uint8_t> key) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, then a final mix
  for (std::uint8_t b : key) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The bits a key sets in a filter of `mask + 1` bits.
template <typename F>
void bloom_bits(std::uint64_t h, std::uint64_t mask, F&& each) {
  const std::uint64_t step = (h >> 32) | 1;
  for (unsigned i = 0; i < k_bloom_probes; ++i) {
    each(h & mask);
    h += step;
  }
}

}  // namespace

// ---- spill_file ----

spill_file::~spill_file() {
  if (fd_ >= 0)
    ::close(fd_);
}

void spill_file::open() {
  const std::string d = spill_folder();
#ifdef O_TMPFILE
  fd_ = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0)
    return;
#endif
  // No unnamed files here: a named one, unlinked at once.
  std::string name = d + "/qm-index-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0)
    io_failure("cannot create a temporary file for index entries");
  ::unlink(name.c_str());
}

void spill_file::append(const void* data, std::size_t n) {
  // Made before the first byte is taken, so that a file that cannot be
  // made fails the first spill, not a later one.
  if (fd_ < 0)
    open();
  const auto* p = static_cast<const std::uint8_t*>(data);
  end_ += n;
  if (buffer_.capacity() < k_write_buffer)
    buffer_.reserve(k_write_buffer);
  while (n > 0) {
    const std::size_t take = std::min(n, k_write_buffer - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + take);
    p += take;
    n -= take;
    if (buffer_.size() == k_write_buffer)
      flush();
  }
}

void spill_file::flush() {
  if (buffer_.empty())
    return;
  if (fd_ < 0)
    open();
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t w = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                               static_cast<off_t>(written_ + done));
    if (w < 0) {
      if (errno == EINTR)
        continue;
      io_failure("cannot write index entries to a temporary file");
    }
    done += static_cast<std::size_t>(w);
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void spill_file::read(std::uint64_t offset, void* out, std::size_t n) {
  if (offset + n > written_)
    flush();
  auto* p = static_cast<std::uint8_t*>(out);
  while (n > 0) {
    const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      if (r == 0)
        errno = EIO;
      io_failure("cannot read index entries back from a temporary file");
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
}

void spill_file::reset() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0)
    io_failure("cannot empty a temporary file");
  end_ = written_ = 0;
}

// ---- index_runs ----

void index_runs::spill(index_entry_list& list, spill_file& file) {
  if (list.empty())
    return;
  list.sort();
  run r;
  r.start = file.end();
  r.count = list.size();
  // An entry as stored: its header, then its key (one append for the usual
  // short keys).
  std::uint8_t entry[k_header + 64];
  r.sample_key_at.push_back(0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const index_entry_ref e = list[i];
    if (i % k_sample_every == 0) {
      r.samples.push_back(file.end());
      r.sample_keys.insert(r.sample_keys.end(), e.key.begin(), e.key.end());
      r.sample_key_at.push_back(static_cast<std::uint32_t>(r.sample_keys.size()));
    }
    put_u16(entry, static_cast<std::uint32_t>(e.key.size()));
    put_u32(entry + 2, e.data_page << 8 | e.row);
    if (e.key.size() <= sizeof entry - k_header) {
      std::memcpy(entry + k_header, e.key.data(), e.key.size());
      file.append(entry, k_header + e.key.size());
    } else {
      file.append(entry, k_header);
      file.append(e.key.data(), e.key.size());
    }
    key_bytes_ += e.key.size();
  }
  r.end = file.end();
  r.min_key.assign(list[0].key.begin(), list[0].key.end());
  const auto last = list[list.size() - 1].key;
  r.max_key.assign(last.begin(), last.end());
  note_greatest(r.max_key);
  entries_ += r.count;
  memory_ += r.min_key.size() + r.max_key.size() + r.samples.size() * 12 + r.sample_keys.size() +
             sizeof(run);
  runs_.push_back(std::move(r));
  list.recycle();
}

namespace {

using entry_cursor = index_entry_cursor;

// The entries of a sorted list in memory.
class list_cursor : public entry_cursor {
 public:
  explicit list_cursor(const index_entry_list& list) : list_(list) {}
  bool advance() override {
    if (next_ >= list_.size())
      return false;
    current_ = list_[next_++];
    return true;
  }

 private:
  const index_entry_list& list_;
  std::size_t next_ = 0;
};

// Reads one run's entries in order through a buffer.
class run_cursor : public entry_cursor {
 public:
  run_cursor(spill_file& file, std::uint64_t start, std::uint64_t end, std::size_t count)
      : file_(file), next_(start), end_(end), left_(count) {}

  bool advance() override {
    if (left_ == 0)
      return false;
    --left_;
    ensure(k_header);
    const std::size_t size = get_u16(&buf_[pos_]);
    const std::uint32_t pointer = get_u32(&buf_[pos_ + 2]);
    ensure(k_header + size);
    current_ = {std::span<const std::uint8_t>(&buf_[pos_ + k_header], size), pointer >> 8,
                static_cast<std::uint8_t>(pointer)};
    pos_ += k_header + size;
    return true;
  }

 private:
  // At least `n` unread bytes in the buffer from pos_.
  void ensure(std::size_t n) {
    if (len_ - pos_ >= n)
      return;
    if (buf_.size() < k_read_buffer)
      buf_.resize(k_read_buffer);
    const std::size_t keep = len_ - pos_;
    if (keep > 0)
      std::memmove(buf_.data(), buf_.data() + pos_, keep);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(end_ - next_, k_read_buffer - keep));
    if (keep + want < n)
      throw error(err::disk_io, {}, "index entries in the temporary file end early");
    file_.read(next_, buf_.data() + keep, want);
    next_ += want;
    pos_ = 0;
    len_ = keep + want;
  }

  spill_file& file_;
  std::uint64_t next_;  // file offset of the next unbuffered byte
  std::uint64_t end_;
  std::size_t left_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, len_ = 0;
};

bool entry_less(const index_entry_ref& a, const index_entry_ref& b) {
  const int c = compare_index_keys(a.key, b.key);
  if (c != 0)
    return c < 0;
  return (a.data_page << 8 | a.row) < (b.data_page << 8 | b.row);
}

}  // namespace

void index_runs::build_filter(run& r, spill_file& file) {
  std::size_t bits = 512;
  while (bits < r.count * 8)
    bits *= 2;
  r.bloom.assign(bits / 64, 0);
  run_cursor c(file, r.start, r.end, r.count);
  while (c.advance())
    bloom_bits(hash64(c.current().key), bits - 1,
               [&](std::uint64_t b) { r.bloom[b >> 6] |= 1ull << (b & 63); });
  memory_ += r.bloom.size() * 8;
}

bool index_runs::contains_key(std::span<const std::uint8_t> key, spill_file& file) {
  // Keys in order fall past every run: one comparison tells; they are
  // hashed only when some run could hold them.
  if (runs_.empty() || compare_index_keys(key, greatest_) > 0)
    return false;
  std::uint64_t h = 0;
  bool hashed = false;
  std::vector<std::uint8_t> probe;
  for (run& r : runs_) {
    if (compare_index_keys(key, r.min_key) < 0 || compare_index_keys(key, r.max_key) > 0)
      continue;
    if (!hashed) {
      h = hash64(key);
      hashed = true;
    }
    if (r.bloom.empty())
      build_filter(r, file);
    bool maybe = true;
    bloom_bits(h, r.bloom.size() * 64 - 1,
               [&](std::uint64_t b) { maybe = maybe && (r.bloom[b >> 6] >> (b & 63) & 1); });
    if (!maybe)
      continue;
    // The last sample not greater than the key: the key can only be in
    // its block (entries are in order, and a key equal to the sample's is
    // found at once).
    auto sample_key = [&](std::size_t i) {
      return std::span<const std::uint8_t>(r.sample_keys.data() + r.sample_key_at[i],
                                           r.sample_key_at[i + 1] - r.sample_key_at[i]);
    };
    std::size_t lo = 0;  // first sample greater than the key
    if (find_sorted_key(r.samples.size(), sample_key, key, lo))
      return true;
    if (lo == 0)
      continue;
    const std::uint64_t from = r.samples[lo - 1];
    const std::uint64_t to = lo < r.samples.size() ? r.samples[lo] : r.end;
    probe.resize(static_cast<std::size_t>(to - from));
    file.read(from, probe.data(), probe.size());
    for (std::size_t at = 0; at + k_header <= probe.size();) {
      const std::size_t size = get_u16(&probe[at]);
      const int c =
          compare_index_keys(std::span<const std::uint8_t>(&probe[at + k_header], size), key);
      if (c == 0)
        return true;
      if (c > 0)
        break;
      at += k_header + size;
    }
  }
  return false;
}

void index_runs::merge(spill_file& file, const index_entry_list* sorted, index_entry_cursor* more,
                       const std::function<void(const index_entry_ref&)>& each) const {
  std::vector<std::unique_ptr<entry_cursor>> owned;
  std::vector<entry_cursor*> cursors;
  std::vector<std::size_t> heap;  // cursors with an entry, smallest on top
  for (const run& r : runs_)
    owned.push_back(std::make_unique<run_cursor>(file, r.start, r.end, r.count));
  if (sorted)
    owned.push_back(std::make_unique<list_cursor>(*sorted));
  for (const auto& c : owned)
    cursors.push_back(c.get());
  if (more)
    cursors.push_back(more);
  for (std::size_t i = 0; i < cursors.size(); ++i)
    if (cursors[i]->advance())
      heap.push_back(i);
  const auto greater = [&](std::size_t a, std::size_t b) {
    return entry_less(cursors[b]->current(), cursors[a]->current());
  };
  std::make_heap(heap.begin(), heap.end(), greater);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), greater);
    const std::size_t smallest = heap.back();
    heap.pop_back();
    entry_cursor& c = *cursors[smallest];
    // The cursor's entries that come before every other cursor's go out
    // without the heap: runs of keys added in order do not overlap.
    bool more;
    do {
      each(c.current());
      more = c.advance();
    } while (more && (heap.empty() || entry_less(c.current(), cursors[heap.front()]->current())));
    if (more) {
      heap.push_back(smallest);
      std::push_heap(heap.begin(), heap.end(), greater);
    }
  }
}

void index_runs::note_greatest(std::span<const std::uint8_t> key) {
  if (runs_.empty() || compare_index_keys(key, greatest_) > 0)
    greatest_.assign(key.begin(), key.end());
}

void index_runs::absorb(index_runs&& other) {
  for (run& r : other.runs_) {
    note_greatest(r.max_key);
    runs_.push_back(std::move(r));
  }
  entries_ += other.entries_;
  key_bytes_ += other.key_bytes_;
  memory_ += other.memory_;
  other.clear();
}

void index_runs::clear() {
  runs_.clear();
  greatest_.clear();
  entries_ = 0;
  key_bytes_ = 0;
  memory_ = 0;
}

}  // namespace jet
