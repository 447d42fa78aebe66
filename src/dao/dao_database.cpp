#include "dao/dao_database.h"

#include "dao/dao_jet_call.h"
#include "dao/dao_recordset.h"
#include "dao/dao_table_builder.h"
#include "dao/dao_temp_file.h"
#include "jet/database.h"
#include "jet/error.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

bool is_hidden_table(long attributes) {
  return (attributes & jet::db_attached_table) != 0 || (attributes & jet::db_system_object) != 0;
}

}  // namespace

dao_database::dao_database(std::string name, std::unique_ptr<jet::database> db,
                           std::unique_ptr<dao_temp_file> file, int mode)
    : udb_database(std::move(name), mode, true), db_(std::move(db)), file_(std::move(file)) {
  tk_trace(2, "dao_database::dao_database( %s )", name_.c_str());
  TK_ASSERT(db_ != nullptr);
  dao_call([&] {
    jet::table_defs& defs = db_->table_defs();
    for (std::size_t i = 0; i < defs.count(); ++i) {
      const jet::table_def& td = defs.item(i);
      if (!is_hidden_table(td.attributes()))
        table_names_.push_back(td.name());
    }
  });
}

dao_database::~dao_database() {
  tk_trace(2, "dao_database::~dao_database");
  // Without a commit the temporary file goes with file_; the database is
  // closed first so that nothing writes to it afterwards.
  try {
    if (db_)
      db_->close();
  } catch (const std::exception& e) {
    tk_trace(2, "Closing the database failed: %s", e.what());
  }
  db_.reset();
  file_.reset();
}

std::unique_ptr<udb_recordset> dao_database::create_table(const std::string& name,
                                                          const udb_schema& schema,
                                                          const udb_indexes& indexes) {
  tk_trace(2, "dao_database::create_table (%s)", name.c_str());
  TK_ASSERT((mode_ & udb_mode_read_only) == 0);
  if (is_table_exist(name)) {
    TK_ASSERT((mode_ & udb_mode_existing) != 0);
    return get_table(name, udb_mode_existing);
  }
  // Both builders run before anything reaches the file: a column or index
  // the engine refuses leaves no table behind.
  dao_schema_initializer columns(schema, code_page_names(),
                                 db_->format() == jet::file_format::jet4);
  dao_indexes_initializer keys(columns, indexes, code_page_names());
  dao_call([&] {
    std::shared_ptr<jet::table_def> td = db_->create_table_def(name);
    columns.initialize(*td);
    keys.initialize(*td);
    tk_trace(1, "Right before Append");
    db_->table_defs().append(td);
  });
  table_names_.push_back(name);
  created_[name] = columns.names_map();
  std::unique_ptr<udb_recordset> table = get_table(name, 2);
  static_cast<dao_recordset&>(*table).add_reports(keys.dropped());
  return table;
}

bool dao_database::delete_tab(const std::string& name) {
  tk_trace(1, "dao_database::delete_tab(%s)", name.c_str());
  TK_ASSERT((mode_ & udb_mode_read_only) == 0);
  TK_ASSERT(is_table_exist(name));
  dao_call([&] {
    // The relationships the table takes part in go with it: kept, so that
    // the caller can tell those of a table it leaves in place.
    const auto lost = db_->relations_of(name);
    db_->table_defs().remove(name);
    for (const auto& rel : lost) {
      udb_relationship r;
      r.name = rel->name();
      r.parent_table = rel->table();
      r.child_table = rel->foreign_table();
      for (std::size_t i = 0; i < rel->fields().count(); ++i) {
        r.pk_fields.push_back(rel->fields().item(i).name());
        r.fk_fields.push_back(rel->fields().item(i).foreign_name());
      }
      removed_relationships_.append(std::move(r));
    }
  });
  created_.erase(name);
  return udb_database::delete_tab(name);
}

std::unique_ptr<udb_recordset> dao_database::get_table(const std::string& name, int mode) {
  tk_trace(2, "dao_database::get_table(%s, %d)", name.c_str(), mode);
  TK_ASSERT(is_table_exist(name));
  const int option = (mode & udb_mode_read_only) != 0 ? jet::db_read_only : jet::db_append_only;
  return dao_call([&]() -> std::unique_ptr<udb_recordset> {
    jet::table_def& td = db_->table_defs().item(name);
    if (is_hidden_table(td.attributes()))
      return nullptr;
    auto query = db_->create_query_def("", "SELECT * FROM [" + name + "]");
    auto rs = query->open_recordset(jet::db_open_dynaset, option);
    if (rs == nullptr)
      throw tk_exception(tk_exception::k_unknown, tk_severity::ends_conversion);
    return std::make_unique<dao_recordset>(name, std::move(rs), &td, &close_failure_);
  });
}

namespace {

// The rule after "ON <event> " in the rules InnoDB lists (RESTRICT, the
// default, is not listed).
std::string fk_rule(const std::string& options, const std::string& event) {
  const std::string folded = tk_fold_case(options);
  const std::string mark = "on " + tk_fold_case(event) + " ";
  const auto at = folded.find(mark);
  if (at == std::string::npos)
    return "RESTRICT";
  for (const char* rule : {"CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION", "RESTRICT"})
    if (folded.compare(at + mark.size(), std::string(rule).size(), tk_fold_case(rule)) == 0)
      return rule;
  return "RESTRICT";
}

// The first `n` characters of a UTF-8 name.
std::string cut_name(const std::string& name, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && chars++ == n)
      return name.substr(0, i);
  return name;
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> dao_database::create_relationships(
    const udb_relationships& relationships) {
  tk_trace(2, "dao_database::create_relationships(%zu)", relationships.size());
  std::vector<std::pair<std::string, std::string>> reports;
  const bool jet4 = db_->format() == jet::file_format::jet4;
  for (const udb_relationship& r : relationships) {
    const auto child = created_.find(r.child_table), parent = created_.find(r.parent_table);
    if (child == created_.end() || parent == created_.end() ||
        r.fk_fields.size() != r.pk_fields.size() || r.fk_fields.empty())
      continue;
    std::vector<std::string> fk, pk;
    for (const auto& f : r.fk_fields)
      fk.push_back(child->second.get_mapped_name(f, true));
    for (const auto& f : r.pk_fields)
      pk.push_back(parent->second.get_mapped_name(f, true));
    const std::string what =
        r.child_table + " (" + join(fk) + ") -> " + r.parent_table + " (" + join(pk) + ")";
    auto report = [&](const std::string& text) {
      tk_trace(2, "%s", text.c_str());
      reports.emplace_back(r.child_table, text);
    };
    long attributes = 0;
    const std::string on_delete = fk_rule(r.options, "DELETE");
    const std::string on_update = fk_rule(r.options, "UPDATE");
    if (on_delete == "CASCADE")
      attributes |= jet::db_relation_delete_cascade;
    else if (on_delete == "SET NULL" && jet4)
      attributes |= jet::db_relation_cascade_null;
    else if (on_delete == "SET NULL" || on_delete == "SET DEFAULT")
      report("The foreign key " + what + " is written without its rule ON DELETE " + on_delete +
             ", which an Access " + (jet4 ? "2000" : "95/97") +
             " database cannot hold: deleting a referenced record is refused instead");
    if (on_update == "CASCADE")
      attributes |= jet::db_relation_update_cascade;
    else if (on_update == "SET NULL" || on_update == "SET DEFAULT")
      report("The foreign key " + what + " is written without its rule ON UPDATE " + on_update +
             ", which Access cannot hold: changing a referenced key is refused instead");
    // Access's own name for a new relationship: the referenced table's name,
    // then the referencing table's; a number follows while it is taken.
    const std::string base = cut_name(r.parent_table + r.child_table, 60);
    bool enforce = true;
    for (int n = 0; n < 1000; ++n) {
      const std::string name = n == 0 ? base : base + std::to_string(n);
      try {
        auto rel = db_->create_relation(name, r.parent_table, r.child_table,
                                        enforce ? attributes : jet::db_relation_dont_enforce);
        // The index the conversion made for the key (see table_loop).
        rel->set_foreign_index(r.name);
        for (std::size_t i = 0; i < fk.size(); ++i) {
          auto f = rel->create_field(pk[i]);
          f->set_foreign_name(fk[i]);
          rel->fields().append(f);
        }
        db_->relations().append(rel);
        break;
      } catch (const jet::error& e) {
        const int number = e.number();
        if (number == jet::err::object_exists || number == jet::err::index_exists ||
            number == jet::err::invalid_name) {
          continue;  // the next name
        }
        const std::string reason = e.detail().empty() ? e.description() : e.detail();
        if (enforce && number != jet::err::disk_io) {
          report(
              "The foreign key " + what +
              " is written without referential integrity, which Access cannot enforce: " + reason);
          enforce = false;
          --n;  // the same name again
          continue;
        }
        report("The foreign key " + what + " is not written: " + reason);
        break;
      }
    }
  }
  return reports;
}

void dao_database::commit() {
  tk_trace(2, "dao_database::commit(%s)", name_.c_str());
  TK_ASSERT(db_ != nullptr && file_ != nullptr);
  if (!close_failure_.empty())
    throw tk_exception("The database could not be written: " + close_failure_,
                       tk_severity::ends_conversion);
  try {
    db_->close();
  } catch (const jet::size_limit_error& e) {
    throw tk_exception(dao_exception::size_limit_text(e.limit_bytes()),
                       tk_severity::ends_conversion);
  } catch (const jet::error& e) {
    // The database could not be written completely (a full disk, say): the
    // destination keeps what it had. Jet's text and the system's reason.
    throw tk_exception(e.what(), tk_severity::ends_conversion);
  }
  db_.reset();
  file_->commit();
}

bool dao_database::code_page_names() const {
  return db_ != nullptr && db_->format() == jet::file_format::jet3;
}

bool dao_database::committed() const {
  return file_ != nullptr && file_->committed();
}
