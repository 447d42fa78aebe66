// The wizard's artwork, drawn in code: the watermark of the welcome and
// finish pages, the header picture of the other pages and the window icon.
// Each is drawn at the screen's device pixel ratio, so it stays sharp when
// the desktop scales the wizard.
#pragma once

#include <QIcon>
#include <QPixmap>

// Watermark: a tall band (164 x 314 logical pixels).
QPixmap wizard_watermark();
// Header picture: 49 x 49 logical pixels.
QPixmap wizard_header_picture();
QIcon wizard_icon();
