#include "jet/index_pages.h"

#include <functional>

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "jet/bytes.h"

namespace jet {
namespace {

constexpr index_page_layout k_jet3_layout{2048, 8, 12, 16, 20, 1, 21, 0x16, 226, 0xF8, 1800};
constexpr index_page_layout k_jet4_layout{4096, 12, 16, 20, 24, 2, 26, 0x1B, 453, 0x1E0, 3616};

constexpr std::size_t k_pointer_size = 4;  // data page (3) + row (1)
constexpr std::size_t k_child_size = 4;

// memcpy for the few bytes of a key: two overlapping fixed-size copies
// cover the usual sizes without a call.
inline void copy_bytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n != 0 && n < 4) {
    // The last bytes of a row pointer after a long shared prefix.
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  } else if (n != 0) {
    std::memcpy(dst, src, n);
  }
}

std::uint32_t get_be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

std::uint32_t hash_key(std::span<const std::uint8_t> key) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (std::uint8_t b : key) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

int compare_entries(const index_page_entry& a, const index_page_entry& b) {
  const int c = compare_index_keys(a.key, b.key);
  if (c != 0)
    return c;
  const std::uint32_t pa = a.data_page << 8 | a.row, pb = b.data_page << 8 | b.row;
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// Writes index pages into one reusable buffer.
class page_writer {
 public:
  page_writer(const index_build_options& options)
      : layout_(index_layout(options.format)), options_(options), page_(layout_.page_size) {}

  void start(std::uint8_t type) {
    std::fill(page_.begin(), page_.end(), 0);
    page_[0] = type;
    page_[1] = 0x01;
    put_u32(&page_[4], options_.tdef_page);
    if (type == k_index_node_page &&
        (options_.format == index_format::jet4 || options_.jet3_node_flag))
      page_[layout_.node_flag_offset] = 0x01;
    used_ = 0;
  }
  void set_links(std::uint32_t prev, std::uint32_t next, std::uint32_t tail) {
    put_u32(&page_[layout_.prev_offset], prev);
    put_u32(&page_[layout_.next_offset], next);
    put_u32(&page_[layout_.tail_offset], tail);
  }
  void set_prefix(std::size_t prefix) {
    if (layout_.prefix_size == 1)
      page_[layout_.prefix_offset] = static_cast<std::uint8_t>(prefix);
    else
      put_u16(&page_[layout_.prefix_offset], static_cast<std::uint32_t>(prefix));
  }
  // Appends an entry without its first `skip` bytes (the page's shared
  // prefix), then for a node entry the child page, and marks the entry's end
  // in the bitmask.
  void append(const index_entry_ref& e, std::size_t skip, std::uint32_t child, bool node) {
    std::uint8_t* out = &page_[layout_.entry_start + used_];
    const std::size_t ksize = e.key.size();
    if (skip < ksize) {
      copy_bytes(out, e.key.data() + skip, ksize - skip);
      out += ksize - skip;
      skip = 0;
    } else {
      skip -= ksize;
    }
    const std::uint8_t pointer[4] = {static_cast<std::uint8_t>(e.data_page >> 16),
                                     static_cast<std::uint8_t>(e.data_page >> 8),
                                     static_cast<std::uint8_t>(e.data_page), e.row};
    if (skip == 0) {
      std::memcpy(out, pointer, k_pointer_size);
      out += k_pointer_size;
    } else {
      for (std::size_t i = skip; i < k_pointer_size; ++i)
        *out++ = pointer[i];
    }
    if (node) {
      put_be32(out, child);
      out += k_child_size;
    }
    used_ = static_cast<std::size_t>(out - &page_[layout_.entry_start]);
    page_[layout_.mask_offset + used_ / 8] |= static_cast<std::uint8_t>(1u << (used_ % 8));
  }
  // For entries laid out by the caller: where they go, the end of each
  // (relative to the entry area), and the bytes they take.
  std::uint8_t* entry_area() { return &page_[layout_.entry_start]; }
  void mark_entry_end(std::size_t end) {
    page_[layout_.mask_offset + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
  }
  void set_used(std::size_t used) { used_ = used; }
  void finish(index_page_sink& sink, std::uint32_t page_number) {
    put_u16(&page_[2], static_cast<std::uint32_t>(layout_.area_size - used_));
    sink.write_page(page_number, page_);
  }

 private:
  const index_page_layout& layout_;
  const index_build_options& options_;
  std::vector<std::uint8_t> page_;
  std::size_t used_ = 0;
};

// One page of a level while the tree is built: its page number and the
// index of the greatest leaf entry under it.
struct built_page {
  std::uint32_t page;
  std::size_t last_entry;
};

// A node page to be: children [first, last] of the level below; the last one
// is the tail unless `tail` is false (a page with one child lists it).
struct node_group {
  std::size_t first;
  std::size_t last;
  bool tail;
  std::uint32_t page;
};

}  // namespace

const index_page_layout& index_layout(index_format format) noexcept {
  return format == index_format::jet3 ? k_jet3_layout : k_jet4_layout;
}

// ---- index_entry_list ----

bool index_entry_list::less(const item& a, const item& b) const noexcept {
  if (a.head != b.head)
    return a.head < b.head;
  const int c = compare_index_keys(key_of(a), key_of(b));
  if (c != 0)
    return c < 0;
  return a.pointer < b.pointer;
}

void index_entry_list::add(std::span<const std::uint8_t> key, std::uint32_t data_page,
                           std::uint8_t row) {
  if (key.size() > 0xFFFF)
    throw std::length_error("index key longer than 65535 bytes");
  if (key_blocks_.empty() || key_block_used_ + key.size() > key_block_capacity(key_block_)) {
    // The next block that holds the key: one kept from before recycle(), or
    // a new one.
    std::size_t next = key_blocks_.empty() ? 0 : key_block_ + 1;
    while (key_block_capacity(next) < key.size())
      ++next;
    if (next >= (std::size_t{1} << (32 - k_key_block_bits)))
      throw std::length_error("more than 4 GiB of index keys");
    while (key_blocks_.size() <= next)
      key_blocks_.emplace_back(new std::uint8_t[key_block_capacity(key_blocks_.size())]);
    key_block_ = next;
    key_block_used_ = 0;
  }
  if (size_ < k_item_chunk) {
    // The first chunk grows with the list, so that a list of a few entries
    // (a catalog table's index, written again at every flush) takes a few
    // bytes, not a whole chunk; items are reached by position, so moving
    // them is safe.
    if (size_ == first_chunk_capacity_) {
      const std::size_t capacity = std::min(k_item_chunk, std::max<std::size_t>(64, 2 * size_));
      std::unique_ptr<item[]> chunk(new item[capacity]);
      if (size_ != 0)
        std::copy(item_chunks_[0].get(), item_chunks_[0].get() + size_, chunk.get());
      if (item_chunks_.empty())
        item_chunks_.push_back(std::move(chunk));
      else
        item_chunks_[0] = std::move(chunk);
      first_chunk_capacity_ = capacity;
    }
  } else if ((size_ >> k_item_chunk_bits) >= item_chunks_.size()) {
    item_chunks_.emplace_back(new item[k_item_chunk]);
  }

  std::uint8_t* dst = key_blocks_[key_block_].get() + key_block_used_;
  const std::size_t n = key.size();
  if (n >= 8 && n <= 16) {
    // Two overlapping eight-byte copies cover the usual short keys.
    std::memcpy(dst, key.data(), 8);
    std::memcpy(dst + n - 8, key.data() + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(dst, key.data(), 4);
    std::memcpy(dst + n - 4, key.data() + n - 4, 4);
  } else if (n != 0) {
    std::memcpy(dst, key.data(), n);
  }
  item& it = at(size_);
  // The first 8 key bytes as a big-endian number, zero-padded.
  if (key.size() >= 8) {
    std::uint64_t h;
    std::memcpy(&h, key.data(), 8);
    it.head = std::endian::native == std::endian::little ? __builtin_bswap64(h) : h;
  } else {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
      h = h << 8 | key[i];
    it.head = key.empty() ? 0 : h << (8 * (8 - key.size()));
  }
  it.key_pos = static_cast<std::uint32_t>(key_block_ << k_key_block_bits | key_block_used_);
  it.size = static_cast<std::uint16_t>(key.size());
  it.pointer = (data_page & 0xFFFFFF) << 8 | row;
  key_block_used_ += key.size();

  if (size_ > 0) {
    const item& prev = at(size_ - 1);
    if (first_key_disorder_ == npos) {
      // Keys strictly increasing so far (so entries in order too): one
      // comparison settles both.
      const int c = prev.head != it.head ? (prev.head < it.head ? -1 : 1)
                                         : compare_index_keys(key_of(prev), key_of(it));
      if (c >= 0) {
        first_key_disorder_ = size_;
        if (c > 0 || prev.pointer >= it.pointer)
          first_disorder_ = size_;
      }
    } else if (first_disorder_ == npos && !less(prev, it)) {
      first_disorder_ = size_;
    }
  }
  ++size_;
  if (hash_valid_)
    hash_insert(size_ - 1, hash_key(key));
}

void index_entry_list::hash_insert(std::size_t index, std::uint32_t hash) {
  if ((size_ + 1) * 2 > buckets_.size()) {
    rebuild_hash();
    return;
  }
  const std::size_t mask = buckets_.size() - 1;
  std::size_t b = hash & mask;
  while (buckets_[b].index != 0)
    b = (b + 1) & mask;
  buckets_[b] = {static_cast<std::uint32_t>(index + 1), hash};
}

void index_entry_list::rebuild_hash() {
  std::size_t n = 64;
  while (n < size_ * 2 + 2)
    n *= 2;
  buckets_.assign(n, bucket{0, 0});
  const std::size_t mask = n - 1;
  for (std::size_t i = 0; i < size_; ++i) {
    const std::uint32_t h = hash_key(key_of(at(i)));
    std::size_t b = h & mask;
    while (buckets_[b].index != 0)
      b = (b + 1) & mask;
    buckets_[b] = {static_cast<std::uint32_t>(i + 1), h};
  }
  hash_valid_ = true;
}

bool index_entry_list::contains_key(std::span<const std::uint8_t> key) {
  if (size_ == 0)
    return false;
  if (first_key_disorder_ == npos) {
    // Keys strictly increasing: compare with the last, else binary search.
    const int last = compare_index_keys(key, key_of(at(size_ - 1)));
    if (last >= 0)
      return last == 0;
    std::size_t above = 0;
    return find_sorted_key(
        size_ - 1, [&](std::size_t i) { return key_of(at(i)); }, key, above);
  }
  if (!hash_valid_)
    rebuild_hash();
  const std::uint32_t h = hash_key(key);
  const std::size_t mask = buckets_.size() - 1;
  for (std::size_t b = h & mask; buckets_[b].index != 0; b = (b + 1) & mask) {
    if (buckets_[b].hash == h && compare_index_keys(key_of(at(buckets_[b].index - 1)), key) == 0)
      return true;
  }
  return false;
}

void index_entry_list::pop_back() {
  if (size_ == 0)
    return;
  const std::size_t last = size_ - 1;
  const item& it = at(last);
  if (hash_valid_) {
    // The last item added is the last one on its probe path: no other key's
    // search passes over its slot, so emptying it is safe.
    const std::size_t mask = buckets_.size() - 1;
    std::size_t b = hash_key(key_of(it)) & mask;
    while (buckets_[b].index != last + 1)
      b = (b + 1) & mask;
    buckets_[b] = bucket{0, 0};
  }
  key_block_used_ = it.key_pos & (k_key_block - 1);
  key_block_ = it.key_pos >> k_key_block_bits;
  size_ = last;
  if (first_disorder_ != npos && first_disorder_ >= size_)
    first_disorder_ = npos;
  if (first_key_disorder_ != npos && first_key_disorder_ >= size_)
    first_key_disorder_ = npos;
}

void index_entry_list::sort() {
  if (first_disorder_ == npos)
    return;
  std::vector<item> all;
  all.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i)
    all.push_back(at(i));
  std::sort(all.begin(), all.end(), [this](const item& a, const item& b) { return less(a, b); });
  for (std::size_t i = 0; i < size_; ++i)
    at(i) = all[i];
  first_disorder_ = npos;
  first_key_disorder_ = find_duplicate_key();
  hash_valid_ = false;  // the hash refers to positions
  buckets_.clear();
}

void index_entry_list::clear() {
  item_chunks_.clear();
  first_chunk_capacity_ = 0;
  key_blocks_.clear();
  key_block_ = 0;
  buckets_.clear();
  size_ = 0;
  key_block_used_ = 0;
  first_disorder_ = first_key_disorder_ = npos;
  hash_valid_ = false;
}

void index_entry_list::recycle() {
  size_ = 0;
  key_block_ = 0;
  key_block_used_ = 0;
  first_disorder_ = first_key_disorder_ = npos;
  buckets_.clear();
  buckets_.shrink_to_fit();
  hash_valid_ = false;
}

std::size_t index_entry_list::first_not_below(std::span<const std::uint8_t> key) const {
  std::size_t lo = 0, hi = size_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (compare_index_keys(key_of(at(mid)), key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::size_t index_entry_list::distinct_keys() const {
  std::size_t n = size_ == 0 ? 0 : 1;
  for (std::size_t i = 1; i < size_; ++i) {
    const item& a = at(i - 1);
    const item& b = at(i);
    if (a.head != b.head || compare_index_keys(key_of(a), key_of(b)) != 0)
      ++n;
  }
  return n;
}

std::size_t index_entry_list::find_duplicate_key(std::size_t from) const {
  for (std::size_t i = std::max<std::size_t>(from, 1); i < size_; ++i) {
    const item& a = at(i - 1);
    const item& b = at(i);
    if (a.head == b.head && compare_index_keys(key_of(a), key_of(b)) == 0)
      return i;
  }
  return npos;
}

// ---- Building ----

namespace {

// The node levels above `level` (whose greatest entries are
// entries[level[i].last_entry]), until one page remains: the root.
void build_nodes(const std::vector<built_page>& level, const index_entry_list& entries,
                 const index_build_options& options, page_writer& writer,
                 const std::function<std::uint32_t()>& allocate, index_page_sink& sink,
                 index_build_result& result) {
  const std::size_t area = index_layout(options.format).area_size;
  result.levels = 1;
  // Node levels, until one page remains. Each level is laid out first (which
  // children go on which node page), then pages are numbered, and a level is
  // written once the level above is known, so that siblings can be linked
  // within their parent.
  std::vector<std::vector<node_group>> node_levels;
  std::vector<built_page> children = level;
  while (children.size() > 1) {
    std::vector<node_group> groups;
    std::size_t s = 0;
    while (s < children.size()) {
      std::size_t k = s;
      std::size_t size = 0;
      while (k + 1 < children.size()) {
        const std::size_t esize =
            entries[children[k].last_entry].key.size() + k_pointer_size + k_child_size;
        if (size + esize > area ||
            (options.max_entries_per_page != 0 && k - s >= options.max_entries_per_page))
          break;
        size += esize;
        ++k;
      }
      groups.push_back({s, k, true, 0});
      s = k + 1;
    }
    // A node page with a single child: take one over from the page before,
    // or join it, so that every page keeps a tail and at least one entry.
    if (groups.size() > 1 && groups.back().first == groups.back().last) {
      node_group& prev = groups[groups.size() - 2];
      node_group& lone = groups.back();
      std::size_t prev_entries = 0;
      for (std::size_t c = prev.first; c <= prev.last; ++c)
        prev_entries += entries[children[c].last_entry].key.size() + k_pointer_size + k_child_size;
      if (prev.last - prev.first >= 2) {
        --prev.last;
        --lone.first;
      } else if (prev_entries <= area &&
                 (options.max_entries_per_page == 0 || options.max_entries_per_page >= 2)) {
        ++prev.last;
        groups.pop_back();
      } else {
        lone.tail = false;
      }
    }
    std::vector<built_page> parents;
    for (node_group& g : groups) {
      g.page = allocate();
      parents.push_back({g.page, children[g.last].last_entry});
    }
    node_levels.push_back(std::move(groups));
    children.swap(parents);
    ++result.levels;
  }
  result.root_page = children.front().page;

  // Write the node pages, level by level from the bottom.
  std::vector<built_page> below = level;
  for (std::size_t l = 0; l < node_levels.size(); ++l) {
    const std::vector<node_group>& groups = node_levels[l];
    // Parent of each group, to link siblings only within their parent.
    std::vector<std::size_t> parent_of(groups.size(), 0);
    if (l + 1 < node_levels.size()) {
      const std::vector<node_group>& above = node_levels[l + 1];
      for (std::size_t a = 0; a < above.size(); ++a) {
        for (std::size_t g = above[a].first; g <= above[a].last; ++g)
          parent_of[g] = a;
      }
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const node_group& grp = groups[g];
      const std::uint32_t prev = g > 0 && parent_of[g - 1] == parent_of[g] ? groups[g - 1].page : 0;
      const std::uint32_t next =
          g + 1 < groups.size() && parent_of[g + 1] == parent_of[g] ? groups[g + 1].page : 0;
      writer.start(k_index_node_page);
      writer.set_links(prev, next, grp.tail ? below[grp.last].page : 0);
      const std::size_t listed_end = grp.tail ? grp.last : grp.last + 1;
      for (std::size_t c = grp.first; c < listed_end; ++c) {
        writer.append(entries[below[c].last_entry], 0, below[c].page, true);
      }
      writer.finish(sink, grp.page);
    }
    std::vector<built_page> next_below;
    for (const node_group& grp : groups)
      next_below.push_back({grp.page, below[grp.last].last_entry});
    below.swap(next_below);
  }
}

}  // namespace

// ---- index_tree_stream ----

struct index_tree_stream::impl {
  impl(const index_build_options& o, index_page_sink& s)
      : options(o),
        layout(index_layout(o.format)),
        sink(s),
        writer(options),
        max_prefix(layout.prefix_size == 1 ? 0xFF : 0xFFFF),
        prefix(max_prefix),
        whole(2 * layout.page_size) {}

  // Entry i of the current leaf: its bytes whole, and its key.
  std::size_t start(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
  std::span<const std::uint8_t> key_of(std::size_t i) const {
    return {whole.data() + start(i), ends[i] - start(i) - k_pointer_size};
  }
  std::uint32_t allocate() {
    const std::uint32_t p = sink.allocate_page();
    result.pages.push_back(p);
    return p;
  }
  // Writes the current leaf; `last` when no entry follows.
  void emit(bool last) {
    // Access shares a prefix only on a page whose entries would not fit
    // otherwise; a page that has room keeps every entry whole.
    const std::size_t count = ends.size();
    std::size_t shared = prefix;
    if (count <= 1 || total <= layout.area_size)
      shared = 0;
    const std::uint32_t next_page = last ? 0 : allocate();
    writer.start(k_index_leaf_page);
    writer.set_links(prev_page, next_page, 0);
    writer.set_prefix(shared);
    std::uint8_t* area = writer.entry_area();
    std::size_t used = 0;
    if (shared == 0) {
      std::memcpy(area, whole.data(), whole_used);
      for (const std::uint32_t end : ends)
        writer.mark_entry_end(end);
      used = whole_used;
    } else {
      // The first entry whole, the others without the shared bytes.
      std::memcpy(area, whole.data(), ends[0]);
      used = ends[0];
      writer.mark_entry_end(used);
      for (std::size_t i = 1; i < count; ++i) {
        const std::size_t from = ends[i - 1] + shared;
        const std::size_t n = ends[i] - from;
        copy_bytes(area + used, whole.data() + from, n);
        used += n;
        writer.mark_entry_end(used);
      }
    }
    writer.set_used(used);
    writer.finish(sink, page);
    if (count == 0) {
      level.push_back({page, 0});
    } else {
      const auto key = key_of(count - 1);
      const std::uint8_t* pointer = whole.data() + ends[count - 1] - k_pointer_size;
      maxes.add(key,
                static_cast<std::uint32_t>(pointer[0]) << 16 |
                    static_cast<std::uint32_t>(pointer[1]) << 8 | pointer[2],
                pointer[3]);
      level.push_back({page, maxes.size() - 1});
      last_key.assign(key.begin(), key.end());
    }
    prev_page = page;
    page = next_page;
    ends.clear();
    whole_used = 0;
    total = 0;
    prefix = max_prefix;
  }

  index_build_options options;
  const index_page_layout& layout;
  index_page_sink& sink;
  page_writer writer;
  const std::size_t max_prefix;
  // The current leaf: its entries whole (key, then the row pointer as
  // stored: data page big-endian, row) one after the other in `whole`, where
  // each ends; the bytes they take whole and the prefix they all share so
  // far.
  std::size_t total = 0;
  std::size_t prefix;
  std::vector<std::uint8_t> whole;
  std::size_t whole_used = 0;
  std::vector<std::uint32_t> ends;
  std::uint32_t page = 0;
  std::uint32_t prev_page = 0;
  bool started = false;
  // The entry added last (or the last kept one), for the order check; its
  // key is the current leaf's last, or last_key while the leaf is empty.
  bool has_last = false;
  std::vector<std::uint8_t> last_key;
  std::uint32_t last_pointer = 0;
  index_entry_list maxes;  // the greatest entry of every leaf written
  std::vector<built_page> level;
  index_build_result result;
};

index_tree_stream::index_tree_stream(const index_build_options& options, index_page_sink& sink)
    : impl_(std::make_unique<impl>(options, sink)) {}

index_tree_stream::index_tree_stream(const index_build_options& options, index_page_sink& sink,
                                     const std::vector<index_kept_leaf>& kept)
    : impl_(std::make_unique<impl>(options, sink)) {
  impl& m = *impl_;
  for (const auto& k : kept) {
    m.maxes.add(k.key, k.data_page, k.row);
    m.level.push_back({k.page, m.maxes.size() - 1});
  }
  if (!kept.empty()) {
    m.prev_page = kept.back().page;
    m.has_last = true;
    m.last_key = kept.back().key;
    m.last_pointer = (kept.back().data_page & 0xFFFFFF) << 8 | kept.back().row;
  }
}

index_tree_stream::~index_tree_stream() = default;

bool index_tree_stream::add(const index_entry_ref& e) {
  impl& m = *impl_;
  const std::size_t ksize = e.key.size();
  if (ksize > max_index_key_size(m.options.format))
    throw std::invalid_argument("index key too long for an index page");
  const std::uint32_t pointer = (e.data_page & 0xFFFFFF) << 8 | e.row;
  const std::size_t count = m.ends.size();
  // The bytes this entry shares with the current leaf's last one, found
  // with the order check (one pass over the keys); npos: not worked out.
  std::size_t with_last = std::string::npos;
  if (m.has_last) {
    // The key before: the current leaf's last, or kept from the leaf before.
    const std::span<const std::uint8_t> last =
        count == 0 ? std::span<const std::uint8_t>(m.last_key) : m.key_of(count - 1);
    const std::size_t n = std::min(last.size(), ksize);
    const std::size_t same = common_key_prefix(last.data(), e.key.data(), n);
    const int c = same < n              ? (last[same] < e.key[same] ? -1 : 1)
                  : last.size() < ksize ? -1
                  : last.size() > ksize ? 1
                                        : 0;
    if (c > 0 || (c == 0 && m.last_pointer >= pointer))
      throw std::invalid_argument("index entries are not in index order");
    if (c != 0)
      ++m.result.distinct_keys;
    if (same < n)
      with_last = same;
    else if (c == 0)
      // The same key as the last entry: they share it and the leading
      // bytes of their row pointers (stored big-endian), which differ since
      // this one's is greater.
      with_last = n + static_cast<std::size_t>(std::countl_zero(m.last_pointer ^ pointer)) / 8;
  } else {
    ++m.result.distinct_keys;
  }
  m.has_last = true;
  m.last_pointer = pointer;
  ++m.result.entries;
  if (!m.started) {
    m.page = m.allocate();
    m.started = true;
  }

  // The entry whole after the leaf's entries (moved to the front when the
  // leaf is written first).
  const std::size_t size = ksize + k_pointer_size;
  if (m.whole.size() - m.whole_used < size)
    m.whole.resize(std::max(2 * m.whole.size(), m.whole_used + size));
  std::uint8_t* at = m.whole.data() + m.whole_used;
  copy_bytes(at, e.key.data(), ksize);
  const std::uint32_t big_endian =
      std::endian::native == std::endian::little ? __builtin_bswap32(pointer) : pointer;
  std::memcpy(at + ksize, &big_endian, k_pointer_size);

  // Does the entry still go on the current leaf?
  std::size_t p = 0;
  if (m.options.prefix_compression) {
    p = std::min(m.prefix, size - 1);
    if (count > 0) {
      if (with_last == std::string::npos) {
        // One key is the other's beginning: the entries compared whole.
        const std::size_t before = m.start(count - 1);
        with_last = common_key_prefix(m.whole.data() + before, at,
                                      std::min(m.ends[count - 1] - before, size));
      }
      p = std::min(p, with_last);
    }
  }
  const std::size_t stored = m.total + size - count * p;
  bool written = false;
  if (count > 0 && (stored > m.layout.area_size || (m.options.max_entries_per_page != 0 &&
                                                    count >= m.options.max_entries_per_page))) {
    const std::size_t from = m.whole_used;
    m.emit(false);
    std::memmove(m.whole.data(), m.whole.data() + from, size);
    p = m.options.prefix_compression ? std::min(m.prefix, size - 1) : 0;
    written = true;
  }
  m.total += size;
  m.prefix = p;
  m.whole_used += size;
  m.ends.push_back(static_cast<std::uint32_t>(m.whole_used));
  return written;
}

std::span<const std::uint8_t> index_tree_stream::last_key() const {
  const impl& m = *impl_;
  return m.ends.empty() ? std::span<const std::uint8_t>(m.last_key) : m.key_of(m.ends.size() - 1);
}

std::uint32_t index_tree_stream::last_pointer() const {
  return impl_->last_pointer;
}

std::size_t index_tree_stream::leaf_pages() const {
  return impl_->level.size();
}

bool index_tree_stream::contains_key(
    std::span<const std::uint8_t> key,
    const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& read) const {
  const impl& m = *impl_;
  auto find = [&](const auto& keys) {
    for (const auto& k : keys) {
      const int o = compare_index_keys(k, key);
      if (o >= 0)
        return o == 0;
    }
    return false;
  };
  // The first leaf written whose greatest key is not below the key.
  const std::size_t lo = m.maxes.first_not_below(key);
  std::vector<std::span<const std::uint8_t>> keys;
  if (lo < m.maxes.size()) {
    std::vector<std::uint8_t> page;
    read(m.level[lo].page, page);
    const index_page_contents c = decode_index_page(page, m.options.format);
    for (const auto& e : c.entries)
      keys.emplace_back(e.key);
    return find(keys);
  }
  for (std::size_t i = 0; i < m.ends.size(); ++i)
    keys.push_back(m.key_of(i));
  return find(keys);
}

index_build_result index_tree_stream::finish() {
  impl& m = *impl_;
  if (!m.started) {
    m.page = m.allocate();
    m.started = true;
  }
  m.emit(true);
  if (!m.maxes.empty()) {
    const auto greatest = m.maxes[m.maxes.size() - 1].key;
    m.result.greatest_key.assign(greatest.begin(), greatest.end());
  }
  m.result.leaf_pages = m.level.size();
  build_nodes(
      m.level, m.maxes, m.options, m.writer, [&m] { return m.allocate(); }, m.sink, m.result);
  return std::move(m.result);
}

index_build_result build_index_pages(const index_entry_list& entries,
                                     const index_build_options& options, index_page_sink& sink) {
  const std::size_t n = entries.size();
  // Checked whole first, so that nothing is written for entries out of order.
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i].key.size() > max_index_key_size(options.format))
      throw std::invalid_argument("index key too long for an index page");
    if (i > 0) {
      const int c = compare_index_keys(entries[i - 1].key, entries[i].key);
      const std::uint32_t pa = entries[i - 1].data_page << 8 | entries[i - 1].row;
      const std::uint32_t pb = entries[i].data_page << 8 | entries[i].row;
      if (c > 0 || (c == 0 && pa >= pb))
        throw std::invalid_argument("index entries are not in index order");
    }
  }
  index_tree_stream stream(options, sink);
  for (std::size_t i = 0; i < n; ++i)
    stream.add(entries[i]);
  return stream.finish();
}

index_build_result append_index_pages(
    const std::vector<index_kept_leaf>& kept,
    const std::function<void(const std::function<void(const index_entry_ref&)>&)>& entries,
    const index_build_options& options, index_page_sink& sink) {
  index_tree_stream stream(options, sink, kept);
  entries([&](const index_entry_ref& e) { stream.add(e); });
  return stream.finish();
}

// ---- Reading ----

namespace {

// Checks that `page` is an index page of `layout`'s size and returns its
// type (node or leaf).
std::uint8_t index_page_type(std::span<const std::uint8_t> page, const index_page_layout& layout) {
  if (page.size() < layout.page_size)
    throw index_page_error("index page too short");
  if ((page[0] != k_index_node_page && page[0] != k_index_leaf_page) || page[1] != 0x01)
    throw index_page_error("not an index page (type " + std::to_string(page[0]) + ")");
  return page[0];
}

}  // namespace

void decode_index_page(std::span<const std::uint8_t> page, index_format format,
                       index_page_contents& out) {
  const index_page_layout& layout = index_layout(format);
  out.type = index_page_type(page, layout);
  out.free_space = static_cast<std::uint16_t>(get_u16(&page[2]));
  out.owner = get_u32(&page[4]);
  out.prev_page = get_u32(&page[layout.prev_offset]);
  out.next_page = get_u32(&page[layout.next_offset]);
  out.tail_page = get_u32(&page[layout.tail_offset]);
  out.prefix_size = static_cast<std::uint16_t>(
      layout.prefix_size == 1 ? page[layout.prefix_offset] : get_u16(&page[layout.prefix_offset]));
  out.node_flag = page[layout.node_flag_offset];
  const bool node = out.type == k_index_node_page;
  const std::size_t trailer = k_pointer_size + (node ? k_child_size : 0);

  // Each entry is the first entry's first prefix_size bytes followed by its
  // stored bytes (the first entry is stored whole). The entries of `out`
  // are reused with their keys' memory, so that reading page after page
  // allocates little.
  const std::uint8_t* first = nullptr;
  std::size_t n = 0;
  std::size_t start = 0;
  // The set bits of the mask in order, a byte at a time; most of the mask
  // is zero, skipped eight bytes at a time.
  const std::uint8_t* mask = &page[layout.mask_offset];
  for (std::size_t at = 0; at < layout.mask_size;) {
    if (at + 8 <= layout.mask_size) {
      std::uint64_t word;
      std::memcpy(&word, mask + at, 8);
      if (word == 0) {
        at += 8;
        continue;
      }
    }
    for (unsigned bits = mask[at]; bits != 0; bits &= bits - 1) {
      const std::size_t bit = at * 8 + static_cast<std::size_t>(std::countr_zero(bits));
      if (bit > layout.area_size)
        throw index_page_error("entry bitmask points past the entry area");
      const std::uint8_t* stored = &page[layout.entry_start + start];
      const std::size_t stored_size = bit - start;
      std::size_t prefix = out.prefix_size;
      if (n == 0) {
        if (stored_size < prefix)
          throw index_page_error("first entry shorter than the page's prefix");
        first = stored;
        prefix = 0;
      }
      const std::size_t full_size = prefix + stored_size;
      if (full_size < trailer)
        throw index_page_error("index entry shorter than its row pointer");
      if (n == out.entries.size())
        out.entries.emplace_back();
      index_page_entry& e = out.entries[n++];
      const std::size_t key_size = full_size - trailer;
      if (key_size >= prefix) {
        // The usual case: the shared prefix lies within the key, and the
        // rest of the entry is stored as it is.
        // (Entries reused from page to page mostly keep their key size.)
        if (e.key.size() != key_size)
          e.key.resize(key_size);
        copy_bytes(e.key.data(), first, prefix);
        copy_bytes(e.key.data() + prefix, stored, key_size - prefix);
        const std::uint8_t* t = stored + (key_size - prefix);
        e.data_page =
            static_cast<std::uint32_t>(t[0]) << 16 | static_cast<std::uint32_t>(t[1]) << 8 | t[2];
        e.row = t[3];
        e.child_page = node ? get_be32(t + 4) : 0;
        start = bit;
        continue;
      }
      const auto byte = [&](std::size_t i) { return i < prefix ? first[i] : stored[i - prefix]; };
      e.key.resize(key_size);
      const std::size_t from_prefix = std::min(prefix, key_size);
      if (from_prefix != 0)
        std::memcpy(e.key.data(), first, from_prefix);
      if (key_size > from_prefix)
        std::memcpy(e.key.data() + from_prefix, stored, key_size - from_prefix);
      e.data_page = static_cast<std::uint32_t>(byte(key_size)) << 16 |
                    static_cast<std::uint32_t>(byte(key_size + 1)) << 8 | byte(key_size + 2);
      e.row = byte(key_size + 3);
      e.child_page = node ? static_cast<std::uint32_t>(byte(key_size + 4)) << 24 |
                                static_cast<std::uint32_t>(byte(key_size + 5)) << 16 |
                                static_cast<std::uint32_t>(byte(key_size + 6)) << 8 |
                                byte(key_size + 7)
                          : 0;
      start = bit;
    }
    ++at;
  }
  out.entries.resize(n);
  out.stored_bytes = start;
}

void index_leaf_scan::start(std::span<const std::uint8_t> page, index_format format) {
  const index_page_layout& layout = index_layout(format);
  type_ = index_page_type(page, layout);
  page_ = page.data();
  layout_ = &layout;
  owner_ = get_u32(&page[4]);
  next_page_ = get_u32(&page[layout.next_offset]);
  prefix_ =
      layout.prefix_size == 1 ? page[layout.prefix_offset] : get_u16(&page[layout.prefix_offset]);
  trailer_ = k_pointer_size + (type_ == k_index_node_page ? k_child_size : 0);
  bit_ = 0;
  count_ = 0;
  key_size_ = 0;
  mask_ = 0;
  mask_base_ = 0;
  mask_next_ = 0;
  entry_start_ = layout.entry_start;
  quick_end_ = std::min(layout.area_size, layout.page_size - layout.entry_start - 16);
  // The page's prefix comes from its first entry, which is at most the
  // entry area long, and so is any other entry's stored part; 16 bytes
  // more for the copies of short entries.
  if (entry_.size() < 2 * layout.area_size + 16)
    entry_.resize(2 * layout.area_size + 16);
}

bool index_leaf_scan::next_entry() {
  const index_page_layout& layout = *layout_;
  // The next bit set in the mask (where the next entry ends), found in the
  // mask read up to eight bytes at a time (bit i of a byte is bit 8k+i of
  // the word).
  while (mask_ == 0) {
    if (mask_next_ >= layout.mask_size)
      return false;
    const std::size_t n = std::min<std::size_t>(8, layout.mask_size - mask_next_);
    const std::uint8_t* m = page_ + layout.mask_offset + mask_next_;
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i)
      w |= static_cast<std::uint64_t>(m[i]) << (8 * i);
    mask_ = w;
    mask_base_ = mask_next_ * 8;
    mask_next_ += n;
  }
  const std::size_t end = mask_base_ + static_cast<std::size_t>(std::countr_zero(mask_));
  mask_ &= mask_ - 1;
  if (end > layout.area_size)
    throw index_page_error("entry bitmask points past the entry area");
  const std::uint8_t* stored = page_ + layout.entry_start + bit_;
  const std::size_t stored_size = end - bit_;
  std::uint8_t* to = entry_.data() + (count_ == 0 ? 0 : prefix_);
  if (count_ == 0 && stored_size < prefix_)
    throw index_page_error("first entry shorter than the page's prefix");
  // A short entry is copied sixteen bytes at once where the page has them
  // (entry_ has room to spare).
  if (stored_size <= 16 && layout.entry_start + bit_ + 16 <= layout.page_size)
    std::memcpy(to, stored, 16);
  else
    std::memcpy(to, stored, stored_size);
  const std::size_t full_size = (count_ == 0 ? 0 : prefix_) + stored_size;
  if (full_size < trailer_)
    throw index_page_error("index entry shorter than its row pointer");
  key_size_ = full_size - trailer_;
  bit_ = end;
  ++count_;
  return true;
}

index_page_contents decode_index_page(std::span<const std::uint8_t> page, index_format format) {
  index_page_contents out;
  decode_index_page(page, format, out);
  return out;
}

namespace {

// What a node needs of its children to check their sibling links.
struct page_links {
  std::uint8_t type = 0;
  std::uint32_t prev_page = 0;
  std::uint32_t next_page = 0;
};

struct walker {
  index_format format;
  std::uint32_t owner;
  const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page;
  index_walk_result& result;
  // Leaf entries go to `each` when set, whole leaves to `each_leaf` when
  // set, else entries go into result.entries.
  const std::function<void(const index_page_entry&)>* each = nullptr;
  const std::function<void(std::uint32_t, const index_page_contents&)>* each_leaf = nullptr;
  std::vector<page_links> leaf_links;  // of result.leaves
  std::unordered_set<std::uint32_t> seen;
  std::size_t leaf_depth = 0;
  // Handed over: the entries so far, the last one and the first pair out
  // of order.
  std::size_t delivered = 0;
  index_page_entry last;
  std::string order_problem;
  // The decoded page of each depth, reused from page to page.
  std::vector<std::unique_ptr<index_page_contents>> scratch;

  void problem(std::uint32_t page, const std::string& text) {
    result.problems.push_back("page " + std::to_string(page) + ": " + text);
  }

  // Returns the greatest leaf entry under the page, or nothing for an empty
  // subtree or a page that cannot be read.
  bool visit(std::uint32_t page_number, std::size_t depth, page_links* self_out,
             index_page_entry& greatest) {
    if (depth > 32) {
      problem(page_number, "tree deeper than 32 levels (a cycle?)");
      return false;
    }
    if (!seen.insert(page_number).second) {
      problem(page_number, "page reached twice");
      return false;
    }
    result.pages.push_back(page_number);
    while (scratch.size() <= depth)
      scratch.push_back(std::make_unique<index_page_contents>());
    index_page_contents& pg = *scratch[depth];
    try {
      decode_index_page(read_page(page_number), format, pg);
    } catch (const std::exception& e) {
      problem(page_number, e.what());
      return false;
    }
    const index_page_layout& layout = index_layout(format);
    if (pg.owner != owner)
      problem(page_number,
              "owner " + std::to_string(pg.owner) + ", expected " + std::to_string(owner));
    if (pg.free_space != layout.area_size - pg.stored_bytes)
      problem(page_number, "free space " + std::to_string(pg.free_space) + ", expected " +
                               std::to_string(layout.area_size - pg.stored_bytes));
    // The first entry out of order on the page (0: none).
    std::size_t first_disorder = 0;
    for (std::size_t i = 1; i < pg.entries.size(); ++i) {
      if (compare_entries(pg.entries[i - 1], pg.entries[i]) >= 0) {
        problem(page_number,
                "entries " + std::to_string(i - 1) + " and " + std::to_string(i) + " out of order");
        if (first_disorder == 0)
          first_disorder = i;
      }
    }
    if (self_out)
      *self_out = {pg.type, pg.prev_page, pg.next_page};
    if (pg.type == k_index_leaf_page) {
      if (pg.tail_page != 0)
        problem(page_number, "leaf with a tail page");
      if (leaf_depth == 0)
        leaf_depth = depth;
      else if (leaf_depth != depth)
        problem(page_number, "leaves at different depths");
      ++result.leaf_pages;
      result.leaves.push_back(page_number);
      leaf_links.push_back({pg.type, pg.prev_page, pg.next_page});
      if (each || each_leaf) {
        // Each entry after the one handed over before it, reported once for
        // the whole index: the page's first entry after the last one handed
        // over, the others as found above.
        if (order_problem.empty() && !pg.entries.empty()) {
          std::size_t at = 0;
          if (delivered > 0 && compare_entries(last, pg.entries[0]) >= 0)
            at = delivered;
          else if (first_disorder != 0)
            at = delivered + first_disorder;
          if (at != 0)
            order_problem = "leaf entries " + std::to_string(at - 1) + " and " +
                            std::to_string(at) + " out of order across pages";
        }
        if (each_leaf)
          (*each_leaf)(page_number, pg);
        else
          for (const index_page_entry& e : pg.entries)
            (*each)(e);
        if (!pg.entries.empty()) {
          const index_page_entry& e = pg.entries.back();
          last.key.assign(e.key.begin(), e.key.end());
          last.data_page = e.data_page;
          last.row = e.row;
        }
        delivered += pg.entries.size();
      } else {
        for (const index_page_entry& e : pg.entries)
          result.entries.push_back(e);
      }
      if (pg.entries.empty())
        return false;
      greatest = pg.entries.back();
      return true;
    }
    // Node: children are the entries' pages, then the tail.
    std::vector<std::uint32_t> kids;
    for (const index_page_entry& e : pg.entries)
      kids.push_back(e.child_page);
    if (pg.tail_page != 0)
      kids.push_back(pg.tail_page);
    if (kids.empty())
      problem(page_number, "node page without children");
    std::vector<page_links> kid_pages(kids.size());
    bool any = false;
    index_page_entry g;
    for (std::size_t c = 0; c < kids.size(); ++c) {
      const bool has = visit(kids[c], depth + 1, &kid_pages[c], g);
      if (c < pg.entries.size()) {
        const index_page_entry& e = pg.entries[c];
        if (!has) {
          problem(page_number, "entry for an empty child " + std::to_string(kids[c]));
        } else if (e.key != g.key || e.data_page != g.data_page || e.row != g.row) {
          problem(page_number, "entry for child " + std::to_string(kids[c]) +
                                   " is not the greatest leaf entry under it");
        }
      }
      if (has) {
        greatest = g;
        any = true;
      }
      if (c > 0 && kid_pages[c].type == k_index_node_page &&
          kid_pages[c - 1].type == k_index_node_page) {
        if (kid_pages[c - 1].next_page != kids[c] || kid_pages[c].prev_page != kids[c - 1])
          problem(kids[c], "node siblings " + std::to_string(kids[c - 1]) + " and " +
                               std::to_string(kids[c]) + " not linked");
      }
    }
    return any;
  }
};

index_walk_result walk(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page,
    const std::function<void(const index_page_entry&)>* each,
    const std::function<void(std::uint32_t, const index_page_contents&)>* each_leaf) {
  index_walk_result result;
  walker w{format, owner, read_page, result, each, each_leaf, {}, {}, 0, 0, {}, {}, {}};
  index_page_entry greatest;
  w.visit(root_page, 1, nullptr, greatest);
  result.levels = w.leaf_depth;
  // Leaves linked left to right across the whole index.
  const std::vector<std::uint32_t>& leaves = result.leaves;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const std::uint32_t want_prev = i > 0 ? leaves[i - 1] : 0;
    const std::uint32_t want_next = i + 1 < leaves.size() ? leaves[i + 1] : 0;
    const page_links& l = w.leaf_links[i];
    if (l.prev_page != want_prev || l.next_page != want_next)
      result.problems.push_back("page " + std::to_string(leaves[i]) + ": leaf links " +
                                std::to_string(l.prev_page) + "/" + std::to_string(l.next_page) +
                                ", expected " + std::to_string(want_prev) + "/" +
                                std::to_string(want_next));
  }
  for (std::size_t i = 1; i < result.entries.size(); ++i) {
    if (compare_entries(result.entries[i - 1], result.entries[i]) >= 0) {
      result.problems.push_back("leaf entries " + std::to_string(i - 1) + " and " +
                                std::to_string(i) + " out of order across pages");
      break;
    }
  }
  if (!w.order_problem.empty())
    result.problems.push_back(std::move(w.order_problem));
  return result;
}

}  // namespace

index_walk_result walk_index(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page) {
  return walk(root_page, format, owner, read_page, nullptr, nullptr);
}

index_walk_result walk_index(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page,
    const std::function<void(const index_page_entry&)>& each) {
  return walk(root_page, format, owner, read_page, &each, nullptr);
}

index_walk_result walk_index_leaves(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page,
    const std::function<void(std::uint32_t, const index_page_contents&)>& each_leaf) {
  return walk(root_page, format, owner, read_page, nullptr, &each_leaf);
}

}  // namespace jet
