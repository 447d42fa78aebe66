#include "wizard/wizard_main.h"

#include <QApplication>
#include <exception>

#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "wizard/databases_page.h"
#include "wizard/gui_finish_page.h"
#include "wizard/progress_page.h"
#include "wizard/sel_tables_page.h"
#include "wizard/sql_settings_page2.h"
#include "wizard/welcome_page.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_error_handler.h"
#include "wizard/wizard_settings.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

void add_wizard_pages(wizard_shell& shell) {
  shell.setPage(wizard_shell::k_welcome, new welcome_page);
  shell.setPage(wizard_shell::k_connection, new sql_settings_page2);
  shell.setPage(wizard_shell::k_databases, new databases_page);
  shell.setPage(wizard_shell::k_tables, new sel_tables_page);
  shell.setPage(wizard_shell::k_progress, new progress_page);
  shell.setPage(wizard_shell::k_finish,
                new gui_finish_page(QString::fromUtf8(wizard_text::k_finish_success),
                                    QString::fromUtf8(wizard_text::k_finish_failure)));
}

int wizard_main(std::unique_ptr<wizard_backend> backend) {
  int status = 0;
  try {
    wizard_error_handler handler;
    try {
      qmoor_convertor conv(1);
      // Saves the settings when it goes, however the wizard ends.
      saved_settings saved(
          conv, std::make_unique<tk_reg_key>(k_settings_key, std::make_unique<qt_settings_store>()),
          make_desktop_secret_store());
      saved.load();
      wizard_shell shell(std::move(backend));
      add_wizard_pages(shell);
      status = shell.exec();
      if (shell.end_requested())
        status = shell.end_status();
    } catch (const tk_exception& e) {
      handler.handle(e, true);
    } catch (const std::exception& e) {
      wizard_shell::error(QString::fromStdString(e.what()));
    }
  } catch (const tk_exit_request& request) {
    status = request.status;
  } catch (const std::exception& e) {
    // Raised while an error was being reported.
    tk_trace(3, "ERROR:\n%s", e.what());
    status = -1;
  }
  return status;
}
