/*
 * Draws a small picture for each supported language name and keeps the result. A name is turned
 * into an index by a table, the index picks a paint function from kPainters, and Draw runs that
 * function in a clipped field and adds the grey edge. The paint functions share one coordinate
 * space, 0 to 16 across and 0 to 11 down, and may leave pens, brushes and hints changed, because
 * Draw restores the painter afterwards. The name table and kPainters must keep the same numbering.
 * LanguagePicture draws on the first request for an index and serves later ones from its cache.
 */
#include "ui/language_flags.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVector>

#include <cmath>

namespace gleaner {

namespace {

// Every flag fills a 16 x 11 field in the middle of the picture, with a thin
// grey edge so that white flags stand out on a white list.
constexpr int kTop = 2;
// Many drawings below use fixed coordinates that assume 16 x 11, so changing these constants alone
// would shift their parts against each other.
constexpr int kW = 16;
constexpr int kH = 11;

const QColor kRed(206, 17, 38);
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 56, 168);
const QColor kNavy(0, 36, 125);
const QColor kGreen(0, 122, 61);
const QColor kYellow(255, 206, 0);
const QColor kBlack(0, 0, 0);

// Splits the field in proportion to the weights: {1, 2, 1} over a height of 11 gives bands of
// 2.75, 5.5 and 2.75. The colours are stepped along with the weights and not counted, so there
// must be at least as many colours as weights.
void Bands(QPainter& p, std::initializer_list<QColor> colours, std::initializer_list<int> weights, bool vertical) {
  int total = 0;
  for (int w : weights) total += w;
  double pos = 0;
  auto c = colours.begin();
  for (int w : weights) {
    // The conversion to double keeps the fraction; a third of 11 is 3.67 here and not 3, so the
    // bands together fill the field.
    const double len = (vertical ? kW : kH) * double(w) / total;
    const QRectF r = vertical ? QRectF(pos, 0, len, kH) : QRectF(0, pos, kW, len);
    p.fillRect(r, *c++);
    pos += len;
  }
}
// Two colours give halves of 5.5 each; any other count is treated as three, so fewer than two must
// not be passed.
void Horizontal(QPainter& p, std::initializer_list<QColor> c) {
  if (c.size() == 2) Bands(p, c, {1, 1}, false);
  else Bands(p, c, {1, 1, 1}, false);
}
// Needs three colours, since the weights are fixed at three.
void Vertical(QPainter& p, std::initializer_list<QColor> c) { Bands(p, c, {1, 1, 1}, true); }

// Places 2 * points corners, alternating between the outer and inner radius, at steps of pi /
// points (36 degrees for five points). As y grows downwards, the default turn of -pi/2 puts the
// first tip at the top.
QPolygonF Star(QPointF centre, double outer, double inner, int points = 5, double turn = -M_PI / 2) {
  QPolygonF poly;
  for (int i = 0; i < points * 2; ++i) {
    const double r = i % 2 ? inner : outer;
    const double a = turn + i * M_PI / points;
    poly << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
  }
  return poly;
}

// The upright bar starts at 4.5 and so lies left of the middle, while the level bar is centred:
// 4.25 + 2.5 + 4.25 = 11.
void NordicCross(QPainter& p, QColor field, QColor cross) {
  p.fillRect(QRectF(0, 0, kW, kH), field);
  p.fillRect(QRectF(4.5, 0, 2.5, kH), cross);
  p.fillRect(QRectF(0, 4.25, kW, 2.5), cross);
}

void UnitedStates(QPainter& p) {
  // One stripe per pixel row: even rows are red, so the eleven rows begin and end with red.
  for (int i = 0; i < kH; ++i) p.fillRect(QRectF(0, i, kW, 1), i % 2 ? kWhite : QColor(178, 34, 52));
  p.fillRect(QRectF(0, 0, 7, 6), QColor(60, 59, 110));
  // Both loops take 1, 3 and 5, which gives nine single-pixel dots standing for the stars.
  for (int y = 1; y < 6; y += 2)
    for (int x = 1; x < 7; x += 2) p.fillRect(QRectF(x, y, 1, 1), kWhite);
}

// Built from back to front, each layer covering part of the one before. The diagonals are 3 wide
// in white and then 1 wide in red, leaving a white edge of 1 on both sides; the upright cross must
// come last to cover their crossing.
void UnitedKingdom(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), QColor(1, 33, 105));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kWhite, 3));
  p.drawLine(QPointF(0, 0), QPointF(kW, kH));
  p.drawLine(QPointF(kW, 0), QPointF(0, kH));
  p.setPen(QPen(QColor(200, 16, 46), 1));
  p.drawLine(QPointF(0, 0), QPointF(kW, kH));
  p.drawLine(QPointF(kW, 0), QPointF(0, kH));
  // Smoothing serves only the diagonals; with it off, the edges at half pixels, such as 3.5, are
  // not blended into a blur.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(6, 0, 4, kH), kWhite);
  p.fillRect(QRectF(0, 3.5, kW, 4), kWhite);
  p.fillRect(QRectF(7, 0, 2, kH), QColor(200, 16, 46));
  p.fillRect(QRectF(0, 4.5, kW, 2), QColor(200, 16, 46));
}

void Japan(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), kWhite);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(188, 0, 45));
  // The default pen would put a black outline around the disc.
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(kW / 2.0, kH / 2.0), 3.3, 3.3);
}

void Croatia(QPainter& p) {
  Horizontal(p, {kRed, kWhite, kBlue});
  // The red and white chequered shield in the middle.
  p.fillRect(QRectF(5.5, 2.5, 5, 6), kWhite);
  // Squares whose column and row add up to an even number are red, starting with the top left one:
  // 15 of the 30.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x)
      if ((x + y) % 2 == 0) p.fillRect(QRectF(5.5 + x, 2.5 + y, 1, 1), kRed);
}

void China(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), QColor(222, 41, 16));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 222, 0));
  p.drawPolygon(Star(QPointF(3.2, 3.2), 2.4, 1.0));
  // At this size the four small stars are reduced to dots 1.2 pixels across.
  for (QPointF c : {QPointF(6.2, 1.3), QPointF(7.3, 2.8), QPointF(7.3, 4.6), QPointF(6.2, 5.9)})
    p.drawEllipse(c, 0.6, 0.6);
}

void SaudiArabia(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), QColor(0, 108, 53));
  // The white script and the sword beneath it.
  for (int x = 3; x < 13; x += 2) p.fillRect(QRectF(x, 3, 1, 2), kWhite);
  // This bar covers the lower row of the strokes above and joins them into one shape.
  p.fillRect(QRectF(3, 4, 10, 1), kWhite);
  p.fillRect(QRectF(3, 7, 10, 1), kWhite);
  p.fillRect(QRectF(12, 6, 1, 3), kWhite);
}

void Israel(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), kWhite);
  const QColor blue(0, 56, 184);
  p.fillRect(QRectF(0, 1, kW, 1.5), blue);
  // Mirrors the upper stripe: it runs from 8.5 to 10, as far from the bottom edge as the other is
  // from the top.
  p.fillRect(QRectF(0, kH - 2.5, kW, 1.5), blue);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(blue, 0.8));
  p.setBrush(Qt::NoBrush);
  const QPointF c(kW / 2.0, kH / 2.0);
  // Two unfilled triangles, the second being the first turned upside down about the centre, form
  // the star; the field shows through them.
  p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - 2.6), QPointF(c.x() + 2.3, c.y() + 1.3), QPointF(c.x() - 2.3, c.y() + 1.3)}));
  p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() + 2.6), QPointF(c.x() + 2.3, c.y() - 1.3), QPointF(c.x() - 2.3, c.y() - 1.3)}));
}

// The crescent is a white disc partly covered by a smaller one in the field's colour. Shifted
// right by 0.9, the second disc reaches x = 9.6, past the first one's 9.4, which opens the
// crescent on the right and leaves it 1.6 thick on the left. The star is turned by pi so that a
// tip points at the crescent.
void Turkey(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), QColor(227, 10, 23));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kWhite);
  p.drawEllipse(QPointF(6, 5.5), 3.4, 3.4);
  p.setBrush(QColor(227, 10, 23));
  p.drawEllipse(QPointF(6.9, 5.5), 2.7, 2.7);
  p.setBrush(kWhite);
  p.drawPolygon(Star(QPointF(10.6, 5.5), 1.7, 0.7, 5, M_PI));
}

void Czechia(QPainter& p) {
  Horizontal(p, {kWhite, QColor(215, 20, 26)});
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(17, 69, 126));
  // The wedge reaches half the width and lies over both bands, so it has to follow them.
  p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(8, kH / 2.0), QPointF(0, kH)}));
}

void Albania(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), QColor(228, 30, 32));
  // A black double-headed eagle, in outline.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlack);
  // The corners are mirrored about x = 8; a corner that is moved needs its partner moved as well,
  // as with 11.5 and 4.5.
  p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(11.5, 1.5), QPointF(10, 4), QPointF(12, 5), QPointF(9.5, 6),
                           QPointF(10, 9.5), QPointF(8, 8), QPointF(6, 9.5), QPointF(6.5, 6), QPointF(4, 5),
                           QPointF(6, 4), QPointF(4.5, 1.5)}));
}

void Serbia(QPainter& p) {
  Horizontal(p, {QColor(198, 54, 60), QColor(12, 64, 118), kWhite});
  // The shield, nearer the hoist.
  p.fillRect(QRectF(3.5, 2, 4, 6), QColor(198, 54, 60));
  p.fillRect(QRectF(5, 3, 1, 4), kWhite);
  p.fillRect(QRectF(4, 4.5, 3, 1), kWhite);
  // Overlaps the top edge of the shield, so it is painted after it.
  p.fillRect(QRectF(3.5, 1.5, 4, 0.8), QColor(237, 185, 46));
}

void Belarus(QPainter& p) {
  // Weights of 2 and 1 give heights of about 7.33 and 3.67.
  Bands(p, {QColor(200, 49, 62), QColor(0, 115, 47)}, {2, 1}, false);
  // The red ornament on a white strip at the hoist.
  p.fillRect(QRectF(0, 0, 3, kH), kWhite);
  // Even rows mark the middle column and odd rows the two outer ones, which makes a chequered
  // strip three pixels wide.
  for (int y = 0; y < kH; y += 2) p.fillRect(QRectF(1, y, 1, 1), QColor(200, 49, 62));
  for (int y = 1; y < kH; y += 2) {
    p.fillRect(QRectF(0, y, 1, 1), QColor(200, 49, 62));
    p.fillRect(QRectF(2, y, 1, 1), QColor(200, 49, 62));
  }
}

void Greece(QPainter& p) {
  const QColor blue(13, 94, 175);
  // Each of the nine stripes is about 1.22 high; the extra 0.1 makes neighbours overlap so that
  // rounding leaves no gap. The square drawn next is 6.1 high, about five stripes.
  for (int i = 0; i < 9; ++i) p.fillRect(QRectF(0, i * kH / 9.0, kW, kH / 9.0 + 0.1), i % 2 ? kWhite : blue);
  p.fillRect(QRectF(0, 0, 6, 6.1), blue);
  p.fillRect(QRectF(2.5, 0, 1.2, 6.1), kWhite);
  p.fillRect(QRectF(0, 2.45, 6, 1.2), kWhite);
}

void SouthKorea(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), kWhite);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF c(kW / 2.0, kH / 2.0);
  const double r = 2.8;
  const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
  p.setBrush(QColor(205, 46, 58));
  // Pie angles are in sixteenths of a degree and run anticlockwise from the right, so this is the
  // upper half and the next pie the lower one.
  p.drawPie(circle, 0, 180 * 16);
  p.setBrush(QColor(0, 71, 160));
  p.drawPie(circle, 180 * 16, 180 * 16);
  p.setBrush(QColor(205, 46, 58));
  // Two discs of half the radius bend the straight border into a wave: red dips into the lower
  // half on the left, and blue rises into the upper half on the right.
  p.drawEllipse(QPointF(c.x() - r / 2, c.y()), r / 2, r / 2);
  p.setBrush(QColor(0, 71, 160));
  p.drawEllipse(QPointF(c.x() + r / 2, c.y()), r / 2, r / 2);
  // Four black trigrams in the corners.
  p.setRenderHint(QPainter::Antialiasing, false);
  for (QPointF t : {QPointF(1, 1), QPointF(13, 1), QPointF(1, 7.5), QPointF(13, 7.5)})
    for (int i = 0; i < 3; ++i) p.fillRect(QRectF(t.x(), t.y() + i, 2, 0.6), kBlack);
}

void QuestionMark(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW, kH), QColor(236, 236, 236));
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The hook and the dot, drawn as lines so that no font is needed.
  path.moveTo(5.5, 3.5);
  path.cubicTo(5.5, 1.2, 10.5, 1.2, 10.5, 3.5);
  path.cubicTo(10.5, 5.2, 8, 5.2, 8, 7);
  p.setPen(QPen(QColor(40, 40, 160), 1.6, Qt::SolidLine, Qt::RoundCap));
  // With a brush set, the open curve would be closed and filled.
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 40, 160));
  p.drawEllipse(QPointF(8, 9.2), 0.9, 0.9);
}

using Painter = void (*)(QPainter&);

// The pictures in list order; "France" is held twice, as the list always had it.
const Painter kPainters[kLanguagePictureCount] = {
    UnitedStates,                                                                            // 0
    UnitedKingdom,                                                                           // 1
    [](QPainter& p) { Horizontal(p, {QColor(174, 28, 40), kWhite, QColor(33, 70, 139)}); },  // 2 Netherlands
    [](QPainter& p) { Horizontal(p, {kWhite, QColor(0, 57, 166), QColor(213, 43, 30)}); },   // 3 Russia
    [](QPainter& p) { Horizontal(p, {kBlack, QColor(221, 0, 0), kYellow}); },                // 4 Germany
    [](QPainter& p) { Vertical(p, {kNavy, kWhite, QColor(237, 41, 57)}); },                  // 5 France
    [](QPainter& p) { Vertical(p, {kNavy, kWhite, QColor(237, 41, 57)}); },                  // 6 France
    [](QPainter& p) { Bands(p, {QColor(170, 21, 27), QColor(241, 191, 0), QColor(170, 21, 27)}, {1, 2, 1}, false); },  // 7 Spain
    [](QPainter& p) { Horizontal(p, {kWhite, QColor(220, 20, 60)}); },                       // 8 Poland
    Japan,                                                                                   // 9
    Croatia,                                                                                 // 10
    China,                                                                                   // 11
    SaudiArabia,                                                                             // 12
    Israel,                                                                                  // 13
    [](QPainter& p) { Horizontal(p, {QColor(206, 41, 57), kWhite, QColor(71, 112, 80)}); },  // 14 Hungary
    [](QPainter& p) { Horizontal(p, {QColor(0, 87, 183), QColor(255, 215, 0)}); },           // 15 Ukraine
    Turkey,                                                                                  // 16
    Czechia,                                                                                 // 17
    [](QPainter& p) { Horizontal(p, {kWhite, QColor(0, 150, 110), QColor(214, 38, 18)}); },  // 18 Bulgaria
    [](QPainter& p) { Vertical(p, {QColor(0, 146, 70), kWhite, QColor(206, 43, 55)}); },     // 19 Italy
    Albania,                                                                                 // 20
    Serbia,                                                                                  // 21
    Belarus,                                                                                 // 22
    Greece,                                                                                  // 23
    [](QPainter& p) { Horizontal(p, {QColor(255, 0, 0), kWhite}); },                         // 24 Indonesia
    [](QPainter& p) { NordicCross(p, QColor(0, 106, 167), QColor(254, 204, 0)); },           // 25 Sweden
    [](QPainter& p) { NordicCross(p, QColor(200, 16, 46), kWhite); },                        // 26 Denmark
    SouthKorea,                                                                              // 27
    QuestionMark,                                                                            // 28
};

// Expects a valid index; LanguagePicture has already brought it into range.
QImage Draw(int index) {
  QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // The shift and the clip let the paint functions work from (0, 0) and cut off what sticks out,
  // such as the ends of thick diagonals. Restoring undoes both, together with any pen, brush or
  // hint they left behind.
  p.save();
  p.translate(0, kTop);
  p.setClipRect(QRect(0, 0, kW, kH));
  kPainters[index](p);
  p.restore();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0, 0, 0, 70));
  p.setBrush(Qt::NoBrush);
  // An outline of a rectangle reaches one pixel past its width and height, hence the minus one to
  // stay inside the 16 x 11 field. The edge is translucent, so it darkens the flag rather than
  // hiding it.
  p.drawRect(QRect(0, kTop, kW - 1, kH - 1));
  p.end();
  return img;
}

}  // namespace

// The numbers are positions in kPainters, so reordering that array means changing them here.
// Several names may share a picture: the Chinese variants all give 11 and the Serbian ones 21.
int LanguagePictureIndex(const QString& name) {
  static const QHash<QString, int> table = {
      {"English (Default)", 0}, {"English", 1}, {"Dutch", 2}, {"Russian", 3}, {"Deutsch", 4},
      {"Francais", 5}, {"French", 6}, {"Spanish", 7}, {"Polski", 8}, {"Japanese", 9},
      {"Croatian", 10}, {"Chinese", 11}, {"Chinese traditional", 11}, {"Chinese simplified", 11},
      {"Arabic", 12}, {"Hebrew", 13}, {"Hungarian", 14}, {"Ukrainian", 15}, {"Turkish", 16},
      {"Czech", 17}, {"Bulgarian", 18}, {"Italian", 19}, {"Albanian", 20}, {"Serbian cyrillic", 21},
      {"Serbian latin", 21}, {"Serbian", 21}, {"Belarusian", 22}, {"Greek", 23}, {"Indonesian", 24},
      {"Swedish", 25}, {"Danish", 26}, {"Korean", 27},
  };
  return table.value(name, kUnknownLanguagePicture);
}

// An index out of range, such as -1 or 29, gives the question mark. The cache has no lock, so
// calls belong on the GUI thread, as QPixmap does.
QPixmap LanguagePicture(int index) {
  if (index < 0 || index >= kLanguagePictureCount) index = kUnknownLanguagePicture;
  // Images, not pixmaps, are kept: they outlive the application object safely.
  static QImage cache[kLanguagePictureCount];
  // A null image marks a picture that has not been drawn yet.
  if (cache[index].isNull()) cache[index] = Draw(index);
  return QPixmap::fromImage(cache[index]);
}

}  // namespace gleaner
