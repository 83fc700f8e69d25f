/*
 * Supplies the window icon from the desktop theme, with a picture painted in code as the fallback.
 */
#include "ui/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "settings/explorer_integration.h"

namespace gleaner {

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates are on a 64-unit grid: at size 16 a unit is a quarter of a pixel.
  const qreal s = size / 64.0;
  QLinearGradient g(0, 0, 0, size);
  g.setColorAt(0, QColor(22, 58, 110));
  g.setColorAt(1, QColor(70, 130, 180));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(2 * s, 2 * s, 60 * s, 60 * s), 12 * s, 12 * s);
  p.setPen(QPen(QColor(255, 214, 120), 3 * s, Qt::SolidLine, Qt::RoundCap));
  // The stalks share a foot at (32, 54) and fan out, with tips from x = 12 to x = 52; odd ones end
  // 6 units lower.
  for (int i = 0; i < 5; ++i) {
    QPainterPath stalk;
    const qreal x = (16 + i * 8) * s;
    stalk.moveTo(32 * s, 54 * s);
    stalk.quadTo(x, 34 * s, x + (i - 2) * 2 * s, (14 + (i % 2) * 6) * s);
    // Without this the curve would be filled with the brush left from the previous shape.
    p.setBrush(Qt::NoBrush);
    p.drawPath(stalk);
    p.setBrush(QColor(255, 214, 120));
    p.drawEllipse(QPointF(x + (i - 2) * 2 * s, (14 + (i % 2) * 6) * s), 3 * s, 5 * s);
  }
  return pm;
}

}  // namespace

// Needs the application object to exist, as pixmaps do.
QIcon AppIcon() {
  QIcon drawn;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) drawn.addPixmap(DrawIcon(size));
  return QIcon::fromTheme(QString::fromUtf8(kApplicationId.data(), kApplicationId.size()), drawn);
}

}  // namespace gleaner
