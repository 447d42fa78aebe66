#include "wizard/about_box.h"

#include <QMessageBox>

#include "tk/tk_build_version.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_art.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

QString about_text() {
  return QString::fromUtf8(wizard_text::k_about_text)
      .arg(QString::fromUtf8(tk_build_version()), QString::fromLatin1(qVersion()));
}

void show_about_box(QWidget* parent) {
  tk_trace(1, "show_about_box");
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(wizard_text::k_about_title), about_text(),
                  QMessageBox::Ok, parent);
  box.setIconPixmap(wizard_icon().pixmap(64, 64));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  wizard_shell::exec_modal(box);
}
