// wizard_shell: the wizard's window (a QWizard in the Wizard 97 look: a
// watermark on the welcome and finish pages, a header with step titles on the
// others, a Help button) and what every page shares: the message, error and
// question boxes, the help pages, the progress timer, the list of errors met
// during a conversion, and the way the conversion's worker thread asks the
// user-interface thread to show a dialog.
//
// Threads: the shell and every widget live on the user-interface thread. The
// worker thread reaches them only through call_on_gui(), which runs a
// function on the user-interface thread and waits for its answer, and through
// the error list, which has its own lock.
#pragma once

#include <QTimer>
#include <QUrl>
#include <QWizard>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tk/tk_singleton.h"
#include "wizard/run_outcome.h"

class QDialog;
class wizard_backend;
class wizard_page;

class wizard_shell : public QWizard, public tk_singleton<wizard_shell> {
  Q_OBJECT

 public:
  // Page identifiers, in the order of the pages.
  enum page_id : int {
    k_welcome = 0,
    k_connection,
    k_databases,
    k_tables,
    k_progress,
    k_finish,
  };
  static constexpr int k_max_errors = 20;       // errors kept for the finish page
  static constexpr int k_timer_interval = 200;  // progress timer, in milliseconds

  explicit wizard_shell(std::unique_ptr<wizard_backend> backend);
  ~wizard_shell() override;

  wizard_backend& backend() { return *backend_; }

  // "Quillmoor 3.1 " (with its trailing blank).
  static QString title_text();
  // The title of a box of `kind` ("Error", "Message", "Question", "Warning"):
  // the window title followed by a blank and the kind once the shell is
  // initialised, the kind alone before.
  static QString box_title(const char* kind);
  // True when the shell exists and its window has been shown once.
  static bool is_initialized();

  // Modal boxes, owned by the wizard window once it is initialised.
  static void error(const QString& text);
  // The error box with a Help button beside OK, which opens `topic` (the box
  // closes either way).
  static void error_with_help(const QString& text, int topic);
  // True when a message refers the user to the troubleshooting article.
  static bool points_to_help(const QString& text);
  static void message(const QString& text);
  // Yes and No; true for Yes. `default_no` makes No the default button.
  static bool question(const QString& text, bool default_no);

  // Opens the help page of `topic` (k_help_default: the front page) with the
  // desktop's viewer; a missing page gives the error box.
  static void display_help(int topic = 0);
  // The help page of a topic: <help dir>/<topic>.html, the front page
  // index.html. The help folder is default_help_dir() of the program's
  // folder unless set.
  static std::string help_file(int topic);
  static void set_help_dir(std::string dir);
  // The help folder of a program in `program_dir` (ending with '/'): "help"
  // beside it when that holds the front page (the build tree), else the
  // installed help pages, share/quillmoor/help under the installation's
  // prefix reached from its bin/ folder, when they are there; "help" beside
  // the program when neither is.
  static std::string default_help_dir(const std::string& program_dir);

  // The progress timer: passed to the current page every interval. Starting it
  // while it runs is an internal error; stopping a stopped timer does nothing.
  void start_timer(int interval_ms);
  void stop_timer();
  bool timer_running() const { return timer_.isActive(); }

  // Errors met during the conversion, in order; appended from the worker
  // thread, at most k_max_errors are kept.
  void append_error(const std::string& message);
  std::vector<std::string> error_list() const;

  // How the conversion ended, set by the progress page for the finish page.
  run_outcome& outcome() { return outcome_; }
  // The user chose Abort at an error of the conversion (any thread).
  void note_abort() { abort_chosen_ = true; }
  bool abort_chosen() const { return abort_chosen_; }
  // True while the user-interface thread shows a dialog for the worker.
  static bool serving_worker();

  // Runs `fn` on the user-interface thread and returns its answer; from
  // another thread it waits for it. `fn` must not throw.
  static int call_on_gui(const std::function<int()>& fn);

  // Shows a modal dialog and answers its result (QDialog::exec), or, when a
  // test has set a hook, what the hook answers for it.
  static int exec_modal(QDialog& dialog);
  using modal_hook = std::function<int(QDialog&)>;
  static void set_modal_hook(modal_hook hook);
  // How help pages and mail links are opened (the desktop by default).
  using url_opener = std::function<bool(const QUrl&)>;
  static void set_url_opener(url_opener opener);
  static bool open_url(const QUrl& url);

  // True once the wizard is being closed: dialogs that the worker asks for
  // from then on are not shown.
  bool closing() const { return closing_; }
  // Ends the wizard; the program exits with `status`.
  void end_program(int status);
  bool end_requested() const { return end_requested_; }
  int end_status() const { return end_status_; }

  wizard_page* current_wizard_page() const;

  // Cancel, Escape and the window's close button: the current page asks.
  void reject() override;
  // Finish: the result is that of Cancel (0) after a cancelled run that
  // changed nothing, else that of Finish.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void finish_close(wizard_page* page);
  void on_page_changed(int id);
  void on_help_requested();
  void on_timer();

  std::unique_ptr<wizard_backend> backend_;
  QTimer timer_;
  mutable std::mutex errors_lock_;
  std::vector<std::string> errors_;
  // Read by the worker thread too.
  std::atomic<bool> initialized_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> abort_chosen_{false};
  run_outcome outcome_;
  bool end_requested_ = false;
  int end_status_ = 0;
};
