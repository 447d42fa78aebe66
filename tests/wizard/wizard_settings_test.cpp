// The saved settings: QSettings under the user's configuration folder (a
// private one for the tests), the password in a secret store or nowhere.
#include <QSettings>

#include "tk/tk_exception.h"
#include "wizard/wizard_settings.h"
#include "wizard_test_support.h"

namespace wizard_test {
namespace {

// An in-memory secret_store whose availability is fixed at construction. `has` records whether a
// secret is held, so read fails before any write and again after erase. This lets the tests check
// both the stored text and its removal.
class memory_secrets : public secret_store {
 public:
  explicit memory_secrets(bool available_) : usable(available_) {}
  bool available() override { return usable; }
  bool read(std::string& secret) override {
    if (!has)
      return false;
    secret = value;
    return true;
  }
  bool write(const std::string& secret) override {
    value = secret;
    has = true;
    return true;
  }
  bool erase() override {
    has = false;
    return true;
  }
  // Returned unchanged by available(). A test builds it false when it needs a secret store that
  // reports it cannot be used.
  bool usable;
  // Set by write and cleared by erase. Erase leaves `value` untouched, so the tests check `has`,
  // not `value`, to see that a secret was removed.
  bool has = false;
  std::string value;
};

class SettingsTest : public ::testing::Test {
 protected:
  // The temporary QSettings is destroyed at the end of its statement, which writes the cleared
  // store out. Removing the file afterwards means no file exists at all, which the first test
  // relies on when it later checks that saving creates one.
  void SetUp() override {
    // Every test starts without saved settings.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor").clear();
    std::filesystem::remove(file());
  }
  // The user-scope native settings file. The tests below write keys into it with QSettings and
  // then see the code under test read them, so it is the same store that qt_settings_store uses.
  static std::string file() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor")
        .fileName()
        .toStdString();
  }
  static std::string file_text() {
    std::ifstream in(file());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A fresh key object for each call, opened on k_settings_key over the Qt settings store. Each
  // serialize call therefore starts from a newly opened key.
  static std::unique_ptr<tk_reg_key> key() {
    return std::make_unique<tk_reg_key>(k_settings_key, std::make_unique<qt_settings_store>());
  }
  // `save` selects the direction: true writes c out, false loads into c. A null `secrets` means no
  // secret store. The tests expect false from a load when nothing is saved yet.
  static bool serialize(qmoor_convertor& c, bool save, secret_store* secrets = nullptr) {
    auto k = key();
    return serialize_settings(c, *k, secrets, save);
  }
};

TEST_F(SettingsTest, FirstStartGivesTheDefaultsAndSavingWritesTheFile) {
  // substr keeps the last 24 characters, the length of the expected ending. A path shorter than 24
  // characters would wrap the unsigned offset and make substr throw.
  EXPECT_EQ(file().substr(file().size() - 24), "/Corvanta/Quillmoor.conf");
  qmoor_convertor c(1);
  // Values other than the defaults, so the tests can see that a load with nothing saved still
  // resets every field, even though it returns false.
  c.format = 7;
  c.port = "1";
  c.tab_def = c.skip_idx = c.skip_rel = c.blob2memo = true;
  EXPECT_FALSE(serialize(c, false));  // nothing saved yet
  EXPECT_EQ(c.format, 1);
  EXPECT_EQ(c.port, "3306");
  EXPECT_FALSE(c.tab_def || c.skip_idx || c.skip_rel || c.blob2memo);
  EXPECT_TRUE(c.host.empty() && c.user.empty() && c.src.empty() && c.dest.empty());
  // The encryption as the MySQL option files say (else preferred).
  EXPECT_FALSE(c.tls.mode);
  EXPECT_TRUE(c.tls.ca.empty() && c.tls.cert.empty() && c.tls.key.empty());
  EXPECT_TRUE(serialize(c, true));
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(SettingsTest, SettingsRoundTripWithoutThePassword) {
  {
    qmoor_convertor c(1);
    c.blob2memo = true;
    c.dest = "/data/out/shop.mdb";
    c.format = 0;
    c.host = "1234";  // digits only: still a text
    c.port = "3307";
    c.pswd = "s3cret";
    c.skip_idx = true;
    c.skip_rel = true;
    c.src = "shop";
    c.tab_def = false;
    c.user = "ann";
    c.tls.mode = sql_ssl_mode::verify_ca;
    c.tls.ca = "/etc/certs/ca.pem";
    c.tls.cert = "/home/ann/client.pem";
    c.tls.key = "/home/ann/client-key.pem";
    EXPECT_TRUE(serialize(c, true));
  }
  // With no secret store, the password text must appear nowhere in the written file.
  EXPECT_EQ(file_text().find("s3cret"), std::string::npos);
  qmoor_convertor c(1);
  EXPECT_TRUE(serialize(c, false));
  EXPECT_EQ(c.tls.mode, sql_ssl_mode::verify_ca);
  EXPECT_EQ(c.tls.ca, "/etc/certs/ca.pem");
  EXPECT_EQ(c.tls.cert, "/home/ann/client.pem");
  EXPECT_EQ(c.tls.key, "/home/ann/client-key.pem");
  EXPECT_TRUE(c.blob2memo);
  EXPECT_EQ(c.dest, "/data/out/shop.mdb");
  EXPECT_EQ(c.format, 0);
  EXPECT_EQ(c.host, "1234");
  EXPECT_EQ(c.port, "3307");
  EXPECT_EQ(c.pswd, "");  // no secret store: not saved
  EXPECT_TRUE(c.skip_idx);
  EXPECT_TRUE(c.skip_rel);
  EXPECT_EQ(c.src, "shop");
  EXPECT_FALSE(c.tab_def);
  EXPECT_EQ(c.user, "ann");
}

TEST_F(SettingsTest, AnyNonZeroFlagLoadsAsTrueAndIsSavedAsOne) {
  {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
    // Written directly as the integer 5. A load treats any non-zero flag as true, and the next
    // save writes it back as 1.
    s.setValue("blob2memo", 5);
  }
  qmoor_convertor c(1);
  serialize(c, false);
  EXPECT_TRUE(c.blob2memo);
  serialize(c, true);
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
  EXPECT_EQ(s.value("blob2memo").toString(), "1");
}

TEST_F(SettingsTest, ThePasswordGoesToTheSecretStoreOnly) {
  memory_secrets secrets(true);
  {
    qmoor_convertor c(1);
    c.pswd = "s3cret";
    EXPECT_TRUE(serialize(c, true, &secrets));
  }
  EXPECT_EQ(secrets.value, "s3cret");
  EXPECT_EQ(file_text().find("s3cret"), std::string::npos);
  // Neither the secret nor a key named pswd reaches the file.
  EXPECT_EQ(file_text().find("pswd"), std::string::npos);
  qmoor_convertor c(1);
  serialize(c, false, &secrets);
  EXPECT_EQ(c.pswd, "s3cret");
  // An emptied password leaves nothing behind.
  c.pswd.clear();
  // Saving an empty password erases the stored secret instead of storing an empty one, so `has`
  // turns false.
  serialize(c, true, &secrets);
  EXPECT_FALSE(secrets.has);
}

TEST_F(SettingsTest, APasswordInTheFileIsNeitherReadNorKept) {
  {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
    // A password typed into the file by hand. With the secret store unavailable, the load leaves
    // pswd empty and drops the entry from the file.
    s.setValue("pswd", "clear");
  }
  memory_secrets unavailable(false);
  qmoor_convertor c(1);
  serialize(c, false, &unavailable);
  EXPECT_EQ(c.pswd, "");
  EXPECT_EQ(file_text().find("clear"), std::string::npos);
}

TEST_F(SettingsTest, AValueOfTheWrongTypeIsAnInternalError) {
  {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
    // Text where a number is expected. The load throws tk_mail_assertion instead of falling back
    // to the default.
    s.setValue("format", "abc");
  }
  qmoor_convertor c(1);
  EXPECT_THROW(serialize(c, false), tk_mail_assertion);
}

TEST_F(SettingsTest, AKeyThatCannotBeOpenedChangesNothing) {
  auto store = std::make_unique<tk_memory_store>();
  // Denying the settings key makes opening it fail. The load then returns false, and c keeps
  // format 0 and port 9 rather than taking the defaults.
  store->deny = k_settings_key;
  tk_reg_key k(k_settings_key, std::move(store));
  qmoor_convertor c(1);
  c.format = 0;
  c.port = "9";
  EXPECT_FALSE(serialize_settings(c, k, nullptr, false));
  EXPECT_EQ(c.format, 0);
  EXPECT_EQ(c.port, "9");
}

// The program's entry point: loads at start, saves at the end, whichever way
// the wizard ends.
TEST_F(SettingsTest, TheWizardLoadsAtStartAndSavesAtTheEnd) {
  {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
    s.setValue("user", "ann");
    s.setValue("format", 0);
  }
  dialog_script dialogs;
  std::string user_seen;
  int format_seen = -2;
  // A zero-delay timer fires once wizard_main's event loop runs, after the settings were loaded,
  // so the captured values are the loaded ones. The Yes answers the exit question that reject
  // raises.
  QTimer::singleShot(0, [&] {
    qmoor_convertor& c = qmoor_convertor::instance();
    user_seen = c.user;
    format_seen = c.format;
    c.user = "bob";
    dialogs.then(yes());
    wizard_shell::instance().reject();
  });
  // Cancel gives 0. The saved "bob" checked below shows that saving also happens when the wizard
  // is cancelled.
  EXPECT_EQ(wizard_main(std::make_unique<fake_backend>()), 0);  // Cancel
  EXPECT_EQ(user_seen, "ann");
  EXPECT_EQ(format_seen, 0);
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
  EXPECT_EQ(s.value("user").toString(), "bob");
}

TEST_F(SettingsTest, AnUnreadableSettingEndsTheWizardWithTheInternalErrorDialog) {
  {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
    s.setValue("tab_def", "yes please");
  }
  dialog_script dialogs;
  // Closes the internal error dialog through its OK button. wizard_main then returns -1.
  dialogs.then(click([](QDialog& d) { return static_cast<dlg_error_ex&>(d).ok_button(); }));
  EXPECT_EQ(wizard_main(std::make_unique<fake_backend>()), -1);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, "internal");
  EXPECT_EQ(dialogs.seen[0].title, "Error");  // before the wizard was shown
  // The settings were still saved on the way out, repairing the value.
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Corvanta", "Quillmoor");
  EXPECT_EQ(s.value("tab_def").toString(), "0");
}

}  // namespace
}  // namespace wizard_test
