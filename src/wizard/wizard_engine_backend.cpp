// The wizard's backend on the conversion engine.
#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "wizard/wizard_backend.h"

namespace {

class engine_backend : public wizard_backend {
 public:
  void connect(qmoor_convertor&) override { unavailable(); }
  std::vector<std::string> databases(qmoor_convertor&) override {
    unavailable();
    return {};
  }
  std::vector<std::string> tables(qmoor_convertor&) override {
    unavailable();
    return {};
  }
  void check_access_file(const std::string&) override { unavailable(); }
  void convert(qmoor_convertor& conv) override {
    (void)conv;
    unavailable();
  }

 private:
  [[noreturn]] static void unavailable() {
    throw tk_exception("The MySQL driver and the Access driver are not part of this build yet.", 1);
  }
};

}  // namespace

std::unique_ptr<wizard_backend> make_engine_backend() {
  return std::make_unique<engine_backend>();
}
