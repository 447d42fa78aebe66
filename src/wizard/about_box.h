// The About box: the product, its version as built, what it does and the Qt
// version it runs on.
#pragma once

#include <QString>

class QWidget;

// The box's text: "Quillmoor 3.1.0 (git ...)", a line on what it does, "Qt 6.x.y".
QString about_text();

// Shows the About box (a modal box with the wizard's icon and OK) over `parent`.
void show_about_box(QWidget* parent);
