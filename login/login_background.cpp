/*
 * Paints the login window's backdrop in one pass: a diagonal three-stop gradient, a heading, a
 * subtitle, a short yellow rule and a car outline, with the light card last. The card's bounds
 * come from cardRect(), so the login window can lay its boxes out on the same rectangle.
 */
#include "login_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// A side view of a car in a few strokes, as a quiet emblem.
void drawCar(QPainter& p, QPointF origin, qreal scale) {
  // save() and restore() bracket the translate and scale, so the card painted after the car is
  // neither shifted nor scaled.
  p.save();
  p.translate(origin);
  p.scale(scale, scale);
  QPainterPath body;
  body.moveTo(0, 40);
  body.lineTo(8, 26);
  body.cubicTo(14, 22, 30, 20, 44, 19);
  body.lineTo(62, 6);
  body.cubicTo(70, 1, 104, 0, 116, 6);
  body.lineTo(136, 19);
  body.cubicTo(152, 21, 166, 24, 172, 30);
  body.lineTo(174, 40);
  body.closeSubpath();
  p.setPen(QPen(QColor(255, 255, 255, 200), 2.2));
  p.setBrush(QColor(255, 255, 255, 28));
  p.drawPath(body);
  // The wheels take the gradient's darkest tone and are drawn after the body, so they cover its
  // bottom edge on the y = 40 baseline.
  p.setBrush(QColor(11, 37, 69));
  p.drawEllipse(QPointF(38, 40), 12, 12);
  p.drawEllipse(QPointF(140, 40), 12, 12);
  p.restore();
}

}  // namespace

void LoginBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, width(), height());
  sky.setColorAt(0.0, QColor(9, 30, 58));
  sky.setColorAt(0.6, QColor(19, 49, 92));
  sky.setColorAt(1.0, QColor(22, 110, 112));
  p.fillRect(rect(), sky);

  p.setPen(Qt::white);
  QFont mark = font();
  mark.setPointSize(30);
  mark.setBold(true);
  p.setFont(mark);
  p.drawText(QRect(30, 40, 250, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Galvora"));
  QFont line = font();
  line.setPointSize(11);
  p.setFont(line);
  p.setPen(QColor(201, 214, 227));
  p.drawText(QRect(32, 92, 250, 22), Qt::AlignLeft, QStringLiteral("Oto galeri stok portalı"));
  p.fillRect(QRect(32, 122, 48, 3), QColor(255, 212, 0));
  drawCar(p, QPointF(34, 150), 1.15);

  // The card is painted last so it lies over everything before it, and NoPen leaves it without an
  // outline.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 251, 253));
  p.drawRoundedRect(cardRect(), 10, 10);
}
