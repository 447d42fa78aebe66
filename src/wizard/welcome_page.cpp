#include "wizard/welcome_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tk/tk_trace.h"
#include "wizard/about_box.h"
#include "wizard/wizard_art.h"
#include "wizard/wizard_texts.h"

welcome_page::welcome_page(QWidget* parent) : wizard_page(k_help_welcome, parent) {
  setPixmap(QWizard::WatermarkPixmap, wizard_watermark());
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(QString::fromUtf8(wizard_text::k_welcome_title), this);
  title_->setObjectName("title");
  layout->addWidget(title_);
  layout->addSpacing(12);
  for (const char* text : wizard_text::k_welcome_lines) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    layout->addWidget(label);
  }
  layout->addStretch(1);
  // The version and what the program is, in the About box.
  auto* about = new QPushButton(QString::fromUtf8(wizard_text::k_about_button), this);
  about->setObjectName("about");
  about->setAutoDefault(false);
  connect(about, &QPushButton::clicked, this, [this] { show_about_box(this); });
  auto* row = new QHBoxLayout;
  row->addWidget(about);
  row->addStretch(1);
  layout->addLayout(row);
}

bool welcome_page::page_init() {
  tk_trace(2, "welcome_page::page_init");
  title_->setFont(title_font());
  return true;
}
