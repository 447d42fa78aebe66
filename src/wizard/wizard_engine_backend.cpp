// The wizard's backend on the conversion engine: the converter's MySQL
// connection and lists, the Access driver's file check and the conversion run.
#include <mysql.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "dao/dao_engine.h"
#include "engine/qmoor_convertor.h"
#include "jet/database.h"
#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "tk/tk_trace.h"
#include "udb/udb_driver.h"
#include "wizard/wizard_backend.h"

namespace {

constexpr const char* k_loopback = "127.0.0.1";

// No server answered at that address (as opposed to a refused login).
bool is_unreachable(unsigned number) {
  return number == 2002 || number == 2003;  // CR_CONNECTION_ERROR, CR_CONN_HOST_ERROR
}

void connect_once(qmoor_convertor& conv) {
  try {
    conv.connect_mysql_server();
  } catch (const sql_auth_not_supported_exception& e) {
    wizard_auth_error error(e.message, e.level);
    error.code = e.code;
    throw error;
  }
}

class engine_backend : public wizard_backend {
 public:
  // "Local" (no host) tries the local socket, then 127.0.0.1 at the port: a
  // server on this computer may listen on TCP only. When both fail the
  // error says what was tried.
  void connect(qmoor_convertor& conv) override {
    try {
      connect_once(conv);
    } catch (const sql_exception& e) {
      if (!conv.host.empty() || !is_unreachable(e.error_number()))
        throw;
      conv.host = k_loopback;
      try {
        connect_once(conv);
      } catch (const sql_exception& second) {
        conv.host.clear();
        if (!is_unreachable(second.error_number()))
          throw;
        throw tk_exception(
            "Can't connect to the MySQL server on this computer. Tried the local socket, then "
            "127.0.0.1 port " +
                conv.port + ". Check that the MySQL server is running.",
            tk_severity::ends_conversion);
      }
      // Saved and shown as "Local" still.
      conv.host.clear();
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

  std::vector<std::string> access_tables(const std::string& path) override {
    std::vector<std::string> out;
    try {
      const std::optional<jet::file_format> format = jet::engine::file_format_of(path);
      if (!format)
        return out;
      jet::engine engine(*format);
      std::unique_ptr<jet::database> db = engine.open_database(path, false, true);
      jet::table_defs& defs = db->table_defs();
      for (std::size_t i = 0; i < defs.count(); ++i) {
        const jet::table_def& td = defs.item(i);
        if ((td.attributes() & (jet::db_attached_table | jet::db_system_object)) == 0)
          out.push_back(td.name());
      }
      db->close();
    } catch (const std::exception& e) {
      // Only a count in a question depends on it: the mode's own check
      // reports what is wrong with the file.
      tk_trace(2, "Listing the tables of %s failed: %s", path.c_str(), e.what());
      out.clear();
    }
    return out;
  }

  void convert(qmoor_convertor& conv) override { conv(); }
};

}  // namespace

std::unique_ptr<wizard_backend> make_engine_backend() {
  return std::make_unique<engine_backend>();
}
