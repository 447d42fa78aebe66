#include "wizard/wizard_error_handler.h"

#include <QApplication>

#include "tk/tk_thread.h"
#include "tk/tk_trace.h"
#include "wizard/error_dialogs.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

namespace {

// The wizard is being closed: the worker gets its answer without a dialog.
bool closing() {
  wizard_shell* shell = wizard_shell::try_instance();
  return tk_stop_requested() || (shell != nullptr && shell->closing());
}

// Runs `show` on the user-interface thread unless the wizard is closing, in
// which case `when_closing` is the answer.
int ask_user(const std::function<int()>& show, int when_closing) {
  if (closing())
    return when_closing;
  return wizard_shell::call_on_gui([&] {
    wizard_shell* shell = wizard_shell::try_instance();
    if (shell != nullptr && shell->closing())
      return when_closing;
    return show();
  });
}

}  // namespace

std::string wizard_wording(std::string text) {
  static const struct {
    const char* from;
    const char* to;
  } fixes[] = {
      {"for an unique index", "for a unique index"},
      {"and you have\nthe necessary", "and you have the necessary"},
      {"Check to verify that MySQL server\nis launched", "Check that the MySQL server is running"},
  };
  for (const auto& f : fixes) {
    const std::string from = f.from;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + std::char_traits<char>::length(f.to)))
      text.replace(at, from.size(), f.to);
  }
  return text;
}

wizard_error_handler::wizard_error_handler()
    : error_handler(static_cast<int>(access_error_rows().size()), access_error_rows().data()) {
  load_err_map(static_cast<int>(mysql_error_rows().size()), mysql_error_rows().data());
}

void wizard_error_handler::handle(const tk_exception& e, bool outer) {
  tk_trace(2, "error_handler::handle");
  if (e.level == tk_severity::internal) {
    tk_trace(3, "Internal error:\n%s", e.what());
    const QString text = QString::fromStdString(e.what());
    // Shown even while closing: the program ends because of it.
    wizard_shell::call_on_gui([&] {
      dlg_error_ex dialog(text, QApplication::activeWindow());
      wizard_shell::exec_modal(dialog);
      return 0;
    });
    throw tk_exit_request(-1);
  }
  std::string message = wizard_wording(compose_message(e));
  if (!e.note.empty())
    message += "\n" + e.note;
  if (wizard_shell* shell = wizard_shell::try_instance();
      shell != nullptr && shell->is_initialized())
    shell->append_error(message);
  const QString text = QString::fromStdString(message);

  if (e.level != tk_severity::reported) {  // level 1, and any level the program does not define
    tk_trace(1, "Got 1-level error");
    if (!dont_show_again) {
      tk_trace(1, "Step 1");
      ask_user(
          [&] {
            if (wizard_shell::points_to_help(text))
              wizard_shell::error_with_help(text, k_help_auth);
            else
              wizard_shell::error(text);
            return 0;
          },
          0);
      tk_trace(1, "Step 2");
    }
    if (!outer)
      throw tk_final_exception();
    return;
  }

  tk_trace(1, "Got 0-level error");
  if (dont_show_again) {
    if (!outer && closing())
      throw tk_final_exception();
    return;
  }
  bool silence = false;
  const int answer = ask_user(
      [&] {
        dlg_error_continue dialog(text, QApplication::activeWindow());
        const int result = wizard_shell::exec_modal(dialog);
        silence = dialog.dont_show_again();
        return result;
      },
      dlg_error_continue::k_abort);
  if (answer == dlg_error_continue::k_abort && !outer) {
    // Abort chosen by the user, not the answer given for a wizard that closes.
    if (wizard_shell* shell = wizard_shell::try_instance(); shell != nullptr && !closing())
      shell->note_abort();
    throw tk_final_exception();
  }
  dont_show_again = silence;
}
