// The wizard's saved settings: the conversion settings of the last run, kept
// from one run to the next for the current user.
//
// They live under the key "Software\Corvanta\Quillmoor" through Qt's QSettings
// (organisation Corvanta, application Quillmoor: an INI file in the user's
// configuration folder on Linux, that registry key on Windows), reached
// through the toolkit's tk_reg_key. The MySQL password is never written there:
// it goes to the desktop's secret store when there is one (the secret service
// or KWallet, through QtKeychain), and is not saved otherwise.
#pragma once

#include <QSettings>
#include <memory>
#include <string>

#include "tk/tk_settings_store.h"
#include "wizard/wizard_secret_store.h"

class qmoor_convertor;

inline constexpr const char* k_settings_key = "Software\\Corvanta\\Quillmoor";

// tk_settings_store on QSettings. The key path's first part "Software" is
// dropped; the next two name the organisation and the application, any
// further part a group. Texts and numbers are told apart by reading: a
// number is a value that reads as a 32-bit integer.
class qt_settings_store : public tk_settings_store {
 public:
  explicit qt_settings_store(QSettings::Format format = QSettings::NativeFormat);
  ~qt_settings_store() override;

  int create(const std::string& key_path) override;
  int close() override;
  bool is_open() const override { return settings_ != nullptr; }
  int query_dword(const std::string& name, std::uint32_t& number) override;
  int query_string(const std::string& name, std::string& text) override;
  int set_dword(const std::string& name, std::uint32_t value) override;
  int set_string(const std::string& name, const std::string& text) override;
  int remove(const std::string& name) override;

  // The file or registry path of the open key (for messages and tests).
  QString location() const;

 private:
  QSettings::Format format_;
  std::unique_ptr<QSettings> settings_;
};

// Loads (save false) or saves (save true) the ten settings, in order:
// blob2memo, dest, format, host, port, pswd (through `secrets`, when it is
// available), skip_idx, src, tab_def, user; then the connection's encryption:
// ssl_mode (empty: as the MySQL option files say), ssl_ca, ssl_cert, ssl_key. Before loading, the
// settings with a default get it (blob2memo false, format 1, port "3306", skip_idx and tab_def
// false); a missing value keeps the field. Besides them skip_rel (false before loading), whose
// absence is no failure. Answers false when the key cannot be opened (nothing changes then) or when
// a value could not be read or written. A value of the wrong type is an internal error.
bool serialize_settings(qmoor_convertor& conv, tk_reg_key& key, secret_store* secrets, bool save);

// The answer last given to the existing-destination question (0 to 3), which
// the question offers first the next time; saved as "existing_mode" after the
// ten settings (0 when missing or out of range).
int& remembered_existing_mode();

// Loads the settings when made, saves them when destroyed (whichever way the
// wizard ends).
class saved_settings {
 public:
  saved_settings(qmoor_convertor& conv, std::unique_ptr<tk_reg_key> key,
                 std::unique_ptr<secret_store> secrets);
  ~saved_settings();
  saved_settings(const saved_settings&) = delete;
  saved_settings& operator=(const saved_settings&) = delete;

  // Loads; called by the wizard right after construction.
  bool load();

 private:
  qmoor_convertor& conv_;
  std::unique_ptr<tk_reg_key> key_;
  std::unique_ptr<secret_store> secrets_;
};
