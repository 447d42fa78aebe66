// Values of every column type the engine writes, read back by mdbtools
// (mdb-export), by mdb-reader and by the engine's own reader, in both
// formats. Each case is one table with one column: a row holding the value
// and a row holding Null.
//
// What the readers print is written out per case. Where a reader cannot show
// a value, the case says what it shows instead:
//  - mdbtools 1.0 prints no date before 1899-12-30 or after the year 4637
//    ("1900-01-00 00:00:00"), prints doubles with 16 significant digits,
//    stops a Binary (not OLE) value at its first zero byte, prints an empty
//    text like a Null, cuts a memo after 199 999 bytes and prints "??" for
//    a character outside the BMP;
//  - mdb-reader reads a date before 1899-12-30 that has a time of day as a
//    signed distance from 1899-12-30, where Jet counts the time forwards
//    from the start of the (negative) day: -1.25 is 1899-12-29 06:00 in Jet.
//    Our own reader checks the stored double in every case.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::value;
using jet_test::json;

constexpr const char* k_no_date = "1900-01-00 00:00:00";  // mdbtools: date out of its range

const std::string& repeated(const std::string& unit, std::size_t count) {
  static std::map<std::pair<std::string, std::size_t>, std::string> cache;
  auto& s = cache[{unit, count}];
  if (s.empty())
    for (std::size_t i = 0; i < count; ++i)
      s += unit;
  return s;
}

// Bytes 0, 1, ..., 255, 0, 1, ... scrambled so that no page of the value
// repeats another.
const std::string& pattern(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto& s = cache[n];
  if (s.size() != n) {
    s.resize(n);
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      s[i] = static_cast<char>(x);
    }
  }
  return s;
}

std::string hex(std::string_view b, bool upper) {
  static const char* lo = "0123456789abcdef";
  static const char* up = "0123456789ABCDEF";
  const char* d = upper ? up : lo;
  std::string out;
  out.reserve(b.size() * 2);
  for (unsigned char c : b) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::string json_string(std::string_view s) {
  json j;
  j.type = json::kind::string;
  j.text = s;
  return j.dump();
}

struct value_case {
  std::string label;
  data_type type;
  long size;
  value input;
  std::optional<std::string> mdbtools;  // mdb-export's text; nothing for Null
  std::string mdb_reader;               // mdb-reader's value as JSON
  // Jet 3: the text it holds instead (code page 1252 as Windows converts to
  // it), when that differs.
  std::optional<std::string> jet3_text = std::nullopt;
};

std::vector<value_case> cases() {
  auto text = [](std::string_view s) { return value::text(s); };
  const std::string& memo_10k = repeated("Jet memo \xc3\xa9t\xc3\xa9 ", 800);  // 12 800 chars
  const std::string& memo_1m = repeated("0123456789abcdef", 1024 * 1024 / 16);
  const std::string greek =
      "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac "
      "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9 "
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  static const std::string greek_s = greek;
  static const std::string greek_memo = repeated(greek + " ", 300);
  static const std::string emoji = "smile \xf0\x9f\x98\x80!";
  static const std::string bom_text =
      "\xef\xbb\xbf"
      "abc";                                                    // U+FEFF, then abc
  static const std::string u0100 = "\xc4\x80\xc4\x80\xc4\x80";  // U+0100, low byte zero
  static const std::string cp1252_specials =
      "\xe2\x82\xac\xe2\x80\xb0\xc5\xb8 \xe2\x80\x9cq\xe2\x80\x9d";
  static const std::string text_255 = repeated("x", 255);
  static const std::string quoted = "a \"quoted\", text\nline 2";
  static const std::string bin_zero("\x00\x01\xff", 3);
  static const std::string bin_41("\x41\x00\xff", 3);
  static const std::string bin_255 = pattern(255);

  std::vector<value_case> v = {
      {"bool_true", data_type::boolean, 0, value::boolean(true), "1", "true"},
      {"bool_false", data_type::boolean, 0, value::boolean(false), "0", "false"},
      {"byte_0", data_type::byte, 0, value::integer(0), "0", "0"},
      {"byte_255", data_type::byte, 0, value::integer(255), "255", "255"},
      {"int_min", data_type::integer, 0, value::integer(-32768), "-32768", "-32768"},
      {"int_max", data_type::integer, 0, value::integer(32767), "32767", "32767"},
      {"long_min", data_type::long_integer, 0, value::integer(INT32_MIN), "-2147483648",
       "-2147483648"},
      {"long_max", data_type::long_integer, 0, value::integer(INT32_MAX), "2147483647",
       "2147483647"},
      {"cur_max", data_type::currency, 0, value::currency_scaled(INT64_MAX), "922337203685477.5807",
       "\"922337203685477.5807\""},
      {"cur_min", data_type::currency, 0, value::currency_scaled(INT64_MIN),
       "-922337203685477.5808", "\"-922337203685477.5808\""},
      {"cur_text", data_type::currency, 0, text("-12.34565"), "-12.3457", "\"-12.3457\""},
      {"sgl_max", data_type::single, 0, value::real(std::numeric_limits<float>::max()),
       "3.4028235e+38", "3.4028234663852886e+38"},
      {"sgl_denorm", data_type::single, 0, value::real(std::numeric_limits<float>::denorm_min()),
       "1.4012985e-45", "1.401298464324817e-45"},
      {"sgl_neg", data_type::single, 0, value::real(-1.5), "-1.5", "-1.5"},
      {"dbl_max", data_type::double_, 0, value::real(std::numeric_limits<double>::max()),
       "1.797693134862316e+308", "1.7976931348623157e+308"},
      {"dbl_lowest", data_type::double_, 0, value::real(std::numeric_limits<double>::lowest()),
       "-1.797693134862316e+308", "-1.7976931348623157e+308"},
      {"dbl_denorm", data_type::double_, 0, value::real(std::numeric_limits<double>::denorm_min()),
       "4.940656458412465e-324", "5e-324"},
      {"dbl_third", data_type::double_, 0, value::real(1.0 / 3), "0.3333333333333333",
       "0.3333333333333333"},
      {"date_epoch", data_type::date_time, 0, value::date(0), "1899-12-30 00:00:00",
       "\"1899-12-30T00:00:00.000Z\""},
      {"date_time_only", data_type::date_time, 0, value::date(0.25), "1899-12-30 06:00:00",
       "\"1899-12-30T06:00:00.000Z\""},
      {"date_leap", data_type::date_time, 0, text("2024-02-29 13:45:30"), "2024-02-29 13:45:30",
       "\"2024-02-29T13:45:30.000Z\""},
      {"date_first", data_type::date_time, 0, value::date(jet::to_jet_date(100, 1, 1)), k_no_date,
       "\"0100-01-01T00:00:00.000Z\""},
      {"date_last", data_type::date_time, 0, text("9999-12-31 23:59:59"), k_no_date,
       "\"9999-12-31T23:59:59.000Z\""},
      {"date_1800", data_type::date_time, 0, value::date(jet::to_jet_date(1800, 6, 15)), k_no_date,
       "\"1800-06-15T00:00:00.000Z\""},
      // Jet stores 1899-12-29 06:00 as -1.25; mdb-reader reads that as 18:00
      // on the 28th (see the top of this file).
      {"date_before_epoch", data_type::date_time, 0, text("1899-12-29 06:00:00"), k_no_date,
       "\"1899-12-28T18:00:00.000Z\""},
      // mdbtools prints an empty text like a Null.
      {"text_empty", data_type::text, 50, text(""), std::nullopt, "\"\""},
      {"text_short", data_type::text, 50, text("ab"), "ab", "\"ab\""},
      {"text_latin1", data_type::text, 50,
       text("\xc3\x9cn\xc3\xaf c\xc3\xb6\x64\xc3\xa9 caf\xc3\xa9"),
       "\xc3\x9cn\xc3\xaf c\xc3\xb6\x64\xc3\xa9 caf\xc3\xa9",
       json_string("\xc3\x9cn\xc3\xaf c\xc3\xb6\x64\xc3\xa9 caf\xc3\xa9")},
      {"text_cp1252", data_type::text, 50, text(cp1252_specials), cp1252_specials,
       json_string(cp1252_specials)},
      {"text_quoted", data_type::text, 255, text(quoted), quoted, json_string(quoted)},
      {"text_255", data_type::text, 255, text(text_255), text_255, json_string(text_255)},
      {"text_greek", data_type::text, 255, text(greek_s), greek_s, json_string(greek_s),
       "???????? ??????? ???"},
      // mdbtools prints "?" for each half of a surrogate pair.
      {"text_emoji", data_type::text, 20, text(emoji),
       "smile ?"
       "?!",
       json_string(emoji), "smile ?!"},
      // Starts like a compressed value (FF FE): stored so that it reads back.
      {"text_bom", data_type::text, 20, text(bom_text), bom_text, json_string(bom_text), "?abc"},
      {"text_u0100", data_type::text, 20, text(u0100), u0100, json_string(u0100), "AAA"},
      {"memo_empty", data_type::memo, 0, text(""), std::nullopt, "\"\""},
      {"memo_10k", data_type::memo, 0, text(memo_10k), memo_10k, json_string(memo_10k)},
      {"memo_greek", data_type::memo, 0, text(greek_memo), greek_memo, json_string(greek_memo),
       repeated("???????? ??????? ??? ", 300)},
      // mdbtools prints the first 199 999 bytes of a memo.
      {"memo_1m", data_type::memo, 0, text(memo_1m), memo_1m.substr(0, 199999),
       json_string(memo_1m)},
      {"bin_empty", data_type::binary, 10, value::binary(""), std::nullopt, "\"\""},
      {"bin_leading_zero", data_type::binary, 10, value::binary(bin_zero), std::nullopt,
       "\"0001ff\""},
      {"bin_inner_zero", data_type::binary, 10, value::binary(bin_41), "41", "\"4100ff\""},
      {"bin_255", data_type::binary, 255, value::binary(bin_255), std::nullopt,
       json_string(hex(bin_255, false))},
      {"ole_empty", data_type::long_binary, 0, value::binary(""), "", "\"\""},
      {"ole_3", data_type::long_binary, 0, value::binary(bin_zero), "0001FF", "\"0001ff\""},
  };
  // Binary values print up to their first zero byte in mdbtools.
  for (auto& c : v)
    if (c.label == "bin_255") {
      auto z = bin_255.find('\0');
      c.mdbtools = hex(bin_255.substr(0, z), true);
    }
  // Long values around the places where their storage changes: inline (up
  // to 64 bytes), one LVAL row (up to 2032 bytes in Jet 3, 4076 in Jet 4),
  // chains of 2028 / 4072 bytes, and megabytes.
  for (std::size_t n :
       {64u, 65u, 2032u, 2033u, 4076u, 4077u, 2 * 4072u, 2 * 4072u + 1, 5u * 1024 * 1024}) {
    const std::string& b = pattern(n);
    v.push_back({"ole_" + std::to_string(n), data_type::long_binary, 0, value::binary(b),
                 hex(b, true), json_string(hex(b, false))});
  }
  return v;
}

class JetValues : public ::testing::TestWithParam<jet::file_format> {};

TEST_P(JetValues, EveryReaderReadsWhatWasWritten) {
  if (!jet_test::tools_dir())
    GTEST_SKIP() << "QM_TOOLS_DIR is not set: the readers cannot run";
  const auto fmt = GetParam();
  const bool jet3 = fmt == jet::file_format::jet3;
  jet_test::scratch_dir dir;
  auto path = dir.file("values.mdb");
  auto all = cases();
  std::vector<const value_case*> stored;
  {
    jet::engine eng(fmt);
    auto db = eng.create_database(path);
    for (const auto& c : all) {
      auto td = db->create_table_def(c.label);
      auto f = td->create_field("v", c.type, c.size);
      f->set_allow_zero_length(true);
      td->fields().append(f);
      db->table_defs().append(td);
      auto rs = db->open_recordset(c.label, jet::db_open_dynaset, jet::db_append_only);
      rs->add_new();
      rs->set_collect("v", c.input);
      EXPECT_EQ(rs->last_text_replaced(), jet3 && c.jet3_text.has_value()) << c.label;
      stored.push_back(&c);
      rs->update();
      rs->add_new();
      rs->update();  // a row of Null
      rs->close();
    }
    db->close();
  }

  EXPECT_EQ(jet_test::mdb_ver(path), jet3 ? "JET3" : "JET4");
  auto dump = jet_test::mdb_reader_dump(path);
  auto own = jet::reader::open(path);
  for (const auto& c : all) {
    SCOPED_TRACE(c.label);
    // Jet 3 holds some texts converted to code page 1252.
    const bool converted = jet3 && c.jet3_text.has_value();
    // mdbtools
    auto csv = jet_test::mdb_export(path, c.label);
    ASSERT_EQ(csv.header, std::vector<std::string>{"v"});
    ASSERT_EQ(csv.rows.size(), 2u);
    std::optional<std::string> expected_mdbtools = converted ? c.jet3_text : c.mdbtools;
    std::optional<std::string> null_mdbtools;
    if (c.type == data_type::boolean)
      null_mdbtools = "0";
    const auto& got = csv.rows[0][0];
    EXPECT_EQ(got.has_value(), expected_mdbtools.has_value());
    if (got && expected_mdbtools) {
      EXPECT_TRUE(*got == *expected_mdbtools)
          << "mdbtools: " << got->substr(0, 200) << " (" << got->size() << " bytes)";
    }
    EXPECT_EQ(csv.rows[1][0], null_mdbtools);
    // mdb-reader
    const json& t = jet_test::mdb_reader_table(dump, c.label);
    ASSERT_EQ(t["rows"].size(), 2u);
    std::string expected_reader = converted ? json_string(*c.jet3_text) : c.mdb_reader;
    std::string got_reader = t["rows"][0][0].dump();
    EXPECT_TRUE(got_reader == json::parse(expected_reader).dump())
        << "mdb-reader: " << got_reader.substr(0, 200) << " (" << got_reader.size() << " bytes)";
    EXPECT_EQ(t["rows"][1][0].dump(), c.type == data_type::boolean ? "false" : "null");
    // The engine's reader: the stored value is the value written.
    auto rows = own->rows(c.label);
    ASSERT_EQ(rows.size(), 2u);
    if (c.type == data_type::date_time && c.input.kind() == jet::value_kind::date) {
      EXPECT_EQ(rows[0][0].get().as_double(), c.input.as_double());
    }
    if (c.type == data_type::long_binary || c.type == data_type::memo) {
      EXPECT_TRUE(rows[0][0].get().as_bytes() == (converted ? *c.jet3_text : c.input.as_bytes()));
    }
  }
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
}

// A very long Memo or OLE value set with set_collect_held is written from the
// caller's bytes, a slice at a time, instead of being copied first: the file
// holds exactly what set_collect gives, with the same report of replaced
// characters and the same refusals, also where the slices cut the text
// (characters of one to four bytes at every offset) and where it does not
// convert.
TEST_P(JetValues, HeldLongValuesAreStoredAsCopiedOnes) {
  const auto fmt = GetParam();
  std::string mixed;
  const char* units[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe4\xb8\xad"};
  for (std::size_t i = 0; mixed.size() < 300000; ++i)
    mixed += units[(i * 7 + i / 3) % 5];
  struct held_case {
    std::string label;
    data_type type;
    value input;
  };
  const std::string bad = mixed.substr(0, 70000) + "\xff\x80" + mixed.substr(0, 1000);
  const std::string bom = "\xef\xbb\xbf" + repeated("x", 70000);
  const std::vector<held_case> all = {
      {"memo_ascii", data_type::memo, value::text(repeated("0123456789abcdef", 8192))},
      {"memo_mixed", data_type::memo, value::text(mixed)},
      {"memo_bytes", data_type::memo, value::binary(mixed)},
      {"memo_bad", data_type::memo, value::text(bad)},
      {"memo_bom", data_type::memo, value::text(bom)},
      {"memo_short", data_type::memo, value::text("short")},
      {"ole_pattern", data_type::long_binary, value::binary(pattern(300001))},
      {"ole_text", data_type::long_binary, value::text(mixed)},
  };
  jet_test::scratch_dir dir;
  struct outcome {
    int refused = 0;
    bool replaced = false;
  };
  auto write = [&](const std::filesystem::path& path, bool held) {
    std::vector<outcome> out;
    jet::engine eng(fmt);
    auto db = eng.create_database(path);
    for (const auto& c : all) {
      auto td = db->create_table_def(c.label);
      td->fields().append(td->create_field("v", c.type, 0));
      db->table_defs().append(td);
      auto rs = db->open_recordset(c.label, jet::db_open_dynaset, jet::db_append_only);
      rs->add_new();
      outcome o;
      try {
        if (held)
          rs->set_collect_held(0, c.input);
        else
          rs->set_collect(0, c.input);
        o.replaced = rs->last_text_replaced();
      } catch (const jet::error& e) {
        o.refused = e.number();
      }
      out.push_back(o);
      rs->update();
      rs->close();
    }
    db->close();
    return out;
  };
  const auto copied_path = dir.file("copied.mdb");
  const auto held_path = dir.file("held.mdb");
  const std::vector<outcome> copied = write(copied_path, false);
  const std::vector<outcome> held = write(held_path, true);
  auto own_copied = jet::reader::open(copied_path);
  auto own_held = jet::reader::open(held_path);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].label);
    EXPECT_EQ(held[i].refused, copied[i].refused);
    EXPECT_EQ(held[i].replaced, copied[i].replaced);
    auto a = own_copied->rows(all[i].label);
    auto b = own_held->rows(all[i].label);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0][0].is_null(), b[0][0].is_null());
    EXPECT_TRUE(a[0][0].get().as_bytes() == b[0][0].get().as_bytes());
  }
  // The Jet 4 text that does not convert is refused; the rest are stored.
  EXPECT_EQ(copied[3].refused, fmt == jet::file_format::jet4 ? jet::err::type_conversion : 0);
  EXPECT_EQ(copied[3].replaced, fmt == jet::file_format::jet3);
  // Pages with the same bytes, apart from what differs from one database to
  // the next whatever its rows (creation times, random identifiers): the
  // long values' pages are all alike.
  const auto read_all = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string x = read_all(copied_path), y = read_all(held_path);
  ASSERT_EQ(x.size(), y.size());
  const std::size_t page = fmt == jet::file_format::jet3 ? 2048 : 4096;
  std::size_t differing = 0;
  for (std::size_t at = 0; at < x.size(); at += page)
    differing += x.compare(at, page, y, at, page) != 0;
  EXPECT_LE(differing, 4u) << "of " << x.size() / page << " pages";
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_structure(held_path), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, JetValues,
                         ::testing::Values(jet::file_format::jet3, jet::file_format::jet4),
                         [](const auto& info) {
                           return info.param == jet::file_format::jet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
