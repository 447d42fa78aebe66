// The wizard's backend on the conversion engine: the converter's MySQL
// connection and lists, the Access driver's file check and the conversion run.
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

  void check_access_file(const std::string& path) override { dao_engine::get_acc_version(path); }

  void convert(qmoor_convertor& conv) override { conv(); }
};

}  // namespace

std::unique_ptr<wizard_backend> make_engine_backend() {
  return std::make_unique<engine_backend>();
}
