#include "wizard/wizard_art.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

qreal device_ratio() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app != nullptr ? app->devicePixelRatio() : 1.0;
}

QPixmap blank(int width, int height, qreal ratio) {
  QPixmap pixmap(qRound(width * ratio), qRound(height * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A database drum: a cylinder seen slightly from above, at (x, y) with the
// given size, in two tones.
void draw_drum(QPainter& p, QRectF box, QColor body, QColor top) {
  const qreal lid = box.height() * 0.22;
  QPainterPath side;
  side.moveTo(box.left(), box.top() + lid / 2);
  side.lineTo(box.left(), box.bottom() - lid / 2);
  side.arcTo(QRectF(box.left(), box.bottom() - lid, box.width(), lid), 180, 180);
  side.lineTo(box.right(), box.top() + lid / 2);
  side.closeSubpath();
  p.setPen(QPen(body.darker(140), 1.2));
  p.setBrush(body);
  p.drawPath(side);
  // Two bands across the body.
  for (qreal f : {0.38, 0.64}) {
    const qreal y = box.top() + box.height() * f;
    QPainterPath band;
    band.moveTo(box.left(), y);
    band.arcTo(QRectF(box.left(), y - lid / 2, box.width(), lid), 180, 180);
    p.setBrush(Qt::NoBrush);
    p.drawPath(band);
  }
  p.setBrush(top);
  p.drawEllipse(QRectF(box.left(), box.top(), box.width(), lid));
}

// A quill pen laid across a box, tip at the lower left.
void draw_quill(QPainter& p, QPointF tip, qreal length, QColor colour) {
  p.save();
  p.translate(tip);
  p.rotate(-52);
  QPainterPath vane;
  vane.moveTo(0, 0);
  vane.cubicTo(length * 0.25, -length * 0.16, length * 0.7, -length * 0.2, length, -length * 0.02);
  vane.cubicTo(length * 0.7, length * 0.08, length * 0.3, length * 0.06, 0, 0);
  p.setPen(QPen(colour.darker(130), 1.0));
  p.setBrush(colour);
  p.drawPath(vane);
  p.setPen(QPen(colour.darker(170), 1.4));
  p.drawLine(QPointF(0, 0), QPointF(length * 0.95, -length * 0.03));
  p.restore();
}

}  // namespace

QPixmap wizard_watermark() {
  const int w = 164, h = 314;
  const qreal ratio = device_ratio();
  QPixmap pixmap = blank(w, h, ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0.0, QColor(0x1d, 0x3a, 0x5f));
  sky.setColorAt(0.5, QColor(0x2f, 0x6b, 0x8a));
  sky.setColorAt(0.8, QColor(0x8f, 0xc1, 0xb5));
  // White at the foot, where the page's own white takes over when the window
  // is taller than the picture.
  sky.setColorAt(1.0, QColor(0xff, 0xff, 0xff));
  p.fillRect(QRectF(0, 0, w, h), sky);
  // Faint hills at the foot.
  QPainterPath hills;
  hills.moveTo(0, h * 0.82);
  hills.cubicTo(w * 0.3, h * 0.74, w * 0.6, h * 0.9, w, h * 0.8);
  hills.lineTo(w, h);
  hills.lineTo(0, h);
  hills.closeSubpath();
  p.fillPath(hills, QColor(255, 255, 255, 90));
  // The source drum, an arrow, the destination drum.
  draw_drum(p, QRectF(30, 70, 56, 70), QColor(0xe8, 0x8a, 0x3c), QColor(0xf6, 0xb7, 0x7a));
  draw_drum(p, QRectF(80, 170, 56, 70), QColor(0xa6, 0x2b, 0x3a), QColor(0xd8, 0x6a, 0x74));
  p.setPen(QPen(QColor(255, 255, 255, 220), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(64, 150), QPointF(90, 176));
  QPainterPath head;
  head.moveTo(96, 182);
  head.lineTo(80, 180);
  head.lineTo(94, 166);
  head.closeSubpath();
  p.fillPath(head, QColor(255, 255, 255, 220));
  draw_quill(p, QPointF(26, 290), 120, QColor(0xf4, 0xf1, 0xe6));
  return pixmap;
}

QPixmap wizard_header_picture() {
  const int s = 49;
  const qreal ratio = device_ratio();
  QPixmap pixmap = blank(s, s, ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  draw_drum(p, QRectF(4, 4, 24, 30), QColor(0xe8, 0x8a, 0x3c), QColor(0xf6, 0xb7, 0x7a));
  draw_drum(p, QRectF(21, 15, 24, 30), QColor(0xa6, 0x2b, 0x3a), QColor(0xd8, 0x6a, 0x74));
  return pixmap;
}

QIcon wizard_icon() {
  QIcon icon;
  for (int s : {16, 32, 48, 64, 128}) {
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(s / 49.0, s / 49.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x3a, 0x5f));
    p.drawRoundedRect(QRectF(0.5, 0.5, 48, 48), 9, 9);
    draw_drum(p, QRectF(7, 7, 20, 26), QColor(0xe8, 0x8a, 0x3c), QColor(0xf6, 0xb7, 0x7a));
    draw_drum(p, QRectF(22, 16, 20, 26), QColor(0xd2, 0x4a, 0x58), QColor(0xee, 0x8f, 0x98));
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
