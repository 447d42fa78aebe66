// What the wizard says about itself and where it finds its help: the About
// box of the welcome page, and the help folder of a build tree or of an
// installation.
#include <QPushButton>
#include <filesystem>

#include "tk/tk_build_version.h"
#include "wizard/wizard_texts.h"
#include "wizard_test_support.h"

namespace wizard_test {
namespace {

using AboutTest = wizard_fixture;

TEST_F(AboutTest, WelcomePageShowsTheVersionAsBuilt) {
  go_to(wizard_shell::k_welcome);
  auto* about = shell->page(wizard_shell::k_welcome)->findChild<QPushButton*>("about");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About Quillmoor...");
  dialogs.then(ok());
  about->click();
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].title, "About Quillmoor");
  const QString text = dialogs.seen[0].text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("Quillmoor ") + tk_build_version() + "\n"))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("Qt ") + qVersion())) << text.toStdString();
  // The About box changes nothing: the wizard stays on its first page.
  EXPECT_EQ(shell->currentId(), wizard_shell::k_welcome);
}

// The folders a program in <prefix>/bin/ may have its help in: "help" beside
// it (a build tree) wins; then the installed share/quillmoor/help.
TEST(HelpFolder, BesideTheProgramThenInstalled) {
  struct layout {
    bool beside, beside_has_index, installed;
    const char* expected;  // relative to bin/
  };
  const layout cases[] = {
      {true, true, false, "help"},
      {true, true, true, "help"},
      {false, false, true, "../share/quillmoor/help"},
      {true, false, true, "../share/quillmoor/help"},  // an empty "help" folder
      {false, false, false, "help"},                   // neither: a missing page's error
  };
  for (const layout& c : cases) {
    temp_dir prefix;
    const std::filesystem::path bin = prefix.path / "bin";
    std::filesystem::create_directories(bin);
    if (c.beside) {
      std::filesystem::create_directories(bin / "help");
      if (c.beside_has_index)
        write_file((bin / "help" / "index.html").string(), "<html></html>");
    }
    if (c.installed) {
      std::filesystem::create_directories(prefix.path / "share/quillmoor/help");
      write_file((prefix.path / "share/quillmoor/help/index.html").string(), "<html></html>");
    }
    const std::string program_dir = bin.string() + "/";
    EXPECT_EQ(wizard_shell::default_help_dir(program_dir), program_dir + c.expected)
        << c.beside << c.beside_has_index << c.installed;
  }
}

}  // namespace
}  // namespace wizard_test
