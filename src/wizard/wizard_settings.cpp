#include "wizard/wizard_settings.h"

#include <QStringList>
#include <cstdlib>

#include "engine/qmoor_convertor.h"
#include "tk/tk_trace.h"

qt_settings_store::qt_settings_store(QSettings::Format format) : format_(format) {}

qt_settings_store::~qt_settings_store() {
  close();
}

int qt_settings_store::create(const std::string& key_path) {
  close();
  QStringList parts = QString::fromStdString(key_path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (!parts.isEmpty() &&
      parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
    parts.pop_front();
  if (parts.size() < 2)
    return k_tk_reg_not_found;
  auto settings = std::make_unique<QSettings>(format_, QSettings::UserScope, parts[0], parts[1]);
  for (int i = 2; i < parts.size(); ++i)
    settings->beginGroup(parts[i]);
  if (settings->status() != QSettings::NoError || !settings->isWritable())
    return k_tk_reg_access_denied;
  settings_ = std::move(settings);
  return k_tk_reg_ok;
}

int qt_settings_store::close() {
  if (!settings_)
    return k_tk_reg_ok;
  settings_->sync();
  const bool ok = settings_->status() == QSettings::NoError;
  settings_.reset();
  return ok ? k_tk_reg_ok : k_tk_reg_access_denied;
}

int qt_settings_store::query_dword(const std::string& name, std::uint32_t& number) {
  if (!settings_)
    return k_tk_reg_invalid_handle;
  const QVariant value = settings_->value(QString::fromStdString(name));
  if (!value.isValid())
    return k_tk_reg_not_found;
  bool ok = false;
  const qlonglong n = value.toString().trimmed().toLongLong(&ok);
  if (!ok || n < INT32_MIN || n > UINT32_MAX)
    return k_tk_reg_wrong_type;
  number = static_cast<std::uint32_t>(n);
  return k_tk_reg_ok;
}

int qt_settings_store::query_string(const std::string& name, std::string& text) {
  if (!settings_)
    return k_tk_reg_invalid_handle;
  const QVariant value = settings_->value(QString::fromStdString(name));
  if (!value.isValid())
    return k_tk_reg_not_found;
  if (!value.canConvert<QString>() || value.typeId() == QMetaType::QStringList)
    return k_tk_reg_wrong_type;
  text = value.toString().toStdString();
  return k_tk_reg_ok;
}

int qt_settings_store::set_dword(const std::string& name, std::uint32_t value) {
  if (!settings_)
    return k_tk_reg_invalid_handle;
  // As a signed 32-bit number: the registry's DWORD is what a -1 format
  // becomes, and an INI file reads it back either way.
  settings_->setValue(QString::fromStdString(name), static_cast<qint32>(value));
  return k_tk_reg_ok;
}

int qt_settings_store::set_string(const std::string& name, const std::string& text) {
  if (!settings_)
    return k_tk_reg_invalid_handle;
  settings_->setValue(QString::fromStdString(name), QString::fromStdString(text));
  return k_tk_reg_ok;
}

int qt_settings_store::remove(const std::string& name) {
  if (!settings_)
    return k_tk_reg_invalid_handle;
  settings_->remove(QString::fromStdString(name));
  return k_tk_reg_ok;
}

QString qt_settings_store::location() const {
  return settings_ ? settings_->fileName() : QString();
}

bool serialize_settings(qmoor_convertor& conv, tk_reg_key& key, secret_store* secrets, bool save) {
  tk_trace(1, "serialize( %d )", save ? 1 : 0);
  if (key.create() != k_tk_reg_ok)
    return false;
  if (!save) {
    conv.blob2memo = false;
    conv.format = 1;
    conv.port = "3306";
    conv.skip_idx = false;
    conv.skip_rel = false;
    conv.tab_def = false;
  }
  bool ok = true;
  // Every value is tried, also after one failed.
  ok &= key.exchange_bool("blob2memo", conv.blob2memo, save);
  ok &= key.exchange_string("dest", conv.dest, save);
  ok &= key.exchange_dword("format", conv.format, save);
  ok &= key.exchange_string("host", conv.host, save);
  ok &= key.exchange_string("port", conv.port, save);
  // The password never goes into the key; a value left there by hand is
  // removed rather than read.
  key.remove("pswd");
  if (secrets != nullptr && secrets->available()) {
    if (save)
      ok &= conv.pswd.empty() ? secrets->erase() : secrets->write(conv.pswd);
    else
      ok &= secrets->read(conv.pswd);
  }
  ok &= key.exchange_bool("skip_idx", conv.skip_idx, save);
  ok &= key.exchange_string("src", conv.src, save);
  ok &= key.exchange_bool("tab_def", conv.tab_def, save);
  ok &= key.exchange_string("user", conv.user, save);
  // The connection's encryption: its mode (empty: as the MySQL option files
  // say), the CA file, the client certificate and its key's file (a path,
  // never the key itself). Missing values are no failure: settings saved
  // before these existed load as they were.
  std::string ssl_mode = conv.tls.mode ? sql_ssl_mode_name(*conv.tls.mode) : "";
  if (save) {
    ok &= key.exchange_string("ssl_mode", ssl_mode, true);
  } else if (key.exchange_string("ssl_mode", ssl_mode, false)) {
    sql_ssl_mode mode{};
    conv.tls.mode.reset();
    if (sql_parse_ssl_mode(ssl_mode, mode))
      conv.tls.mode = mode;
  }
  for (auto [name, field] : {std::pair<const char*, std::string*>{"ssl_ca", &conv.tls.ca},
                             {"ssl_cert", &conv.tls.cert},
                             {"ssl_key", &conv.tls.key}}) {
    if (save)
      ok &= key.exchange_string(name, *field, true);
    else
      key.exchange_string(name, *field, false);
  }
  // Saved by later versions only: a missing value (relationships made) is
  // no failure.
  if (save)
    ok &= key.exchange_bool("skip_rel", conv.skip_rel, true);
  else
    key.exchange_bool("skip_rel", conv.skip_rel, false);
  // Not one of the converter's settings: a missing value is no failure.
  std::int32_t existing_mode = remembered_existing_mode();
  if (save)
    ok &= key.exchange_dword("existing_mode", existing_mode, true);
  else if (key.exchange_dword("existing_mode", existing_mode, false))
    remembered_existing_mode() = existing_mode >= 0 && existing_mode <= 3 ? existing_mode : 0;
  ok &= key.close() == k_tk_reg_ok;
  return ok;
}

int& remembered_existing_mode() {
  static int mode = 0;
  return mode;
}

saved_settings::saved_settings(qmoor_convertor& conv, std::unique_ptr<tk_reg_key> key,
                               std::unique_ptr<secret_store> secrets)
    : conv_(conv), key_(std::move(key)), secrets_(std::move(secrets)) {}

bool saved_settings::load() {
  return serialize_settings(conv_, *key_, secrets_.get(), false);
}

saved_settings::~saved_settings() {
  try {
    serialize_settings(conv_, *key_, secrets_.get(), true);
  } catch (const std::exception& e) {
    // A destructor must not throw; nothing is left to report it to.
    tk_trace(3, "ERROR:\n%s", e.what());
  }
}
