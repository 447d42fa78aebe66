// Bad input never crashes or hangs the engine: files that are not Jet
// databases, cut short, damaged, read-only or held by another user each give
// a clear error with Jet's number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "jet/bytes.h"
#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;
using jet::data_type;
using jet::file_format;
using jet::value;

// A small database: a table with a primary key, a text index, a memo (one
// value long enough for a chain of LVAL rows) and a few rows.
std::vector<std::uint8_t> sample(file_format f) {
  jet::engine eng(f);
  eng.set_fixed_time(jet::to_jet_date(2024, 5, 6, 7, 8, 9));
  auto store = std::make_unique<jet::memory_page_store>(jet::format_of(f).page_size);
  // The raw pointer is taken before the store moves into the database, so its image can still be
  // read once the database owns it.
  auto* mem = store.get();
  auto db = eng.create_database(std::move(store));
  auto td = db->create_table_def("People");
  auto id = td->create_field("ID", data_type::long_integer);
  // ID is an AutoNumber; the loop below never sets it.
  id->set_attributes(jet::db_auto_incr_field);
  td->fields().append(id);
  td->fields().append(td->create_field("Name", data_type::text, 30));
  td->fields().append(td->create_field("Notes", data_type::memo));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("ID"));
  pk->set_primary(true);
  td->indexes().append(pk);
  auto by_name = td->create_index("ByName");
  by_name->fields().append(by_name->create_field("Name"));
  td->indexes().append(by_name);
  db->table_defs().append(td);
  auto rs = db->open_recordset("People");
  // Row 5 gets a 10000-character note and every other row a 20-character one, so the table holds
  // exactly one long memo value.
  for (int i = 0; i < 300; ++i) {
    rs->add_new();
    rs->set_collect("Name", value::text("name " + std::to_string(i)));
    rs->set_collect("Notes", value::text(std::string(i == 5 ? 10000 : 20, 'n')));
    rs->update();
  }
  rs->close();
  // flush comes before image(), so the returned vector holds what was written; the database is
  // closed only after the copy is taken.
  db->flush();
  auto image = mem->image();
  db->close();
  return image;
}

// Opens an image and does what the converter does with a database: list and
// describe the tables, read every row, append a row to each user table,
// create a table and write everything. The number of the first error (0 when
// all went well); any other exception fails the test.
int exercise(std::vector<std::uint8_t> image, std::uint32_t page_size) {
  try {
    jet::engine eng(file_format::jet4);
    auto db =
        eng.open_database(std::make_unique<jet::memory_page_store>(page_size, std::move(image)));
    auto& defs = db->table_defs();
    for (std::size_t i = 0; i < defs.count(); ++i) {
      auto& td = defs.item(i);
      auto rs = db->open_recordset(td.name());
      std::size_t n = 0;
      // Every field of every row is fetched and discarded; only whether an error is thrown matters
      // here.
      for (; !rs->eof(); rs->move_next(), ++n)
        for (std::size_t k = 0; k < rs->field_count(); ++k)
          (void)rs->collect(k);
      // Tables flagged as system objects are read but never written.
      if (td.attributes() & jet::db_system_object)
        continue;
      rs->add_new();
      // These column names are those of sample()'s People table. The 5000-character note is much
      // longer than the sample's usual 20 characters.
      rs->set_collect("Name", value::text("added"));
      rs->set_collect("Notes", value::text(std::string(5000, 'a')));
      rs->update();
      rs->close();
    }
    // After the loop a new table is created and appended, so writing a definition is also tried on
    // the damaged image.
    auto td = db->create_table_def("Added");
    td->fields().append(td->create_field("X", data_type::long_integer));
    defs.append(td);
    db->close();
    return 0;
  } catch (const jet::error& e) {
    return e.number();
  } catch (const std::exception& e) {
    // A non-Jet exception fails the current test and returns -1, which the random-damage test
    // asserts against.
    ADD_FAILURE() << "not a Jet error: " << e.what();
    return -1;
  }
}

// Page numbers and an offset found in an undamaged image, so each damage case knows where to
// write.
struct located {
  std::uint32_t tdef = 0;        // the user table's definition page
  std::uint32_t data_page = 0;   // its first data page
  std::uint32_t index_root = 0;  // root of its first index
  std::uint32_t lval_page = 0;   // first page of its memo column
  std::size_t logical_at = 0;    // its first logical index descriptor, in its page
};

located locate(const std::vector<std::uint8_t>& image, std::uint32_t page_size) {
  jet::reader r(std::make_unique<jet::memory_page_store>(page_size, image));
  located l;
  // The catalog id is masked to its low 24 bits to get the page number that table_definition
  // takes.
  l.tdef = static_cast<std::uint32_t>(r.find_table("People").id) & 0x00FFFFFF;
  const auto def = r.table_definition(l.tdef);
  // Only the first entry of each usage map is kept: the first data page here, and the first
  // long-value page below.
  l.data_page = r.usage_map(def.state.owned_map).front();
  l.index_root = def.state.real.front().root;
  l.lval_page = r.usage_map(def.state.long_values.front().owned).front();
  // The offset within the definition page at which the logical index descriptors begin, as the
  // reader's layout reports it.
  l.logical_at = def.layout.logical_descriptors_at;
  return l;
}

// A named change to an image and the number it must then give. damage gets the format's offsets
// and the places found by locate.
struct damage_case {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&, const jet::format_info&, const located&)> damage;
  int expected;  // Jet's number; 0: either works or 3049
};

// Address of byte offset in page, computed as page * page_size + offset. For example, page 3,
// offset 10 with 4096-byte pages is byte 12298.
std::uint8_t* at(std::vector<std::uint8_t>& image, const jet::format_info& fmt, std::uint32_t page,
                 std::size_t offset = 0) {
  return image.data() + std::size_t{page} * fmt.page_size + offset;
}

// Each case changes a few bytes of a clean image. The offsets come from format_info or located, so
// one case serves both Jet 3 and Jet 4.
const damage_case k_damage[] = {
    {"header_signature", [](auto& im, const auto&, const auto&) { im[5] = 'X'; }, 3343},
    {"version_byte", [](auto& im, const auto&, const auto&) { im[0x14] = 7; }, 3343},
    {"catalog_definition_loops",
     [](auto& im, const auto& f, const auto&) { jet::put_u32(at(im, f, 2, 4), 2); }, 3049},
    {"catalog_definition_not_one",
     [](auto& im, const auto& f, const auto&) { *at(im, f, 2) = 0x04; }, 3049},
    {"global_map_missing", [](auto& im, const auto& f, const auto&) { *at(im, f, 1) = 0x00; },
     3049},
    {"table_definition_counts_lie",
     [](auto& im, const auto& f, const auto& l) {
       // Writes 4000 to the 16-bit field at tdef_table_type_at + 5. The
       // column_count_past_the_limit case writes 256 to the same field.
       jet::put_u16(at(im, f, l.tdef, f.tdef_table_type_at + 5), 4000);
     },
     3049},
    {"table_definition_index_count_lies",
     [](auto& im, const auto& f, const auto& l) {
       // Writes a 32-bit 900 at tdef_table_type_at + 11, the field this case's name calls the
       // index count.
       jet::put_u32(at(im, f, l.tdef, f.tdef_table_type_at + 11), 900);
     },
     3049},
    {"table_definition_column_count_past_the_limit",
     [](auto& im, const auto& f, const auto& l) {
       // 256 is one more than the 255 columns the database tests put in a table.
       jet::put_u16(at(im, f, l.tdef, f.tdef_table_type_at + 5), 256);
     },
     3049},
    {"logical_index_number_past_the_count",
     [](auto& im, const auto& f, const auto& l) {
       // The number sits 4 bytes into the descriptor in Jet 4 and at its start in Jet 3.
       // 0x7FFFFFF0 is far above the sample's two indexes.
       jet::put_u32(at(im, f, l.tdef, l.logical_at + (f.jet4() ? 4 : 0)), 0x7FFFFFF0);
     },
     3049},
    {"logical_index_number_twice",
     [](auto& im, const auto& f, const auto& l) {
       // Descriptors are 28 bytes long in Jet 4 and 20 in Jet 3, so number + size is the same
       // field in the second descriptor.
       const std::size_t size = f.jet4() ? 28 : 20;
       const std::size_t number = l.logical_at + (f.jet4() ? 4 : 0);
       // The second descriptor gets the first one's number, so the sample's two logical indexes
       // claim a single number.
       jet::put_u32(at(im, f, l.tdef, number + size), jet::get_u32(at(im, f, l.tdef, number)));
     },
     3049},
    {"row_count_lies",
     [](auto& im, const auto& f, const auto& l) {
       // The first data page claims 0xFFFF rows, far more than the 300 rows of the whole table.
       jet::put_u16(at(im, f, l.data_page, f.data_row_count_at), 0xFFFF);
     },
     3049},
    {"row_offset_out_of_range",
     [](auto& im, const auto& f, const auto& l) {
       // The row offset table begins at data_header_size (the long-value case reads its first
       // entry there), so + 2 is the second entry. 0x1FFF is 8191, past the end of a 4096-byte
       // page.
       jet::put_u16(at(im, f, l.data_page, f.data_header_size + 2), 0x1FFF);
     },
     3049},
    {"owned_map_past_the_end",
     [](auto& im, const auto& f, const auto& l) {
       // Split as pointers are elsewhere (pointer >> 8, pointer & 0xFF), 0x00FFFF00 is row 0 of
       // page 65535, far past the end of the small sample.
       jet::put_u32(at(im, f, l.tdef, f.tdef_table_type_at + 15), 0x00FFFF00);
     },
     3049},
    {"data_page_of_another_table",
     [](auto& im, const auto& f, const auto& l) { jet::put_u32(at(im, f, l.data_page, 4), 3); },
     3049},
    {"index_root_is_a_data_page",
     [](auto& im, const auto& f, const auto& l) {
       // The index root page becomes a byte-for-byte copy of the first data page, its first byte
       // included.
       std::copy_n(at(im, f, l.data_page), f.page_size, at(im, f, l.index_root));
     },
     3049},
    {"long_value_chain_loops",
     [](auto& im, const auto& f, const auto& l) {
       // The first chunk of the long memo points back at itself.
       const std::uint8_t* p = at(im, f, l.lval_page);
       // Reads the first entry of the page's row offset table, masked to its low 13 bits to give
       // the row's start within the page.
       const std::uint16_t start = jet::get_u16(p + f.data_header_size) & 0x1FFF;
       // lval_page << 8 is the pointer to row 0 of that same page; page 12, for example, gives
       // 0x00000C00. These four bytes at the row's start thus lead back to their own page.
       jet::put_u32(at(im, f, l.lval_page, start), l.lval_page << 8);
     },
     0},
    {"long_value_page_zeroed",
     [](auto& im, const auto& f, const auto& l) {
       // Zeroes the whole first page of the memo's long values.
       std::fill_n(at(im, f, l.lval_page), f.page_size, 0);
     },
     3049},
};

// Each parameter pairs a file format with one damage case.
class DamagedDatabase : public ::testing::TestWithParam<std::tuple<file_format, damage_case>> {};

TEST_P(DamagedDatabase, GivesJetsError) {
  const auto [format, c] = GetParam();
  const auto& fmt = jet::format_of(format);
  // A fresh sample is made for each case. exercise takes its image by value, so the run below
  // works on a copy and image keeps its clean bytes.
  auto image = sample(format);
  // The undamaged image must run without any error first, so a failure after the damage is due to
  // the damage.
  ASSERT_EQ(exercise(image, fmt.page_size), 0);
  // locate is evaluated before damage runs, so the places it finds are read from the clean bytes.
  c.damage(image, fmt, locate(image, fmt.page_size));
  const int number = exercise(image, fmt.page_size);
  // An expected value of 0 accepts either outcome: the damage goes unnoticed (0) or the file is
  // refused with 3049.
  if (c.expected == 0) {
    EXPECT_TRUE(number == 0 || number == 3049) << number;
  } else {
    EXPECT_EQ(number, c.expected);
  }
}

// Each test is named Jet3_ or Jet4_ followed by the case name, e.g. Jet4_row_count_lies.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabase,
                         ::testing::Combine(::testing::Values(file_format::jet3, file_format::jet4),
                                            ::testing::ValuesIn(k_damage)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == file_format::jet3
                                                  ? "Jet3_"
                                                  : "Jet4_") +
                                  std::get<1>(info.param).name;
                         });

TEST(DamagedDatabase, RandomDamageGivesJetErrorsOnly) {
  // Bytes changed at random all over the file: the engine works or refuses,
  // nothing else (a fixed seed keeps the run the same every time).
  std::mt19937 rng(20240506);
  for (auto f : {file_format::jet3, file_format::jet4}) {
    const auto& fmt = jet::format_of(f);
    const auto clean = sample(f);
    for (int round = 0; round < 150; ++round) {
      auto image = clean;
      // Each round makes one to eight changes.
      const int changes = 1 + static_cast<int>(rng() % 8);
      for (int k = 0; k < changes; ++k) {
        // Picks a page from 1 to count − 1, so page 0, the header, is never changed. With 16
        // pages, rng() % 15 gives 0 to 14, hence pages 1 to 15.
        const std::size_t page = 1 + rng() % (image.size() / fmt.page_size - 1);
        // Three times in four (48 of 64), the changed byte lies in the first 64 bytes of the page;
        // otherwise it may be anywhere in the page.
        const std::size_t offset = rng() % 64 < 48 ? rng() % 64 : rng() % fmt.page_size;
        // The new byte is the low 8 bits of a fresh draw, and it may equal the old one.
        image[page * fmt.page_size + offset] = static_cast<std::uint8_t>(rng());
      }
      const int number = exercise(std::move(image), fmt.page_size);
      // Any result but -1 passes, whether 0 or a Jet number; -1 means exercise met a non-Jet
      // exception.
      ASSERT_NE(number, -1) << "round " << round;
    }
  }
}

TEST(DamagedDatabase, AccessFileWithAnIndexNumberPastEveryLimit) {
  // An Access-made file with one logical index number damaged: deleting a
  // table (which renumbers the indexes that stay) refuses the file and
  // leaves it as it was.
  const auto fixture = jet_test::damaged_fixture("index-number.mdb");
  // Without the fixture the test is skipped, not failed.
  if (!fixture)
    GTEST_SKIP() << "fixture not found (QM_SHARED_DIR): damaged/index-number.mdb";
  jet_test::scratch_dir dir;
  const fs::path path = dir.file("damaged.mdb");
  fs::copy_file(*fixture, path);
  // The copy is given owner read and write, so a refusal cannot come from the file's own
  // permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // Reads the whole file as bytes, for the comparison before and after.
  const auto read_all = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const auto before = read_all(path);
  int number = 0;
  try {
    jet::engine eng(file_format::jet3);
    auto db = eng.open_database(path);
    db->table_defs().remove("Table1");
    db->close();
  } catch (const jet::error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, 3049);
  // The file must be byte-for-byte unchanged: the refused delete wrote nothing.
  EXPECT_EQ(read_all(path), before);
}

// Files on disk.
struct file_case {
  const char* name;
  // Makes the file (or not) in `dir` from the sample bytes; returns its path.
  std::function<fs::path(const fs::path& dir, const std::vector<std::uint8_t>& sample)> make;
  // Passed to open_database as its read-only argument.
  bool read_only;
  int expected;  // 0: opens
};

// Writes the first n bytes of bytes to p and returns p. The stream is closed when out is
// destroyed, before the caller opens the file.
fs::path write(const fs::path& p, const std::vector<std::uint8_t>& bytes, std::size_t n) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
  return p;
}

const file_case k_files[] = {
    {"missing_file", [](const auto& d, const auto&) { return d / "none.mdb"; }, false, 3024},
    {"missing_folder", [](const auto& d, const auto&) { return d / "no" / "none.mdb"; }, false,
     3044},
    {"a_folder",
     [](const auto& d, const auto&) {
       // A folder that carries a database's name.
       fs::create_directory(d / "folder.mdb");
       return d / "folder.mdb";
     },
     false, 3051},
    {"empty_file", [](const auto& d, const auto& s) { return write(d / "e.mdb", s, 0); }, false,
     3343},
    {"text_file",
     [](const auto& d, const auto&) {
       // Plain text, a UTF-8 é and 9000 more bytes: longer than two 4096-byte pages, yet not a
       // database.
       std::ofstream(d / "t.mdb") << "id,name\n1,Ann\n2,Bob\n3,Caf\xc3\xa9\n"
                                  << std::string(9000, 'x');
       return d / "t.mdb";
     },
     false, 3343},
    {"cut_inside_a_page",
     [](const auto& d, const auto& s) { return write(d / "c.mdb", s, s.size() - 100); }, false,
     3049},
    {"cut_to_two_pages",
     [](const auto& d, const auto& s) { return write(d / "c.mdb", s, 2 * 4096); }, false, 3343},
    {"cut_to_whole_pages",
     [](const auto& d, const auto& s) { return write(d / "c.mdb", s, 12 * 4096); }, false, 3049},
    {"whole_file", [](const auto& d, const auto& s) { return write(d / "w.mdb", s, s.size()); },
     false, 0},
    {"read_only_file_for_writing",
     [](const auto& d, const auto& s) {
       auto p = write(d / "r.mdb", s, s.size());
       // permissions replaces all the bits: owner and group may read, and nobody may write.
       fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
       return p;
     },
     false, 3051},
    {"read_only_file_for_reading",
     [](const auto& d, const auto& s) {
       // This is the same file as in the previous case, but opened read-only, which succeeds.
       auto p = write(d / "r.mdb", s, s.size());
       fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
       return p;
     },
     true, 0},
    {"read_only_folder_for_writing",
     [](const auto& d, const auto& s) {
       fs::create_directory(d / "ro");
       auto p = write(d / "ro" / "r.mdb", s, s.size());
       // The folder keeps read and search rights for its owner only. The file inside stays
       // readable, but no entry can be made in or removed from the folder.
       fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
       return p;
     },
     false, 3051},
    {"read_only_folder_for_reading",
     [](const auto& d, const auto& s) {
       fs::create_directory(d / "ro");
       // This is the same folder setup as in the previous case, but opened read-only, which
       // succeeds.
       auto p = write(d / "ro" / "r.mdb", s, s.size());
       fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
       return p;
     },
     true, 0},
};

class BadFile : public ::testing::TestWithParam<file_case> {};

TEST_P(BadFile, OpensOrGivesJetsError) {
  const auto& c = GetParam();
  jet_test::scratch_dir dir;
  // A path in the scratch folder with an empty name, passed to make as the folder to build in.
  const fs::path base = dir.file("");
  // Every case starts from a Jet 4 sample, although the engine below is made for Jet 3; whole_file
  // still expects it to open with its 300 rows.
  const auto path = c.make(base, sample(file_format::jet4));
  jet::engine eng(file_format::jet3);
  int number = 0;
  try {
    // The second argument is false; the third is the case's read-only flag.
    auto db = eng.open_database(path, false, c.read_only);
    if (c.expected == 0) {
      EXPECT_EQ(db->table_defs().item("People").record_count(), 300);
    }
    db->close();
  } catch (const jet::error& e) {
    number = e.number();
    // The thrown error is also the first item of the engine's Errors collection.
    EXPECT_EQ(eng.errors().item(0).number, number);
    // The description names the folder that holds the file.
    EXPECT_NE(e.description().find(path.parent_path().string()), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(number, c.expected);
  // Permissions back, so that the folder can go.
  std::error_code ec;
  // The error_code overload reports rather than throws when ro does not exist, as in most cases.
  // owner_all lets the scratch folder be removed.
  fs::permissions(base / "ro", fs::perms::owner_all, ec);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFile, ::testing::ValuesIn(k_files),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadFile, AFileInUseIsBusy) {
  jet_test::scratch_dir dir;
  const auto s = sample(file_format::jet3);
  const auto path = write(dir.file("busy.mdb"), s, s.size());
  jet::engine eng(file_format::jet3);
  // first stays open during the loop and holds the file.
  auto first = eng.open_database(path);
  // While first is open, both a read-write and a read-only second open are refused with 3045.
  for (bool read_only : {false, true}) {
    try {
      eng.open_database(path, false, read_only);
      ADD_FAILURE() << "opened twice";
    } catch (const jet::error& e) {
      EXPECT_EQ(e.number(), 3045);
    }
  }
  first->close();
  // Readers share a file.
  auto a = eng.open_database(path, false, true);
  auto b = eng.open_database(path, false, true);
  EXPECT_THROW(eng.open_database(path), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3045);
}

}  // namespace
