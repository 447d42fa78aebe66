// Reading tables through sql_database and sql_recordset on the real server:
// table lists, the reading protocol, indexes, foreign keys, statements, and
// the sakila sample read back completely.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sql/sql_exception.h"
#include "sql/sql_recordset.h"
#include "sql/sql_row_stream.h"
#include "sql_test_support.h"
#include "tk/tk_exception.h"

namespace {

using sql_test::admin_connection;
using sql_test::render;
using sql_test::server_test;

class reader : public server_test {};

TEST_F(reader, lists_databases_and_tables_with_views_and_awkward_names) {
  const std::vector<std::string> dbs = engine_->get_contents();
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), "qm_types"), dbs.end());
  EXPECT_TRUE(engine_->is_db_exist("qm_types"));
  EXPECT_FALSE(engine_->is_db_exist("qm_no_such_database"));

  auto db = open("qm_types");
  for (const char* name : {"t_int", "v_child", "we`ird", "o'k", "tåble_ü", "T_INT"})
    EXPECT_TRUE(db->is_table_exist(name)) << name;
  EXPECT_FALSE(db->is_table_exist("t_missing"));
}

// The connection talks utf8mb4 and carries its time-outs; the server waits
// long enough for a slow reader of a streamed table.
TEST_F(reader, connection_settings) {
  MYSQL* handle = engine_->handle();
  EXPECT_STREQ(mysql_character_set_name(handle), "utf8mb4");
  unsigned connect_timeout = 0, read_timeout = 0, write_timeout = 0;
  mysql_get_optionv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_get_optionv(handle, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  mysql_get_optionv(handle, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
  EXPECT_EQ(connect_timeout, 10u);
  EXPECT_EQ(read_timeout, sql_engine::k_read_timeout);
  EXPECT_EQ(write_timeout, sql_engine::k_write_timeout);
  auto db = open("qm_types");
  auto rows = db->run_query("SELECT @@session.net_write_timeout, @@character_set_results");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->text(0), "86400");
  EXPECT_EQ(rows->text(1), "utf8mb4");
}

TEST_F(reader, database_without_tables_has_an_empty_list) {
  admin_connection admin(settings_);
  admin.exec("DROP DATABASE IF EXISTS qm_reader_empty; CREATE DATABASE qm_reader_empty");
  auto db = open("qm_reader_empty");
  EXPECT_TRUE(db->table_names().empty());
  db.reset();
  admin.exec("DROP DATABASE qm_reader_empty");
}

TEST_F(reader, empty_table_has_its_schema_and_no_rows) {
  auto db = open("qm_types");
  auto rs = db->get_table("t_empty", 1);
  EXPECT_EQ(rs->record_count(), 0u);
  EXPECT_EQ(rs->schema().size(), 2u);
  rs->move_first();
  EXPECT_TRUE(rs->is_eof());
  EXPECT_EQ(rs->get_record(), nullptr);
  // Nothing is streaming: the connection is free at once.
  EXPECT_NE(db->run_query("SELECT 1"), nullptr);
}

TEST_F(reader, reads_every_row_once_in_order_and_again_after_move_first) {
  auto db = open("qm_types");
  auto rs = db->get_table("t_257", 1);
  ASSERT_EQ(rs->record_count(), 257u);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    int n = 0;
    for (rs->move_first(); !rs->is_eof(); rs->move_next()) {
      ++n;
      const udb_record& row = *rs->get_record();
      ASSERT_EQ(render(row[0]), "I4:" + std::to_string(n));
      ASSERT_EQ(render(row[1]), "S:row" + std::to_string(n));
    }
    EXPECT_EQ(n, 257);
  }
}

// Rows are read ahead in blocks of at most 16,384 fields or 1 MiB of text and
// bytes, and not past a row of several MiB that the caller still holds:
// empty, small, large and very large values mixed over many blocks arrive
// whole, once each and in order.
TEST_F(reader, rows_read_ahead_keep_large_and_small_values_whole) {
  admin_connection admin(settings_);
  admin.exec(
      "DROP DATABASE IF EXISTS qm_reader_blocks; CREATE DATABASE qm_reader_blocks;"
      " CREATE TABLE qm_reader_blocks.t (id INT PRIMARY KEY, b LONGBLOB);"
      " INSERT INTO qm_reader_blocks.t SELECT seq,"
      "   REPEAT(CHAR(65 + seq % 26), CASE WHEN seq % 500 = 0 THEN 2500000 + seq"
      "     WHEN seq % 37 = 0 THEN 300000 + seq ELSE seq % 499 END)"
      " FROM qm_reader_blocks.seq_1_to_1500");
  auto expected_size = [](int id) {
    return id % 500 == 0 ? 2500000 + id : id % 37 == 0 ? 300000 + id : id % 499;
  };
  auto db = open("qm_reader_blocks");
  // Values of a megabyte or more are lent from the client library's buffer
  // (not copied), in the rows of both protocols; the rows after them are
  // read only once they have been given.
  for (int binary = 0; binary < 2; ++binary) {
    SCOPED_TRACE(binary ? "binary" : "text");
    engine_->set_binary_rows(binary == 1);
    auto rs = db->get_table("t", 1);
    ASSERT_EQ(rs->record_count(), 1500u);
    int n = 0;
    for (rs->move_first(); !rs->is_eof(); rs->move_next()) {
      ++n;
      const udb_record& row = *rs->get_record();
      ASSERT_EQ(row[0].get_i4(), n);
      const std::size_t size = static_cast<std::size_t>(expected_size(n));
      ASSERT_EQ(row[1].is_lent(), size >= sql_row_stream::k_lend_bytes) << n;
      if (size == 0) {
        ASSERT_TRUE(row[1].get_bytes().empty()) << n;
        continue;
      }
      const std::string_view bytes = row[1].payload();
      ASSERT_EQ(bytes.size(), size) << n;
      const char letter = static_cast<char>(65 + n % 26);
      ASSERT_EQ(std::count(bytes.begin(), bytes.end(), letter), static_cast<long>(size)) << n;
      if (n == 500) {
        // A copy of a lent value holds its own bytes.
        const ole_variant copy = row[1];
        ASSERT_FALSE(copy.is_lent());
        ASSERT_TRUE(copy.payload() == bytes);
      }
    }
    EXPECT_EQ(n, 1500);
  }
  db.reset();
  admin.exec("DROP DATABASE qm_reader_blocks");
}

// A table whose every column has a binary form is read through a prepared
// statement, and gives the very values its text gives: whole numbers at their
// limits, DOUBLE, DECIMAL, dates with fractions and zero dates, text in
// several scripts, bytes, BIT, GEOMETRY, NULLs. A FLOAT or TIME column, or
// the switch turned off, has the table read as text.
TEST_F(reader, binary_and_text_protocols_read_the_same_values) {
  admin_connection admin(settings_);
  admin.exec(
      "DROP DATABASE IF EXISTS qm_reader_binary; CREATE DATABASE qm_reader_binary;"
      " CREATE TABLE qm_reader_binary.every AS SELECT t.id, i.tiny, i.utiny, i.small, i.usmall,"
      "   i.medium, i.umedium, i.i, i.ui, i.big, i.ubig, i.flag, i.y, r.d AS dbl, r.dec2,"
      "   r.udec2, r.dec0, r.dec28, r.dec65, t.d, t.dt, t.dt6, t.ts, t.ts3, x.c, x.vc, x.vc255,"
      "   x.vc300, x.tt, x.tx, x.mt, x.lt, x.tbin, x.lat, x.e, x.s, x.j, b.bn, b.vb, b.tb, b.bl,"
      "   b.mb, b.lb, m.bit1, m.bit8, m.bit12, m.bit64, m.g, m.p"
      " FROM qm_types.t_time t LEFT JOIN qm_types.t_int i USING (id)"
      "   LEFT JOIN qm_types.t_real r USING (id) LEFT JOIN qm_types.t_text x USING (id)"
      "   LEFT JOIN qm_types.t_binary b USING (id) LEFT JOIN qm_types.t_misc m USING (id);"
      " CREATE TABLE qm_reader_binary.with_float AS SELECT id, i, 1.5e0 + 0 AS d,"
      "   CAST(2.5 AS FLOAT) AS f FROM qm_types.t_int;"
      " CREATE TABLE qm_reader_binary.with_time AS SELECT id, d, t FROM qm_types.t_time");
  auto db = open("qm_reader_binary");
  auto executed = [&] {
    auto rows = db->run_query("SHOW SESSION STATUS LIKE 'Com_stmt_execute'");
    return std::stoul(rows->text(1));
  };
  const struct {
    const char* table;
    unsigned long executes;  // prepared statements run for it, switch on
  } tables[] = {{"every", 1}, {"with_float", 0}, {"with_time", 0}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    std::vector<std::vector<std::string>> rows[2];
    for (int binary = 0; binary < 2; ++binary) {
      engine_->set_binary_rows(binary == 1);
      const unsigned long before = executed();
      auto rs = db->get_table(t.table, 1);
      rows[binary] = read_all(*rs);
      rs.reset();
      EXPECT_EQ(executed() - before, binary == 1 ? t.executes : 0);
    }
    ASSERT_EQ(rows[0].size(), rows[1].size());
    EXPECT_GE(rows[0].size(), 4u);
    for (std::size_t r = 0; r < rows[0].size(); ++r)
      EXPECT_EQ(rows[1][r], rows[0][r]) << "row " << r + 1;
  }
  db.reset();
  admin.exec("DROP DATABASE qm_reader_binary");
}

TEST_F(reader, indexes_follow_the_servers_listing) {
  auto db = open("qm_types");
  auto rs = db->get_table("t_index", 1);
  const udb_indexes& ix = rs->indexes();
  ASSERT_EQ(ix.size(), 3u);
  EXPECT_EQ(ix[0].name, "PRIMARY");
  EXPECT_TRUE(ix[0].primary);
  EXPECT_TRUE(ix[0].unique);
  EXPECT_EQ(ix[0].fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ix[1].name, "uq_c");
  EXPECT_TRUE(ix[1].unique);
  EXPECT_FALSE(ix[1].primary);
  EXPECT_EQ(ix[2].name, "idx_cb");
  EXPECT_FALSE(ix[2].unique);
  EXPECT_EQ(ix[2].fields, (std::vector<std::string>{"c", "b"}));

  // A view has no indexes.
  rs.reset();
  EXPECT_TRUE(db->get_table("v_child", 1)->indexes().empty());
}

TEST_F(reader, foreign_keys_from_information_schema) {
  auto db = open("qm_types");
  db->get_table("child", 1);
  db->get_table("o'k", 1);
  db->get_table("child", 1);      // read twice: no duplicates
  db->get_table("t_comment", 1);  // a free-text comment with a semicolon

  struct expected {
    const char* name;
    const char* child;
    const char* parent;
    std::vector<std::string> fk, pk;
    const char* options;
  };
  const expected table[] = {
      {"FK_parent_child", "child", "parent", {"parent_id"}, {"id"}, "ON DELETE CASCADE"},
      {"FK_parent2_child",
       "child",
       "parent2",
       {"px", "py"},
       {"x", "y"},
       "ON DELETE SET NULL ON UPDATE CASCADE"},
      {"FK_we`ird_o'k", "o'k", "we`ird", {"r"}, {"col`q"}, ""},
  };
  const udb_relationships& rels = db->relationships();
  ASSERT_EQ(rels.size(), std::size(table));
  for (std::size_t i = 0; i < rels.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(rels[i].name, table[i].name);
    EXPECT_EQ(rels[i].child_table, table[i].child);
    EXPECT_EQ(rels[i].parent_table, table[i].parent);
    EXPECT_EQ(rels[i].fk_fields, table[i].fk);
    EXPECT_EQ(rels[i].pk_fields, table[i].pk);
    EXPECT_EQ(rels[i].options, table[i].options);
  }
}

TEST_F(reader, statements_with_and_without_rows_and_failing_ones) {
  auto db = open("qm_types");
  auto rows = db->run_query("SELECT id, c FROM t_text ORDER BY id");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->record_count(), 5u);
  EXPECT_EQ(rows->text(1), "abc");
  EXPECT_THROW(rows->text(2), std::out_of_range);

  auto none = db->run_query("SELECT id FROM t_int WHERE id < 0");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->is_eof());

  EXPECT_EQ(db->query("SET @qm_x = 1"), nullptr);

  try {
    db->query("SELEKT 1");
    FAIL() << "no exception";
  } catch (const sql_exception& e) {
    EXPECT_EQ(e.code, 0x400000 + 1064);
    EXPECT_EQ(e.level, tk_severity::reported);
    EXPECT_EQ(e.error_number(), 1064u);
  }
  // A table that is not in the list is a caller's error.
  EXPECT_THROW(db->get_table("t_missing", 1), tk_mail_assertion);
}

// While a table streams, the connection belongs to its reader; a reader
// destroyed before its end leaves the connection usable.
TEST_F(reader, connection_is_busy_while_a_table_streams) {
  auto db = open("qm_types");
  auto rs = db->get_table("t_257", 1);
  rs->move_first();
  rs->move_next();
  EXPECT_THROW(db->run_query("SELECT 1"), sql_exception);
  rs.reset();
  auto rows = db->run_query("SELECT 2");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->text(0), "2");

  // After the last row the connection is free even before the reader goes.
  auto all = db->get_table("t_int", 1);
  for (all->move_first(); !all->is_eof(); all->move_next()) {
  }
  EXPECT_NE(db->run_query("SELECT 3"), nullptr);
}

// Without counting ahead (the agent without a progress line) a table's count
// is the number of rows its SELECT delivers: unknown while rows are still to
// come, exact once they have all been read. Asked for before, it is taken
// then with COUNT(*) beside the rows. Both protocols, an empty table too.
TEST_F(reader, rows_count_themselves_without_counting_ahead) {
  admin_connection admin(settings_);
  admin.exec(
      "DROP DATABASE IF EXISTS qm_reader_count; CREATE DATABASE qm_reader_count;"
      "CREATE TABLE qm_reader_count.big (id INT PRIMARY KEY, twice INT);"
      "INSERT INTO qm_reader_count.big SELECT seq, 2 * seq FROM qm_reader_count.seq_1_to_600000;"
      "CREATE TABLE qm_reader_count.none (id INT)");
  engine_->set_count_ahead(false);
  auto db = open("qm_reader_count");
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary);
    engine_->set_binary_rows(binary);
    auto rs = db->get_table("big", 1);
    rs->move_first();
    // Far more rows than the stream reads ahead (and blocks of every size).
    EXPECT_FALSE(rs->record_count_known());
    std::uint32_t n = 0;
    for (; !rs->is_eof(); rs->move_next()) {
      const udb_record& row = *rs->get_record();
      ++n;
      ASSERT_EQ(render(row[0]), "I4:" + std::to_string(n));
      ASSERT_EQ(render(row[1]), "I4:" + std::to_string(2 * n));
    }
    EXPECT_TRUE(rs->record_count_known());
    EXPECT_EQ(rs->record_count(), 600000u);
    EXPECT_EQ(n, 600000u);

    // Asked for early: counted beside the rows, which all come.
    rs = db->get_table("big", 1);
    rs->move_first();
    rs->move_next();
    EXPECT_EQ(rs->record_count(), 600000u);
    n = 1;
    for (; !rs->is_eof(); rs->move_next())
      ++n;
    EXPECT_EQ(n, 600000u);

    rs = db->get_table("none", 1);
    rs->move_first();
    EXPECT_TRUE(rs->is_eof());
    EXPECT_EQ(rs->record_count(), 0u);
  }
  db.reset();
  admin.exec("DROP DATABASE qm_reader_count");
}

// Only the definition wanted (the agent's --tab_def): the table's rows are
// not sent, and the connection stays free; rows asked for after all are read.
TEST_F(reader, definition_only_sends_no_rows_until_asked) {
  auto db = open("qm_types");
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary);
    engine_->set_binary_rows(binary);
    auto rs = db->get_table("t_257", udb_mode_read_only | udb_mode_definition_only);
    ASSERT_EQ(rs->schema().size(), 2u);
    EXPECT_EQ(rs->schema()[1].name, "v");
    EXPECT_EQ(rs->record_count(), 257u);
    EXPECT_NE(db->run_query("SELECT 1"), nullptr);  // nothing streaming
    EXPECT_EQ(read_all(*rs).size(), 257u);
  }
}

// The database reads what it needs of every table when the first one is asked
// for. A table whose columns changed since is asked about alone: its defaults
// and indexes are those of its new columns, and its rows are all read, with
// the rows streaming from the start or only the definition wanted.
TEST_F(reader, table_changed_since_the_tables_were_described) {
  admin_connection admin(settings_);
  for (const int mode : {udb_mode_read_only, udb_mode_read_only | udb_mode_definition_only}) {
    SCOPED_TRACE(mode);
    admin.exec(
        "DROP DATABASE IF EXISTS qm_reader_changed; CREATE DATABASE qm_reader_changed;"
        "CREATE TABLE qm_reader_changed.first (id INT PRIMARY KEY);"
        "CREATE TABLE qm_reader_changed.later (id INT PRIMARY KEY, a INT DEFAULT 5);"
        "INSERT INTO qm_reader_changed.later (id) VALUES (1), (2), (3)");
    auto db = open("qm_reader_changed");
    db->get_table("first", mode);
    admin.exec(
        "ALTER TABLE qm_reader_changed.later ADD COLUMN b VARCHAR(5) NOT NULL DEFAULT 'x'"
        " FIRST, ADD KEY by_b (b)");
    auto rs = db->get_table("later", mode);
    const udb_schema& schema = rs->schema();
    ASSERT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema[0].name, "b");
    EXPECT_EQ(render(schema[0].default_value), "S:x");
    EXPECT_EQ(render(schema[2].default_value), "I4:5");
    ASSERT_EQ(rs->indexes().size(), 2u);
    EXPECT_EQ(rs->indexes()[1].name, "by_b");
    const auto rows = read_all(*rs);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"S:x", "I4:3", "I4:5"}));
  }
  admin.exec("DROP DATABASE qm_reader_changed");
}

// What the reader tells of a table before its rows, as text: each column's
// name, type, size, flags and default, then each index.
std::string description(udb_recordset& rs) {
  std::string text;
  for (const t_ftd& f : rs.schema())
    text += f.name + " " + std::to_string(f.vartype) + "/" + std::to_string(f.size) + "/" +
            std::to_string(f.type_hint) + (f.not_null ? " not null" : "") +
            (f.auto_increment ? " auto" : "") + " default " + render(f.default_value) + "/" +
            std::to_string(f.default_moment) + "\n";
  for (const udb_index& ix : rs.indexes()) {
    text += "index " + ix.name + (ix.primary ? " primary" : "") + (ix.unique ? " unique" : "");
    for (const std::string& field : ix.fields)
      text += " " + field;
    text += "\n";
  }
  return text;
}

// The metadata of every table read at once, or each table's alone when the
// run plans to read few of the database's tables: the same columns,
// defaults, indexes and foreign keys in the same order, for every table and
// view of the fixtures.
TEST_F(reader, tables_described_at_once_or_alone_alike) {
  for (const char* name : {"qm_types", "sakila"}) {
    SCOPED_TRACE(name);
    if (!engine_->is_db_exist(name))
      continue;  // sakila comes with the shared fixtures
    auto at_once = open(name);
    auto alone = open(name);
    alone->plan_tables(1, 1);
    for (const std::string& table : at_once->table_names()) {
      SCOPED_TRACE(table);
      const int mode = udb_mode_read_only | udb_mode_definition_only;
      const std::string expected = description(*at_once->get_table(table, mode));
      EXPECT_NE(at_once->metadata(table), nullptr);
      EXPECT_EQ(description(*alone->get_table(table, mode)), expected);
      EXPECT_EQ(alone->metadata(table), nullptr);
    }
    auto relationships = [](const udb_relationships& rels) {
      std::vector<std::string> text;
      for (const udb_relationship& r : rels) {
        std::string line = r.name + " " + r.child_table + " -> " + r.parent_table + " " + r.options;
        for (std::size_t i = 0; i < r.fk_fields.size(); ++i)
          line += " " + r.fk_fields[i] + "=" + r.pk_fields.at(i);
        text.push_back(std::move(line));
      }
      return text;
    };
    EXPECT_FALSE(at_once->relationships().empty());
    EXPECT_EQ(relationships(alone->relationships()), relationships(at_once->relationships()));
  }
  // The number of tables planned decides: one of 18 tables is asked about
  // alone when the whole database costs as much as one table in 10, not
  // when it costs as much as one in 20.
  auto db = open("qm_types");
  ASSERT_GE(db->table_names().size(), 10u);
  ASSERT_LT(db->table_names().size(), 20u);
  db->plan_tables(1, 10);
  EXPECT_EQ(db->metadata("t_int"), nullptr);
  db = open("qm_types");
  db->plan_tables(1, 20);
  EXPECT_NE(db->metadata("t_int"), nullptr);
  db = open("qm_types");
  db->plan_tables(0, 1);  // not known: the whole database
  EXPECT_NE(db->metadata("t_int"), nullptr);
}

// Sakila, read through the driver: every table and view to its end, the row
// counts and sums of the sample's documentation, its foreign keys.
TEST_F(reader, sakila_reads_back_completely) {
  if (!engine_->is_db_exist("sakila"))
    GTEST_SKIP() << "sakila not loaded (QM_SHARED_DIR unset)";
  const std::map<std::string, std::uint32_t> rows_of = {
      {"actor", 200},          {"address", 603},    {"category", 16},    {"city", 600},
      {"country", 109},        {"customer", 599},   {"film", 1000},      {"film_actor", 5462},
      {"film_category", 1000}, {"film_text", 1000}, {"inventory", 4581}, {"language", 6},
      {"payment", 16049},      {"rental", 16044},   {"staff", 2},        {"store", 2},
  };
  const char* views[] = {"actor_info",
                         "customer_list",
                         "film_list",
                         "nicer_but_slower_film_list",
                         "sales_by_film_category",
                         "sales_by_store",
                         "staff_list"};

  auto db = open("sakila");
  EXPECT_EQ(db->table_names().size(), rows_of.size() + std::size(views));
  std::uint32_t total = 0;
  long long amount_cents = 0;
  long long payment_id_sum = 0;
  std::size_t picture_bytes = 0;
  for (const std::string& name : db->table_names()) {
    SCOPED_TRACE(name);
    auto rs = db->get_table(name, 1);
    std::uint32_t n = 0;
    const udb_schema& schema = rs->schema();
    for (rs->move_first(); !rs->is_eof(); rs->move_next()) {
      const udb_record& row = *rs->get_record();
      ASSERT_EQ(row.size(), schema.size());
      ++n;
      if (name == "payment") {
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row[i].name == "amount") {
            ASSERT_EQ(row[i].vt(), VT_DECIMAL);
            std::string s = row[i].to_string();  // "2.99"
            s.erase(s.find('.'), 1);
            amount_cents += std::stoll(s);
          } else if (row[i].name == "payment_id") {
            payment_id_sum += row[i].to_long();
          }
        }
      }
      if (name == "staff") {
        const udb_field& picture = row[4];
        ASSERT_EQ(picture.name, "picture");
        if (!picture.is_empty())
          picture_bytes += picture.get_bytes().size();
      }
    }
    EXPECT_EQ(n, rs->record_count());
    auto it = rows_of.find(name);
    if (it != rows_of.end()) {
      EXPECT_EQ(n, it->second);
      total += n;
    }
  }
  EXPECT_EQ(total, 47273u);
  EXPECT_EQ(amount_cents, 6741651);
  EXPECT_EQ(payment_id_sum, 128793225);
  EXPECT_EQ(picture_bytes, 36365u);

  // Column types worth a look.
  auto film = db->get_table("film", 1);
  EXPECT_EQ(film->schema().get_field("rental_rate").vartype, VT_DECIMAL);
  EXPECT_EQ(film->schema().get_field("rental_rate").type_hint, (4 << 8) | 2);
  EXPECT_EQ(film->schema().get_field("release_year").vartype, VT_UI2);
  EXPECT_EQ(film->schema().get_field("rating").vartype, VT_BSTR);
  EXPECT_EQ(film->schema().get_field("title").size, 255u);
  EXPECT_EQ(film->schema().get_field("description").vartype, VT_BSTR);
  film.reset();  // one reader at a time streams on the connection
  auto staff = db->get_table("staff", 1);
  EXPECT_EQ(staff->schema().get_field("picture").vartype, VT_BLOB);
  staff.reset();

  // Every foreign key of the sample, once.
  admin_connection admin(settings_);
  const std::string constraints = admin.scalar(
      "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS"
      " WHERE CONSTRAINT_SCHEMA = 'sakila'");
  EXPECT_EQ(std::to_string(db->relationships().size()), constraints);
  bool found = false;
  for (const udb_relationship& r : db->relationships())
    if (r.child_table == "payment" && r.parent_table == "rental") {
      found = true;
      EXPECT_EQ(r.fk_fields, std::vector<std::string>{"rental_id"});
      EXPECT_EQ(r.options, "ON DELETE SET NULL ON UPDATE CASCADE");
    }
  EXPECT_TRUE(found);
}

}  // namespace
