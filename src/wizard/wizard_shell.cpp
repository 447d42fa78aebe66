#include "wizard/wizard_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QShortcut>
#include <QThread>

#include "tk/tk_exception.h"
#include "tk/tk_file_name.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_art.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_page.h"
#include "wizard/wizard_texts.h"

namespace {

// Set by tests only, before any dialog is shown.
wizard_shell::modal_hook& modal_hook_slot() {
  static wizard_shell::modal_hook hook;
  return hook;
}

// How many worker requests the user-interface thread is serving right now
// (a dialog of the worker is open).
int g_serving_worker = 0;

std::string& help_dir_slot() {
  static std::string dir;
  return dir;
}

wizard_shell::url_opener& url_opener_slot() {
  static wizard_shell::url_opener opener;
  return opener;
}

// The owner of a box: the wizard window once it has been shown, else none.
QWidget* box_owner() {
  if (!wizard_shell::is_initialized())
    return nullptr;
  QWidget* active = QApplication::activeModalWidget();
  return active != nullptr ? active : wizard_shell::try_instance();
}

int show_box(QMessageBox::Icon icon, const char* kind, const QString& text,
             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, wizard_shell::box_title(kind), text, buttons, box_owner());
  box.setDefaultButton(default_button);
  return wizard_shell::exec_modal(box);
}

}  // namespace

wizard_shell::wizard_shell(std::unique_ptr<wizard_backend> backend) : backend_(std::move(backend)) {
  tk_trace(2, "wizard_shell::ctor (help: %s)", help_file(k_help_default).c_str());
  setWindowTitle(title_text());
  setWindowIcon(wizard_icon());
  setWizardStyle(QWizard::ModernStyle);
  setOption(QWizard::HaveHelpButton, true);
  setOption(QWizard::NoBackButtonOnStartPage, false);
  setPixmap(QWizard::LogoPixmap, wizard_header_picture());
  setButtonText(QWizard::BackButton, wizard_text::k_back);
  setButtonText(QWizard::NextButton, wizard_text::k_next);
  // The table page and the progress page commit: there is no way back to a
  // page before a running or finished conversion. Their forward button reads
  // like every other Next.
  setButtonText(QWizard::CommitButton, wizard_text::k_next);
  setButtonText(QWizard::FinishButton, wizard_text::k_finish);
  setButtonText(QWizard::CancelButton, wizard_text::k_cancel);
  setButtonText(QWizard::HelpButton, wizard_text::k_help);

  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &wizard_shell::on_timer);
  connect(this, &QWizard::currentIdChanged, this, &wizard_shell::on_page_changed);
  connect(this, &QWizard::helpRequested, this, &wizard_shell::on_help_requested);
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, &wizard_shell::on_help_requested);
}

wizard_shell::~wizard_shell() {
  tk_trace(2, "wizard_shell::dtor");
  closing_ = true;
  timer_.stop();
  // The pages go first (the progress page waits for its worker, which may
  // still ask for a dialog and is then answered at once since closing_ is
  // set), while the shell they use still exists.
  blockSignals(true);
  for (int id : pageIds()) {
    QWizardPage* p = page(id);
    removePage(id);
    delete p;
  }
}

QString wizard_shell::title_text() {
  return QString::asprintf(wizard_text::k_title_format, wizard_text::k_version_major,
                           wizard_text::k_version_minor, "");
}

QString wizard_shell::box_title(const char* kind) {
  if (!is_initialized())
    return QString::fromUtf8(kind);
  return title_text() + QLatin1Char(' ') + QString::fromUtf8(kind);
}

bool wizard_shell::is_initialized() {
  wizard_shell* shell = try_instance();
  return shell != nullptr && shell->initialized_;
}

void wizard_shell::error(const QString& text) {
  tk_trace(1, "wizard_shell::error(%s)", text.toUtf8().constData());
  show_box(QMessageBox::Critical, wizard_text::k_error, text, QMessageBox::Ok, QMessageBox::Ok);
}

void wizard_shell::error_with_help(const QString& text, int topic) {
  tk_trace(1, "wizard_shell::error(%s)", text.toUtf8().constData());
  if (show_box(QMessageBox::Critical, wizard_text::k_error, text,
               QMessageBox::Ok | QMessageBox::Help, QMessageBox::Ok) == QMessageBox::Help)
    display_help(topic);
}

bool wizard_shell::points_to_help(const QString& text) {
  return text.contains(QLatin1String("'Troubleshooting' article"));
}

void wizard_shell::message(const QString& text) {
  tk_trace(1, "wizard_shell::message(%s)", text.toUtf8().constData());
  show_box(QMessageBox::Information, wizard_text::k_message, text, QMessageBox::Ok,
           QMessageBox::Ok);
}

bool wizard_shell::question(const QString& text, bool default_no) {
  return show_box(QMessageBox::Question, wizard_text::k_question, text,
                  QMessageBox::Yes | QMessageBox::No,
                  default_no ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

std::string wizard_shell::help_file(int topic) {
  std::string name = topic == k_help_default ? std::string("index") : std::to_string(topic);
  std::string dir =
      help_dir_slot().empty() ? default_help_dir(tk_get_module_dir()) : help_dir_slot();
  if (dir.back() != '/')
    dir += '/';
  return dir + name + ".html";
}

void wizard_shell::set_help_dir(std::string dir) {
  help_dir_slot() = std::move(dir);
}

std::string wizard_shell::default_help_dir(const std::string& program_dir) {
  const std::string beside = program_dir + "help";
  if (tk_is_file_exist(beside + "/index.html", 0))
    return beside;
#ifdef QM_HELP_DIR_FROM_BINDIR
  // The build gives the installed folder's path from the programs' folder
  // ("../share/quillmoor/help"), so that an installation under any prefix,
  // or a package unpacked anywhere, finds its pages.
  const std::string installed = program_dir + QM_HELP_DIR_FROM_BINDIR;
  if (tk_is_file_exist(installed + "/index.html", 0))
    return installed;
#endif
  return beside;
}

void wizard_shell::display_help(int topic) {
  tk_trace(1, "wizard_shell::display_help(%d)", topic);
  const std::string path = help_file(topic);
  if (!tk_is_file_exist(path, 0)) {
    error(wizard_text::k_help_missing);
    return;
  }
  open_url(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void wizard_shell::start_timer(int interval_ms) {
  TK_ASSERT(!timer_.isActive());
  timer_.start(interval_ms);
}

void wizard_shell::stop_timer() {
  timer_.stop();
}

void wizard_shell::append_error(const std::string& message) {
  std::lock_guard<std::mutex> lock(errors_lock_);
  if (errors_.size() < static_cast<std::size_t>(k_max_errors))
    errors_.push_back(message);
}

std::vector<std::string> wizard_shell::error_list() const {
  std::lock_guard<std::mutex> lock(errors_lock_);
  return errors_;
}

int wizard_shell::call_on_gui(const std::function<int()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread())
    return fn();
  int answer = 0;
  QMetaObject::invokeMethod(
      app,
      [&] {
        ++g_serving_worker;
        answer = fn();
        --g_serving_worker;
      },
      Qt::BlockingQueuedConnection);
  return answer;
}

bool wizard_shell::serving_worker() {
  return g_serving_worker > 0;
}

int wizard_shell::exec_modal(QDialog& dialog) {
  if (modal_hook_slot())
    return modal_hook_slot()(dialog);
  return dialog.exec();
}

void wizard_shell::set_modal_hook(modal_hook hook) {
  modal_hook_slot() = std::move(hook);
}

void wizard_shell::set_url_opener(url_opener opener) {
  url_opener_slot() = std::move(opener);
}

bool wizard_shell::open_url(const QUrl& url) {
  if (url_opener_slot())
    return url_opener_slot()(url);
  return QDesktopServices::openUrl(url);
}

void wizard_shell::end_program(int status) {
  tk_trace(2, "wizard_shell::end_program(%d)", status);
  end_requested_ = true;
  end_status_ = status;
  closing_ = true;
  timer_.stop();
  done(status);
}

wizard_page* wizard_shell::current_wizard_page() const {
  return qobject_cast<wizard_page*>(currentPage());
}

void wizard_shell::reject() {
  if (closing_)
    return;  // already on its way out (a second Cancel while the worker stops)
  wizard_page* page = current_wizard_page();
  if (page != nullptr && !page->on_cancel())
    return;
  closing_ = true;
  timer_.stop();
  if (g_serving_worker > 0) {
    // Cancel confirmed while a dialog of the worker is open: the worker waits
    // for that dialog's answer, so it cannot be waited for from here. The
    // wizard closes as soon as the answer has gone back (the worker then sees
    // the stop and unwinds).
    QTimer::singleShot(0, this, [this, page] { finish_close(page); });
    return;
  }
  finish_close(page);
}

void wizard_shell::accept() {
  if (outcome_.ending == run_ending::cancelled) {
    done(QDialog::Rejected);
    return;
  }
  QWizard::accept();
}

void wizard_shell::finish_close(wizard_page* page) {
  if (page != nullptr)
    page->before_close();
  QWizard::reject();
}

void wizard_shell::showEvent(QShowEvent* event) {
  QWizard::showEvent(event);
  initialized_ = true;
}

void wizard_shell::on_page_changed(int id) {
  if (auto* p = qobject_cast<wizard_page*>(page(id)))
    wizard_page::guarded([p] { p->page_init(); });
}

void wizard_shell::on_help_requested() {
  if (wizard_page* p = current_wizard_page())
    if (p->help_topic() >= 0)
      p->on_help();
}

void wizard_shell::on_timer() {
  if (wizard_page* p = current_wizard_page())
    wizard_page::guarded([p] { p->on_timer(); });
}
