#include "wizard/wizard_page.h"

#include <exception>

#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

wizard_page::wizard_page(int help_topic, QWidget* parent)
    : QWizardPage(parent), help_topic_(help_topic) {}

wizard_page::~wizard_page() = default;

void wizard_page::on_help() {
  wizard_shell::display_help(help_topic_);
}

bool wizard_page::on_cancel() {
  return wizard_shell::question(wizard_text::k_confirm_exit, true);
}

bool wizard_page::guarded(const std::function<void()>& fn) {
  try {
    try {
      fn();
      return true;
    } catch (const tk_exception& e) {
      error_handler::instance().handle(e, true);
    } catch (const tk_final_exception&) {
      // Already reported.
    } catch (const std::exception& e) {
      wizard_shell::error(QString::fromStdString(e.what()));
    }
  } catch (const tk_exit_request& request) {
    if (wizard_shell* shell = wizard_shell::try_instance())
      shell->end_program(request.status);
  } catch (const std::exception& e) {
    // Raised while an error was being reported.
    tk_trace(3, "ERROR:\n%s", e.what());
    if (wizard_shell* shell = wizard_shell::try_instance())
      shell->end_program(-1);
  }
  return false;
}

QFont wizard_page::title_font() {
  QFont font(QStringLiteral("Verdana"), 10);
  font.setWeight(QFont::Bold);
  return font;
}

bool wizard_page::validatePage() {
  int answer = -1;
  guarded([&] { answer = on_next(); });
  return answer == 0;
}

void wizard_page::cleanupPage() {
  guarded([&] { on_back(); });
}

wizard_shell& wizard_page::shell() {
  return wizard_shell::instance();
}

qmoor_convertor& wizard_page::conv() {
  return qmoor_convertor::instance();
}
