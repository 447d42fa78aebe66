// The wizard's backend on the conversion engine: the converter's MySQL
// connection and lists, the Access driver's file check and the conversion run.
#include <memory>

#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "udb/udb_db.h"
#include "wizard/wizard_backend.h"

#if __has_include("dao/dao_engine.h")
#include "dao/dao_engine.h"
#define QM_WIZARD_HAS_ACCESS 1
#endif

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

  std::vector<std::string> tables(qmoor_convertor& conv) override {
    tk_trace(2, "qmoor_convertor::get_all_tables");
    std::unique_ptr<udb_database> db = conv.engine.open_db(conv.src, udb_mode_read_only, "");
    return db->table_names();
  }

  void check_access_file(const std::string& path) override {
#ifdef QM_WIZARD_HAS_ACCESS
    dao_engine::get_acc_version(path);
#else
    throw tk_exception("File '%s' does not comply with MS Access format.", path, 1);
#endif
  }

  void convert(qmoor_convertor& conv) override {
#ifdef QM_WIZARD_HAS_ACCESS
    conv();
#else
    init_unavailable(conv);
#endif
  }

 private:
#ifndef QM_WIZARD_HAS_ACCESS
  // Without the Access driver no conversion can run: reported as the outer
  // guard of a conversion would, and the run ends.
  static void init_unavailable(qmoor_convertor& conv);
#endif
};

#ifndef QM_WIZARD_HAS_ACCESS
void engine_backend::init_unavailable(qmoor_convertor& conv) {
  init_conversion bracket(conv.done);
  error_handler::instance().handle(tk_exception("The Access driver is not part of this build.", 1),
                                   true);
}
#endif

}  // namespace

std::unique_ptr<wizard_backend> make_engine_backend() {
  return std::make_unique<engine_backend>();
}
