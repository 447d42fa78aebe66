// Relationships between tables: the MSysRelationships rows, the catalog row
// and, with referential integrity, the foreign-key indexes of both tables.
#include <algorithm>

#include "jet/core.h"
#include "jet/error.h"
#include "jet/index_pages.h"
#include "jet/row.h"

namespace jet::detail {

namespace {

// Bits of relationship_def::attributes. create_relationship rejects any bit outside these and the
// combinations listed in its first check.
constexpr std::uint32_t k_rel_unique = 0x1;
constexpr std::uint32_t k_rel_dont_enforce = 0x2;
constexpr std::uint32_t k_rel_update_cascade = 0x100;
constexpr std::uint32_t k_rel_delete_cascade = 0x1000;
constexpr std::uint32_t k_rel_cascade_null = 0x2000;
constexpr std::uint32_t k_rel_left = 0x1000000;
constexpr std::uint32_t k_rel_right = 0x2000000;

// The leaf entries of an index in key order, one at a time: down the first
// child of each node page to the first leaf, then along the leaves' links.
// Leaves are read entry by entry from the page bytes (index_leaf_scan): the
// walks of a relationship's check only compare keys.
class leaf_cursor {
 public:
  // The descent stops with an error after 17 levels, so a cycle of node pages cannot loop forever.
  // A node with no entries continues through its tail page.
  leaf_cursor(storage& st, std::uint32_t root, std::uint32_t owner)
      : st_(st), format_(index_format_of(st.fmt())), owner_(owner), buf_(st.fmt().page_size) {
    std::uint32_t page = root;
    index_page_contents node;
    for (int depth = 0;; ++depth) {
      if (depth > 16)
        damaged();
      read(page);
      if (scan_.type() == k_index_leaf_page)
        break;
      try {
        decode_index_page(buf_, format_, node);
      } catch (const index_page_error&) {
        damaged();
      }
      page = node.entries.empty() ? node.tail_page : node.entries[0].child_page;
    }
    // Positions the cursor on the first entry. An empty index leaves it invalid from the start.
    advance();
  }
  // False past the last entry.
  bool valid() const { return valid_; }
  // The current entry (while valid): its key, valid until next(), and row.
  std::span<const std::uint8_t> key() const { return scan_.key(); }
  std::uint32_t data_page() const { return scan_.data_page(); }
  std::uint8_t row() const { return scan_.row(); }
  void next() { advance(); }

 private:
  [[noreturn]] void damaged() const {
    throw error(err::cannot_open_database, {}, "an index read for a relationship is damaged");
  }
  void read(std::uint32_t page) {
    // Pages below 3 or past the file's end are refused. The owner check treats a link into another
    // table's index as damage.
    if (page < 3 || page >= st_.page_count())
      damaged();
    st_.read_page(page, buf_.data());
    try {
      scan_.start(buf_, format_);
    } catch (const index_page_error&) {
      damaged();
    }
    if (scan_.owner() != owner_)
      damaged();
  }
  void advance() {
    try {
      while (!scan_.next()) {
        // A zero link ends the walk. Following more links than the file has pages also ends it, as
        // if the index were exhausted, so a cycle of leaf links cannot spin.
        if (scan_.next_page() == 0 || ++pages_ > st_.page_count()) {
          valid_ = false;
          return;
        }
        read(scan_.next_page());
        if (scan_.type() != k_index_leaf_page)
          damaged();
      }
    } catch (const index_page_error&) {
      damaged();
    }
    valid_ = true;
  }

  storage& st_;
  index_format format_;
  std::uint32_t owner_;
  std::vector<std::uint8_t> buf_;
  index_leaf_scan scan_;
  bool valid_ = false;
  std::size_t pages_ = 0;
};

// Names match case-insensitively through find_column. An unknown name raises item_not_found naming
// the table and field.
int column_position(const table_shape& t, const std::string& name) {
  const int i = t.find_column(name);
  if (i < 0)
    throw error(err::item_not_found, {}, "table '" + t.name + "' has no field '" + name + "'");
  return i;
}

std::size_t logical_count(const table_shape& t) {
  return t.logical_indexes.size();
}

// One past the highest number, 0 for a table with none. Gaps are not reused: numbers 0 and 2 give
// 3.
std::uint32_t free_logical_number(const table_shape& t) {
  std::uint32_t n = 0;
  for (const auto& l : t.logical_indexes)
    n = std::max(n, l.number + 1);
  return n;
}

}  // namespace

// A merge of two sorted walks. It works only because create_relationship builds the child index
// with the parent's column order and directions, so both yield keys in the same order. Example:
// child keys 1, 1, 3 against parent keys 1, 2. Both 1s match the same parent entry, and 3 walks
// the parent cursor off its end, so 3 is an orphan unless the row shows a Null column.
bool database_core::has_orphans(table_store& child, std::size_t child_index, table_store& parent,
                                std::size_t parent_index) {
  leaf_cursor keys(st_, child.index_root(child_index), child.tdef_page());
  leaf_cursor referenced(st_, parent.index_root(parent_index), parent.tdef_page());
  std::unique_ptr<reader> r;
  std::vector<stored_field> fields;
  std::vector<std::size_t> positions;
  // Table positions of the child index's columns, used to read those columns from a decoded row.
  for (const auto& ic : child.shape().real_indexes[child_index].columns)
    for (std::size_t i = 0; i < child.shape().columns.size(); ++i)
      if (child.shape().columns[i].number == ic.column)
        positions.push_back(i);
  // Both walks go forward only: each key of the child is looked for at or
  // after where the one before it was found.
  for (; keys.valid(); keys.next()) {
    const std::span<const std::uint8_t> key = keys.key();
    // A key whose first column is Null refers to nothing.
    if (key.empty() || key[0] == k_key_flag_ascending_null)
      continue;
    int c = -1;
    // Keys equal to the previous child key find the parent cursor still on their match, because it
    // never moves past an equal key.
    while (referenced.valid() && (c = compare_index_keys(referenced.key(), key)) < 0)
      referenced.next();
    if (referenced.valid() && c == 0)
      continue;
    // Not there: an orphan, unless a later column is Null (the row says).
    if (!r)
      r = fresh_reader();
    const std::uint8_t* data;
    std::size_t size;
    // A row that cannot be read counts as an orphan.
    if (!r->row_bytes(keys.data_page(), keys.row(), data, size))
      return true;
    decode_row(fmt(), child.shape(), data, size, fields);
    bool any_null = false;
    for (std::size_t i : positions)
      any_null |= !fields[i].present;
    // With every key column present, the unmatched key is a real orphan. With any column Null the
    // row refers to nothing and is skipped.
    if (!any_null)
      return true;
  }
  return false;
}

void database_core::create_relationship(const relationship_def& def) {
  check_writable();
  if (opened_)
    catalog_.attach(*fresh_reader());
  check_object_name(fmt(), def.name);
  const std::uint32_t known = k_rel_unique | k_rel_dont_enforce | k_rel_update_cascade |
                              k_rel_delete_cascade | k_rel_cascade_null | k_rel_left | k_rel_right;
  const std::uint32_t a = def.attributes;
  const bool enforce = (a & k_rel_dont_enforce) == 0;
  // Rejected: unknown bits; cascade-to-Null outside Jet 4 or together with delete cascade; any
  // cascade on an unenforced relationship; left with right. Example: dont_enforce|update_cascade
  // throws.
  if ((a & ~known) != 0 || ((a & k_rel_cascade_null) && !fmt().jet4()) ||
      ((a & k_rel_cascade_null) && (a & k_rel_delete_cascade)) ||
      (!enforce && (a & (k_rel_update_cascade | k_rel_delete_cascade | k_rel_cascade_null))) ||
      ((a & k_rel_left) && (a & k_rel_right)))
    throw error(err::invalid_argument, {}, "relationship attributes that do not go together");
  if (def.fields.empty())
    throw error(err::no_fields);
  if (def.fields.size() > max_index_columns)
    throw error(err::too_many_fields);
  table_store* parent = find_table(def.table);
  if (!parent)
    throw error(err::input_not_found, def.table);
  table_store* child = find_table(def.foreign_table);
  if (!child)
    throw error(err::input_not_found, def.foreign_table);
  std::vector<std::pair<int, int>> pairs;  // (parent column, child column) positions
  for (const auto& f : def.fields)
    pairs.emplace_back(column_position(parent->shape(), f.first),
                       column_position(child->shape(), f.second));
  // Each parent column and each child column may appear once. Fields (A,X),(A,Y) throw
  // field_defined_twice.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (pairs[i].first == pairs[j].first || pairs[i].second == pairs[j].second)
        throw error(err::field_defined_twice);
  // All name and field checks come before anything is written, so a failure here changes nothing.
  catalog_.check_relationship_name(def.name, now());

  // Catalog rows are (child field, parent field) in the order given. An enforced relationship
  // rebuilds them in index order at 328.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& [pc, cc] : pairs)
    rows.emplace_back(child->shape().columns[static_cast<std::size_t>(cc)].name,
                      parent->shape().columns[static_cast<std::size_t>(pc)].name);

  if (enforce) {
    const table_shape& ps = parent->shape();
    const table_shape& cs = child->shape();
    for (const auto& [pc, cc] : pairs)
      if (ps.columns[static_cast<std::size_t>(pc)].type !=
          cs.columns[static_cast<std::size_t>(cc)].type)
        throw error(err::relationship_mismatch);
    // Either table reporting existing() stops here with not_supported, before any index or catalog
    // row is written.
    if (parent->existing() || child->existing())
      throw error(err::not_supported, {},
                  "referential integrity between tables not created here is not written");
    // The referenced columns' unique index, its column order the pairs' order.
    std::size_t unique = ps.real_indexes.size();
    // Takes the first unique index whose column set equals the referenced fields in any order.
    // Since the fields hold no duplicates and the sizes are equal, every index column found in the
    // pairs means an exact match. The loop condition stops at the first match.
    for (std::size_t k = 0; k < ps.real_indexes.size() && unique == ps.real_indexes.size(); ++k) {
      const auto& ri = ps.real_indexes[k];
      if (!(ri.flags & idx_unique) || ri.columns.size() != pairs.size())
        continue;
      bool all = true;
      for (const auto& ic : ri.columns)
        all &= std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
          return ps.columns[static_cast<std::size_t>(p.first)].number == ic.column;
        });
      if (all)
        unique = k;
    }
    if (unique == ps.real_indexes.size())
      throw error(err::no_unique_index, {},
                  "table '" + ps.name + "' has no unique index over exactly the referenced fields");
    real_index_shape wanted;
    std::vector<std::pair<int, int>> ordered;
    // Reorders the pairs into the unique index's column order and copies its directions onto the
    // child columns. A parent index (B desc, A) with fields A, B wants the child index (B' desc,
    // A').
    for (const auto& ic : ps.real_indexes[unique].columns)
      for (const auto& p : pairs)
        if (ps.columns[static_cast<std::size_t>(p.first)].number == ic.column) {
          ordered.push_back(p);
          wanted.columns.push_back(
              {cs.columns[static_cast<std::size_t>(p.second)].number, ic.ascending});
        }
    if (logical_count(ps) >= max_table_indexes)
      throw error(err::too_many_indexes, ps.name);
    // A table that refers to itself receives both new logical indexes, hence the extra one.
    if (logical_count(cs) + (parent == child ? 1 : 0) >= max_table_indexes)
      throw error(err::too_many_indexes, cs.name);
    // The child's new logical index takes the relationship's name, so it must not clash with an
    // existing index name.
    for (const auto& l : cs.logical_indexes)
      if (names_equal(l.name, def.name))
        throw error(err::index_exists, {},
                    "table '" + cs.name + "' has an index named '" + def.name + "'");
    // The referencing columns' index: one with exactly these columns in
    // this order, else a new one built from the rows.
    std::size_t fk_real = cs.real_indexes.size();
    // An existing child index is reused only with the same columns in the same order and
    // directions, whether or not it is unique.
    for (std::size_t k = 0; k < cs.real_indexes.size(); ++k) {
      const auto& ri = cs.real_indexes[k];
      if (ri.columns.size() != wanted.columns.size())
        continue;
      bool same = true;
      for (std::size_t i = 0; i < ri.columns.size(); ++i)
        same &= ri.columns[i].column == wanted.columns[i].column &&
                ri.columns[i].ascending == wanted.columns[i].ascending;
      if (same) {
        fk_real = k;
        break;
      }
    }
    // The index made for the relationship, taken over when it is the one.
    const logical_index_shape* taken = nullptr;
    // A logical index is taken over only when a foreign_index name is given and the matching real
    // index has exactly one logical user. That user must be a normal index with that name over a
    // non-unique real index. Any other user sharing the real index cancels the takeover.
    if (fk_real != cs.real_indexes.size() && !def.foreign_index.empty()) {
      std::size_t users = 0;
      for (const auto& l : cs.logical_indexes)
        if (l.real_index == fk_real) {
          ++users;
          if (l.kind == logical_normal && names_equal(l.name, def.foreign_index) &&
              !(cs.real_indexes[fk_real].flags & idx_unique))
            taken = &l;
        }
      if (users != 1)
        taken = nullptr;
    }
    // The number is read here, before the flushes and the index build below. After this point
    // taken is only tested against null.
    const std::uint32_t taken_number = taken ? taken->number : 0;
    // Everything in the store for the readers below; no need to wait for
    // the disk.
    flush(false);
    // Only a new real index counts against the child's real-index limit.
    if (fk_real == cs.real_indexes.size() && cs.real_indexes.size() >= max_table_indexes)
      throw error(err::too_many_indexes, cs.name);
    const bool new_index = fk_real == cs.real_indexes.size();
    // The new index is built from the child's rows and flushed, so has_orphans' cursor reads its
    // pages from storage.
    if (new_index) {
      auto r = fresh_reader();
      fk_real = child->add_real_index(wanted, *r);
      flush(false);
    }
    if (has_orphans(*child, fk_real, *parent, unique)) {
      // A real index built for this call is dropped so the child is left as it was. A reused index
      // is kept.
      if (new_index)
        child->drop_real_index(fk_real);
      throw error(err::related_record_required, ps.name,
                  "table '" + cs.name + "' has rows whose key is not in table '" + ps.name + "'");
    }
    // The referenced side is named .rB, .rC, ... as Access names it.
    std::string side;
    // Takes the first of .rB through .rZ that the parent's logical indexes do not use, compared
    // case-folded. If all 25 are used, too_many_indexes is raised.
    for (char c = 'B'; c <= 'Z' && side.empty(); ++c) {
      const std::string n = std::string(".r") + c;
      if (std::none_of(ps.logical_indexes.begin(), ps.logical_indexes.end(),
                       [&](const logical_index_shape& l) { return names_equal(l.name, n); }))
        side = n;
    }
    if (side.empty())
      throw error(err::too_many_indexes, ps.name);
    // Update cascade gives 0x01. Delete gives 0x01 for cascade, 0x02 for cascade-to-Null,
    // otherwise 0x00. Both sides store the same values.
    const std::uint8_t on_update = (a & k_rel_update_cascade) ? 0x01 : 0x00;
    const std::uint8_t on_delete = (a & k_rel_delete_cascade) ? 0x01
                                   : (a & k_rel_cascade_null) ? 0x02
                                                              : 0x00;
    // theirs is the parent side (fk_role 1) over the unique index, and mine is the child side
    // (fk_role 2) over fk_real. Each records the other's number and the other table's tdef page.
    logical_index_shape mine, theirs;
    theirs.name = side;
    theirs.number = free_logical_number(ps);
    theirs.real_index = static_cast<std::uint32_t>(unique);
    theirs.kind = logical_foreign_key;
    theirs.fk_role = 1;
    mine.name = def.name;
    // A table that refers to itself holds both sides.
    mine.number = taken             ? taken_number
                  : parent == child ? theirs.number + 1
                                    : free_logical_number(cs);
    mine.real_index = static_cast<std::uint32_t>(fk_real);
    mine.kind = logical_foreign_key;
    mine.fk_role = 2;
    theirs.fk_other_index = mine.number;
    theirs.fk_other_table = child->tdef_page();
    mine.fk_other_index = theirs.number;
    mine.fk_other_table = parent->tdef_page();
    theirs.cascade_update = mine.cascade_update = on_update;
    theirs.cascade_delete = mine.cascade_delete = on_delete;
    parent->add_logical_index(theirs);
    // A taken logical index is replaced in place, keeping its number. Otherwise a new one is
    // added.
    if (taken)
      child->replace_logical_index(mine);
    else
      child->add_logical_index(mine);
    rows.clear();
    for (const auto& [pc, cc] : ordered)
      rows.emplace_back(cs.columns[static_cast<std::size_t>(cc)].name,
                        ps.columns[static_cast<std::size_t>(pc)].name);
  }
  // The catalog row is written whether or not integrity is enforced, with the attributes as given.
  // The child table is named first, then the parent.
  catalog_.add_relationship(def.name, a, child->shape().name, parent->shape().name, rows, now());
}

}  // namespace jet::detail
