#include "dao/dao_database.h"

#include "dao/dao_file.h"
#include "dao/dao_jet.h"
#include "dao/dao_recordset.h"
#include "dao/dao_tabledef.h"
#include "jet/dao.h"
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
  std::unique_ptr<udb_recordset> table = get_table(name, 2);
  static_cast<dao_recordset&>(*table).add_reports(keys.dropped());
  return table;
}

bool dao_database::delete_tab(const std::string& name) {
  tk_trace(1, "dao_database::delete_tab(%s)", name.c_str());
  TK_ASSERT((mode_ & udb_mode_read_only) == 0);
  TK_ASSERT(is_table_exist(name));
  dao_call([&] { db_->table_defs().remove(name); });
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
      throw tk_exception(tk_exception::k_unknown, 1);
    return std::make_unique<dao_recordset>(name, std::move(rs), &td, &close_failure_);
  });
}

void dao_database::commit() {
  tk_trace(2, "dao_database::commit(%s)", name_.c_str());
  TK_ASSERT(db_ != nullptr && file_ != nullptr);
  if (!close_failure_.empty())
    throw tk_exception("The database could not be written: " + close_failure_, 1);
  try {
    db_->close();
  } catch (const jet::size_limit_error& e) {
    throw tk_exception(dao_exception::size_limit_text(e.limit_bytes()), 1);
  } catch (const jet::error& e) {
    // The database could not be written completely (a full disk, say): the
    // destination keeps what it had. Jet's text and the system's reason.
    throw tk_exception(e.what(), 1);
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
