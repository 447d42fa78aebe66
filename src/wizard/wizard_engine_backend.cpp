// The wizard's backend on the conversion engine: the converter's MySQL
// connection and lists, the Access driver's file check and the conversion run.
#include <mysql.h>

#include <cstdlib>
#include <memory>

#include "dao/dao_engine.h"
#include "engine/qmoor_convertor.h"
#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "tk/tk_trace.h"
#include "udb/udb_db.h"
#include "wizard/wizard_backend.h"

namespace {

class engine_backend : public wizard_backend {
 public:
  void connect(qmoor_convertor& conv) override {
    try {
      conv.connect_mysql_server();
    } catch (const sql_auth_not_supported_exception& e) {
      wizard_auth_error error(e.message, e.level);
      error.code = e.code;
      throw error;
    }
  }

  std::vector<std::string> databases(qmoor_convertor& conv) override {
    return conv.engine.get_contents();
  }

  // The source database's tables in the server's order; the database is
  // released before returning.
  std::vector<std::string> tables(qmoor_convertor& conv) override {
    tk_trace(2, "qmoor_convertor::get_all_tables");
    std::unique_ptr<udb_database> db = conv.engine.open_db(conv.src, udb_mode_read_only, "");
    return db->table_names();
  }

  // From information_schema: the table type and the statistics' row count
  // (an estimate for InnoDB). The database name goes in as an escaped literal.
  std::map<std::string, table_facts> table_details(qmoor_convertor& conv) override {
    std::map<std::string, table_facts> out;
    sql_engine& engine = conv.engine;
    MYSQL* m = engine.handle();
    if (m == nullptr || !engine.connected())
      return out;
    const std::string query =
        "SELECT TABLE_NAME, TABLE_TYPE, TABLE_ROWS FROM information_schema.TABLES WHERE "
        "TABLE_SCHEMA = '" +
        engine.escape_string(conv.src) + "'";
    if (mysql_real_query(m, query.data(), query.size()) != 0)
      return out;  // the list of names alone is still shown
    MYSQL_RES* result = mysql_store_result(m);
    if (result == nullptr)
      return out;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      if (row[0] == nullptr)
        continue;
      table_facts& f = out[row[0]];
      f.view = row[1] != nullptr && std::string(row[1]) == "VIEW";
      if (!f.view && row[2] != nullptr)
        f.approx_rows = std::atoll(row[2]);
    }
    mysql_free_result(result);
    return out;
  }

  void check_access_file(const std::string& path) override { dao_engine::get_acc_version(path); }

  void convert(qmoor_convertor& conv) override { conv(); }
};

}  // namespace

std::unique_ptr<wizard_backend> make_engine_backend() {
  return std::make_unique<engine_backend>();
}
