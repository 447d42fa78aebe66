// wizard_page: what every page of the wizard shares. The shell calls
// page_init each time the page becomes the current one (also when the user
// comes back to it), on_next when the user leaves it forward (the page stays
// unless it answers 0), on_back when the user leaves it backward, on_help for
// the Help button and F1, on_cancel for Cancel (the wizard closes only on
// true) and on_timer for the shell's progress timer.
//
// Pages gather settings into the converter and show state; the work is done by
// the engine through the shell's backend. Exceptions never leave a page's
// handlers: guarded() reports them as the error handler words them.
#pragma once

#include <QFont>
#include <QWizardPage>
#include <functional>

class qmoor_convertor;
class wizard_shell;

class wizard_page : public QWizardPage {
  Q_OBJECT

 public:
  explicit wizard_page(int help_topic, QWidget* parent = nullptr);
  ~wizard_page() override;

  virtual bool page_init() { return true; }
  virtual int on_next() { return 0; }
  virtual int on_back() { return 0; }
  virtual void on_help();
  virtual bool on_cancel();
  virtual void on_timer() {}
  // Called once Cancel has been confirmed, before the wizard closes.
  virtual void before_close() {}

  int help_topic() const { return help_topic_; }

  // Runs `fn`; a tk_exception goes to the error handler (as at the end of a
  // conversion: shown, not raised further), an end-of-program request ends the
  // wizard, any other exception is shown in the error box. True when `fn`
  // returned normally.
  static bool guarded(const std::function<void()>& fn);

  // The title font of the welcome and finish pages: Verdana, 10 points, bold.
  static QFont title_font();

  // QWizardPage's hooks, mapped onto the operations above.
  bool validatePage() override;
  void cleanupPage() override;
  void initializePage() override {}

 protected:
  static wizard_shell& shell();
  static qmoor_convertor& conv();

 private:
  int help_topic_;
};
