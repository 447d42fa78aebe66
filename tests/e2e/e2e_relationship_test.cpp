// Foreign keys become Access relationships: the real QMAGENT on the project's
// own foreign-key database and on sakila, both formats; the relationships read
// back from MSysRelationships and by mdbtools, what Access cannot enforce
// reported; --skip_rel writes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "jet/database.h"
#include "readers.h"

namespace {

// name|grbit|szObject(columns)|szReferencedObject(columns), one per relationship.
std::set<std::string> relationships(const std::string& file) {
  std::map<std::string, std::vector<std::vector<std::string>>> by_name;
  for (const auto& v : jet::read_table_rows(file, "MSysRelationships")) {
    std::vector<std::string> row;
    for (const auto& x : v)
      row.push_back(x.get().kind() == jet::value_kind::text ? std::string(x.get().as_bytes())
                                                            : std::to_string(x.get().as_int()));
    by_name[row[0]].push_back(row);
  }
  std::set<std::string> out;
  for (const auto& [name, rows] : by_name) {
    std::string cols, refs;
    for (const auto& row : rows) {
      cols += (cols.empty() ? "" : ",") + row[5];
      refs += (refs.empty() ? "" : ",") + row[7];
    }
    out.insert(name + "|" + rows[0][1] + "|" + rows[0][4] + "(" + cols + ")|" + rows[0][6] + "(" +
               refs + ")");
  }
  return out;
}

class Relationships : public testing::TestWithParam<int> {};

TEST_P(Relationships, ForeignKeysOfTheProjectsDatabase) {
  auto server = e2e::server();
  if (!server || !jet_test::tools_dir())
    GTEST_SKIP() << "needs the test server and the readers (scripts/test)";
  sql_test::load_once(*server, "qm_rel", {e2e::source_file("tests/e2e/data/qm_rel.sql")});
  const int acc_ver = GetParam();
  const bool jet3 = acc_ver == 0;
  jet_test::scratch_dir dir;
  const std::string file = dir.file("rel.mdb").string();
  e2e::agent_result r =
      e2e::run_agent({"--src=qm_rel", "--dest=" + file, "--acc_ver=" + std::to_string(acc_ver)});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Self-reference, composite key with both cascades, SET NULL (Access 2000
  // only), onto a non-unique index and with orphans: without integrity.
  EXPECT_EQ(relationships(file), (std::set<std::string>{
                                     std::string("deptemployee|") + (jet3 ? "0" : "8192") +
                                         "|employee(dept_id)|dept(id)",
                                     "employeeemployee|0|employee(manager_id)|employee(id)",
                                     "slotbooking|4352|booking(room,day)|slot(room,day)",
                                     "employeebooking|0|booking(employee_id)|employee(id)",
                                     "tagtagged|2|tagged(code)|tag(code)",
                                     "deptvisit|2|visit(dept_id)|dept(id)",
                                 }));
  // What Access cannot keep is reported, naming the table and the key.
  for (const char* text : {"tagged (code) -> tag (code) is written without referential integrity",
                           "visit (dept_id) -> dept (id) is written without referential integrity"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  EXPECT_EQ(r.out.find("ON DELETE SET NULL") != std::string::npos, jet3) << r.out;
  // mdbtools prints the enforced ones as foreign keys (a composite one
  // column by column).
  const std::string schema = jet_test::run({"mdb-schema", "--relations", file, "mysql"}).out;
  for (const char* fk : {"FOREIGN KEY (`manager_id`) REFERENCES `employee`(`id`)",
                         "FOREIGN KEY (`day`) REFERENCES `slot`(`day`)"})
    EXPECT_NE(schema.find(fk), std::string::npos) << fk << "\n" << schema;
  EXPECT_FALSE(jet_test::mdb_reader_dump(file)["tables"].items.empty());  // mdb-reader reads it

  // --skip_rel: none; definitions only: all of them.
  const std::string plain = dir.file("plain.mdb").string();
  r = e2e::run_agent(
      {"--src=qm_rel", "--dest=" + plain, "--acc_ver=" + std::to_string(acc_ver), "--skip_rel"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(relationships(plain), std::set<std::string>{});
  const std::string defs = dir.file("defs.mdb").string();
  r = e2e::run_agent(
      {"--src=qm_rel", "--dest=" + defs, "--acc_ver=" + std::to_string(acc_ver), "--tab_def"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(relationships(defs).size(), 6u);
  EXPECT_EQ(relationships(defs).count("deptvisit|0|visit(dept_id)|dept(id)"), 1u);
}

// Mode 1 on a file with relationships: the tables listed are overwritten and
// lose their relationships; between two overwritten tables the foreign keys
// make them again, and one that joined a table left as it was is reported
// with that table's name, and the file stays sound.
TEST_P(Relationships, OverwritingTablesOfAnExistingFile) {
  auto server = e2e::server();
  if (!server || !jet_test::tools_dir())
    GTEST_SKIP() << "needs the test server and the readers (scripts/test)";
  sql_test::load_once(*server, "qm_rel", {e2e::source_file("tests/e2e/data/qm_rel.sql")});
  const std::string acc_ver = "--acc_ver=" + std::to_string(GetParam());
  jet_test::scratch_dir dir;
  const std::string first = dir.file("first.mdb").string();
  ASSERT_EQ(e2e::run_agent({"--src=qm_rel", "--dest=" + first, acc_ver}).status, 0);
  const std::set<std::string> all = {"deptemployee",    "employeeemployee", "slotbooking",
                                     "employeebooking", "tagtagged",        "deptvisit"};
  auto names = [](const std::set<std::string>& lines) {
    std::set<std::string> out;
    for (const auto& line : lines)
      out.insert(line.substr(0, line.find('|')));
    return out;
  };
  ASSERT_EQ(names(relationships(first)), all);

  struct Case {
    std::string tables;                   // the table list, one per line
    std::vector<std::string> reports;     // what is reported, each after its table's name
    std::set<std::string> relationships;  // what the file holds afterwards
  } cases[] = {
      // Both children of dept stay: their relationships to it go.
      {"dept\n",
       {"employee: The relationship 'deptemployee', employee (dept_id) -> dept (id), could no "
        "longer hold and was removed: the conversion overwrote table 'dept' and left table "
        "'employee' as it was.",
        "visit: The relationship 'deptvisit', visit (dept_id) -> dept (id), could no longer hold "
        "and was removed: the conversion overwrote table 'dept' and left table 'visit' as it was."},
       {"employeeemployee", "slotbooking", "employeebooking", "tagtagged"}},
      // A child overwritten: its relationship to the parent kept goes too;
      // its self-reference is made again.
      {"employee\n",
       {"dept: The relationship 'deptemployee', employee (dept_id) -> dept (id), could no longer "
        "hold and was removed: the conversion overwrote table 'employee' and left table 'dept' "
        "as it was.",
        "booking: The relationship 'employeebooking', booking (employee_id) -> employee (id), "
        "could no longer hold and was removed: the conversion overwrote table 'employee' and "
        "left table 'booking' as it was."},
       {"employeeemployee", "slotbooking", "tagtagged", "deptvisit"}},
      // Between tables overwritten together the relationships are made again.
      {"dept\nemployee\nvisit\n",
       {"booking: The relationship 'employeebooking', booking (employee_id) -> employee (id), "
        "could no longer hold"},
       {"deptemployee", "employeeemployee", "slotbooking", "tagtagged", "deptvisit"}},
      {"dept\nemployee\nslot\nbooking\ntag\ntagged\nvisit\n", {}, all},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables);
    const std::string list = dir.file("list" + std::to_string(n) + ".txt").string();
    const std::string file = dir.file("mode1-" + std::to_string(n++) + ".mdb").string();
    std::ofstream(list) << c.tables;
    std::filesystem::copy_file(first, file);
    e2e::agent_result r = e2e::run_agent(
        {"--src=qm_rel", "--dest=" + file, acc_ver, "--mode=1", "--tab_file=" + list});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& text : c.reports)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    std::size_t count = 0;
    for (std::size_t at = 0; (at = r.out.find("could no longer hold", at)) != std::string::npos;
         ++at)
      ++count;
    EXPECT_EQ(count, c.reports.size()) << r.out;
    // Each report counts as an error of the run, as the others do.
    std::size_t errors = 0;
    for (std::size_t at = 0; (at = r.out.find("Error:\n", at)) != std::string::npos; ++at)
      ++errors;
    EXPECT_NE(e2e::take_done_line(r.out).find(", " + std::to_string(errors) + " error"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(names(relationships(file)), c.relationships);
    // The readers read every table, and mdbtools the relationships left.
    const jet_test::json dump = jet_test::mdb_reader_dump(file);
    for (const auto& [table, rows] : std::map<std::string, std::size_t>{
             {"dept", 2}, {"employee", 4}, {"booking", 3}, {"visit", 3}})
      EXPECT_EQ(jet_test::mdb_reader_table(dump, table)["rows"].size(), rows) << table;
    const std::string schema = jet_test::run({"mdb-schema", "--relations", file, "mysql"}).out;
    EXPECT_EQ(
        schema.find("FOREIGN KEY (`employee_id`) REFERENCES `employee`(`id`)") != std::string::npos,
        c.relationships.count("employeebooking") != 0)
        << schema;
  }
}

TEST_P(Relationships, Sakila) {
  auto server = e2e::server();
  if (!server || !jet_test::tools_dir())
    GTEST_SKIP() << "needs the test server and the readers (scripts/test)";
  if (!e2e::sakila_available())
    GTEST_SKIP() << "the sakila sample is not there (QM_SHARED_DIR/fixtures/mysql/sakila)";
  e2e::load_fixtures(*server);
  const int acc_ver = GetParam();
  jet_test::scratch_dir dir;
  const std::string file = dir.file("sakila.mdb").string();
  e2e::agent_result r =
      e2e::run_agent({"--src=sakila", "--dest=" + file, "--acc_ver=" + std::to_string(acc_ver)});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // sakila's 22 foreign keys are ON DELETE RESTRICT ON UPDATE CASCADE
  // (enforced, cascading updates) but payment -> rental, ON DELETE SET NULL:
  // cascade to Null in Access 2000, no delete rule (reported) in Access 97.
  const auto rels = relationships(file);
  EXPECT_EQ(rels.size(), 22u);
  const std::string payment = "rentalpayment|" + std::string(acc_ver == 0 ? "256" : "8448") +
                              "|payment(rental_id)|rental(rental_id)";
  EXPECT_EQ(rels.count(payment), 1u);
  for (const auto& line : rels) {
    if (line != payment) {
      EXPECT_NE(line.find("|256|"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(r.out.find("without its rule ON DELETE SET NULL") != std::string::npos, acc_ver == 0)
      << r.out;
  EXPECT_EQ(r.out.find("without referential integrity"), std::string::npos) << r.out;
  EXPECT_NE(rels.count("customerrental|256|rental(customer_id)|customer(customer_id)"), 0u);
  EXPECT_NE(rels.count("filmfilm_actor|256|film_actor(film_id)|film(film_id)"), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Relationships, testing::Values(0, 1), [](const auto& info) {
  return info.param == 0 ? std::string("Access97") : std::string("Access2000");
});

}  // namespace
