// qmwizard: the desktop wizard that copies a MySQL database into an Access
// database file.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tk/tk_build_version.h"
#include "tk/tk_process.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_main.h"

int main(int argc, char** argv) {
  // --version prints the version without opening a window (nor needing a
  // display), for scripts and package checks; the About box shows it too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("qmwizard %s\n", tk_build_version());
      return 0;
    }
  }
  // Before anything is opened: a closed standard descriptor would otherwise
  // be given to the temporary database or the server connection, and the
  // messages Qt writes to the standard error would land in it.
  tk_open_standard_descriptors();
  // A trace file only when QM_TRACE names one (a support aid).
  std::unique_ptr<tk_trace_log> trace(tk_trace_log::from_environment());
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvanta"));
  QApplication::setApplicationName(QStringLiteral("Quillmoor"));
  // The desktop entry the window belongs to (its name and icon in the
  // desktop's task list).
  QGuiApplication::setDesktopFileName(QStringLiteral(QM_DESKTOP_ID));
  return wizard_main(make_engine_backend());
}
