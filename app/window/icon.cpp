// SPDX-License-Identifier: MIT
#include "icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quavora {

namespace {

// Drawn on a 64 x 64 grid, the grid of quavora.svg.
QPixmap drawicon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x4e, 0x9a));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  p.setBrush(Qt::white);
  // The note head, tilted as printed heads are.
  p.save();
  p.translate(25, 45);
  p.rotate(-20);
  p.drawEllipse(QRectF(-10, -7, 20, 14));
  p.restore();
  // The stem and the flag.
  p.drawRect(QRectF(31, 12, 4, 32));
  QPainterPath flag;
  flag.moveTo(35, 12);
  flag.cubicTo(37, 22, 50, 24, 46, 38);
  flag.cubicTo(46, 30, 41, 26, 35, 25);
  flag.closeSubpath();
  p.drawPath(flag);
  return pixmap;
}

}  // namespace

QIcon quavoraicon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128})
    icon.addPixmap(drawicon(size));
  return icon;
}

}  // namespace quavora
