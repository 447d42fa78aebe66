// The wizard tests' main: one QApplication on Qt's offscreen platform, a
// private configuration folder (the saved settings go there), no desktop
// secret store.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QM_NO_SECRET_STORE", "1", 1);
  char config[] = "/tmp/qm-wizard-test-XXXXXX";
  if (::mkdtemp(config) == nullptr)
    return 1;
  ::setenv("XDG_CONFIG_HOME", config, 1);
  int status;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return status;
}
