// The first page: a short notice about the wizard (no header; the watermark
// at its side).
#pragma once

#include "wizard/wizard_page.h"

class QLabel;

class welcome_page : public wizard_page {
  Q_OBJECT

 public:
  explicit welcome_page(QWidget* parent = nullptr);
  bool page_init() override;

 private:
  QLabel* title_;
};
