// Step 1 of 4: the MySQL connection settings. Leaving the page with Next
// connects to the server; the wizard goes on only when the connection works.
// The page keeps no state: it shows the converter's settings each time it
// becomes current and writes them back on Back and Next.
#pragma once

#include "wizard/wizard_page.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

class sql_settings_page2 : public wizard_page {
  Q_OBJECT

 public:
  explicit sql_settings_page2(QWidget* parent = nullptr);

  bool page_init() override;
  int on_next() override;
  int on_back() override;

  // The longest text taken from an edit field.
  static constexpr int k_max_text = 259;

  QRadioButton* local_button() const { return local_; }
  QRadioButton* remote_button() const { return remote_; }
  QLineEdit* user_edit() const { return user_; }
  QLineEdit* password_edit() const { return password_; }
  QLineEdit* host_edit() const { return host_; }
  QLineEdit* port_edit() const { return port_; }
  QPushButton* test_button() const { return test_; }
  // Encryption: the mode (entry 0: as the option files say; then the modes
  // in the order of sql_ssl_mode), the CA file, and under "Advanced" the
  // client certificate and key.
  QComboBox* tls_mode_box() const { return tls_mode_; }
  QLineEdit* ca_edit() const { return ca_; }
  QLineEdit* cert_edit() const { return cert_; }
  QLineEdit* key_edit() const { return key_; }
  QToolButton* advanced_button() const { return advanced_; }
  QWidget* advanced_panel() const { return advanced_panel_; }

  // "Test connection": connects with the fields' settings and says whether it
  // worked (the error as Next would show it).
  void test_connection();

 private:
  void collect_settings();
  // Connects; on failure shows the error and answers false.
  bool try_connect();
  void enable_remote(bool enable, bool focus);
  // A file chooser for `edit`.
  void choose_file(QLineEdit* edit, const char* title);

  QRadioButton* local_;
  QRadioButton* remote_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLineEdit* host_;
  QLineEdit* port_;
  QPushButton* test_;
  QComboBox* tls_mode_;
  QLineEdit* ca_;
  QLineEdit* cert_;
  QLineEdit* key_;
  QToolButton* advanced_;
  QWidget* advanced_panel_;
};
