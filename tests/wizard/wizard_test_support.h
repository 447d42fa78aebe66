// What the wizard tests share: a wizard built around a backend, with every
// modal dialog answered by the test instead of the user, and help pages and
// mail links recorded instead of opened.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/qmoor_convertor.h"
#include "fake_backend.h"
#include "wizard/databases_page.h"
#include "wizard/error_dialogs.h"
#include "wizard/wizard_error_handler.h"
#include "wizard/wizard_main.h"
#include "wizard/wizard_settings.h"
#include "wizard/wizard_shell.h"

namespace wizard_test {

// One dialog as the user would have seen it.
struct seen_dialog {
  std::string kind;  // "box", "continue", "internal", "existing", "file"
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

using answer = std::function<int(QDialog&)>;

inline QString message_of(QDialog& d) {
  auto* label = d.findChild<QLabel*>("message");
  return label != nullptr ? label->text() : QString();
}

// Answers, in order, the dialogs the wizard shows; a dialog with no answer
// left is a test failure (and is cancelled).
class dialog_script {
 public:
  dialog_script() {
    wizard_shell::set_modal_hook([this](QDialog& d) { return on_dialog(d); });
    wizard_shell::set_url_opener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
  }
  ~dialog_script() {
    wizard_shell::set_modal_hook(nullptr);
    wizard_shell::set_url_opener(nullptr);
  }

  void then(answer a) { answers.push_back(std::move(a)); }

  std::vector<seen_dialog> seen;
  std::vector<QUrl> opened;
  std::deque<answer> answers;

 private:
  int on_dialog(QDialog& d) {
    seen_dialog s;
    s.title = d.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&d)) {
      s.kind = "box";
      s.text = box->text();
      s.icon = box->icon();
      if (box->defaultButton() != nullptr)
        s.default_button = box->standardButton(static_cast<QAbstractButton*>(box->defaultButton()));
    } else if (qobject_cast<dlg_error_continue*>(&d)) {
      s.kind = "continue";
      s.text = message_of(d);
    } else if (qobject_cast<dlg_error_ex*>(&d)) {
      s.kind = "internal";
      s.text = message_of(d);
    } else if (qobject_cast<overwrite_dlg2*>(&d)) {
      s.kind = "existing";
      s.text = message_of(d);
    } else if (qobject_cast<QFileDialog*>(&d)) {
      s.kind = "file";
    }
    seen.push_back(s);
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << s.kind << " " << s.text.toStdString();
      return QDialog::Rejected;
    }
    answer a = std::move(answers.front());
    answers.pop_front();
    return a(d);
  }
};

// Answers.
inline answer press(QMessageBox::StandardButton button) {
  return [button](QDialog&) { return static_cast<int>(button); };
}
inline answer ok() {
  return press(QMessageBox::Ok);
}
inline answer yes() {
  return press(QMessageBox::Yes);
}
inline answer no() {
  return press(QMessageBox::No);
}
inline answer cancel() {
  return [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
}
inline answer choose_mode(int mode) {
  return [mode](QDialog& d) {
    auto& dlg = static_cast<overwrite_dlg2&>(d);
    dlg.mode_button(mode)->setChecked(true);
    dlg.accept();
    return dlg.result();
  };
}
inline answer continue_run(bool dont_show_again = false) {
  return [dont_show_again](QDialog& d) {
    auto& dlg = static_cast<dlg_error_continue&>(d);
    if (dont_show_again)
      dlg.dont_show_box()->click();
    dlg.continue_button()->click();
    return dlg.result();
  };
}
inline answer abort_run() {
  return [](QDialog& d) {
    auto& dlg = static_cast<dlg_error_continue&>(d);
    dlg.abort_button()->click();
    return dlg.result();
  };
}
inline answer click(std::function<QAbstractButton*(QDialog&)> which) {
  return [which](QDialog& d) {
    which(d)->click();
    return d.result();
  };
}
inline answer save_as(QString path) {
  return [path](QDialog& d) {
    static_cast<QFileDialog&>(d).selectFile(path);
    return static_cast<int>(QDialog::Accepted);
  };
}

// Runs the event loop until `done` answers true (the progress timer and the
// worker's requests need it), or fails after a generous time.
inline bool run_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// A private folder, removed at the end.
struct temp_dir {
  temp_dir() {
    char name[] = "/tmp/qm-wizard-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The wizard of the program, on a backend of the test's choice.
class wizard_fixture : public ::testing::Test {
 protected:
  void SetUp() override { make_wizard(std::make_unique<fake_backend>()); }
  void TearDown() override {
    shell.reset();
    conv.reset();
    handler.reset();
  }

  void make_wizard(std::unique_ptr<wizard_backend> backend) {
    remembered_existing_mode() = 0;
    handler = std::make_unique<wizard_error_handler>();
    conv = std::make_unique<qmoor_convertor>(1);
    fake = dynamic_cast<fake_backend*>(backend.get());
    shell = std::make_unique<wizard_shell>(std::move(backend));
    add_wizard_pages(*shell);
    help_path = help_root.path / "help";
    std::filesystem::create_directories(help_path);
    for (const char* name : {"index", "1010", "1011", "1012", "1013", "1014", "1015"})
      write_file((help_path / (std::string(name) + ".html")).string(), "<html></html>");
    wizard_shell::set_help_dir(help_path.string());
  }

  // Shows the wizard and moves forward to page `id` with Next (each page's
  // on_next must let it go).
  void go_to(int id) {
    if (!shell->isVisible()) {
      shell->show();
      QApplication::processEvents();
    }
    while (shell->currentId() < id) {
      const int before = shell->currentId();
      shell->next();
      ASSERT_NE(shell->currentId(), before) << "stuck on page " << before;
    }
  }

  template <typename Page>
  Page& page(int id) {
    return *static_cast<Page*>(shell->page(id));
  }

  std::string help_topic_file(int topic) const { return wizard_shell::help_file(topic); }

  dialog_script dialogs;
  temp_dir help_root;
  std::filesystem::path help_path;
  std::unique_ptr<wizard_error_handler> handler;
  std::unique_ptr<qmoor_convertor> conv;
  std::unique_ptr<wizard_shell> shell;
  fake_backend* fake = nullptr;
};

}  // namespace wizard_test
