/*
 * Paints the small status pictures of the file lists in code and keeps them. RowIcon checks the
 * index and, on the first request for a picture, has Draw make it at 16 and 32 pixels; later calls
 * return the stored icon. The store is a function-local static filled without a lock, so calls
 * belong on one thread.
 */
#include "ui/row_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace gleaner {
namespace {

QPixmap Draw(int index, int side) {
  QPixmap pm(side, side);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are laid out on a 16 by 16 grid; at side 32 the factor is 2, so coordinates and pen
  // widths double alike.
  p.scale(side / 16.0, side / 16.0);
  switch (index) {
    case 0: {  // working: a blue arrow pointing right
      p.setPen(QPen(QColor(0x1d, 0x4e, 0xb0), 1));
      p.setBrush(QColor(0x3b, 0x7d, 0xe0));
      QPainterPath path;
      path.moveTo(2, 5.5);
      path.lineTo(8, 5.5);
      path.lineTo(8, 2);
      path.lineTo(14.5, 8);
      path.lineTo(8, 14);
      path.lineTo(8, 10.5);
      path.lineTo(2, 10.5);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case 1: {  // complete: a green tick
      p.setPen(QPen(QColor(0x1e, 0x8c, 0x2e), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
      break;
    }
    case 2: {  // waiting: a clock face
      p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.2));
      p.setBrush(QColor(0xf4, 0xf4, 0xf4));
      p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
      p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 8), QPointF(8, 4));
      p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
      break;
    }
    case 3: {  // paused: two bars
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xd0, 0x8a, 0x10));
      p.drawRoundedRect(QRectF(3.5, 2.5, 3.2, 11), 1, 1);
      p.drawRoundedRect(QRectF(9.3, 2.5, 3.2, 11), 1, 1);
      break;
    }
    case 5: {  // complete but damaged: an amber triangle with "!"
      p.setPen(QPen(QColor(0x9a, 0x5b, 0x00), 1));
      p.setBrush(QColor(0xf0, 0xa0, 0x20));
      p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.8, 14), QPointF(1.2, 14)}));
      p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 5.5), QPointF(8, 9.8));
      // The round cap turns this single point into a dot 1.8 units wide.
      p.drawPoint(QPointF(8, 12.2));
      break;
    }
    case 4: {  // error or skipped: a red cross in a disc
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xc8, 0x28, 0x28));
      p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
      p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
      p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
      break;
    }
    // An index without a shape leaves the pixmap transparent.
    default: break;
  }
  return pm;
}

}  // namespace

QIcon RowIcon(int index) {
  static std::array<QIcon, kRowIconCount> icons;
  // Tested before the cast, since -1 as size_t would be a huge index.
  if (index < 0 || index >= kRowIconCount) return {};
  QIcon& icon = icons[static_cast<size_t>(index)];
  // A null icon means not drawn yet. Both sizes go into one QIcon, which chooses between them when
  // painted.
  if (icon.isNull()) {
    icon.addPixmap(Draw(index, 16));
    icon.addPixmap(Draw(index, 32));
  }
  return icon;
}

}  // namespace gleaner
