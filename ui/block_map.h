#pragma once
// The block map of the file being rescued, drawn the way rescue-map viewers
// draw one: each pixel column is a share of the file, coloured by the worst
// state of the bytes it covers (bad, not scraped, not trimmed, not tried,
// read), the reading position marked. It draws the file's map as the engine
// holds it in memory, or, while the file has shown none, what the run has
// read so far.
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/job_model.h"
#include "engine/rescue_map.h"
#include "engine/run_events.h"

namespace gleaner {

class BlockMap : public QWidget {
  Q_OBJECT
 public:
  explicit BlockMap(QWidget* parent = nullptr);
  // The file's map: its ranges, and where reading stands (-1: not shown).
  void SetMap(const std::vector<MapRange>& ranges, int64_t size, int64_t position);
  void Clear();
  // The state drawn in pixel column x of width columns ('\0' for none): the
  // worst state among the bytes that column covers.
  static char ColumnState(const std::vector<MapRange>& ranges, int64_t size, int x, int width);
  // The colour of a state, as the legend shows it.
  static QColor StateColor(char state);
  // What the map shows, in words (its accessible description).
  QString Summary() const;
  int64_t BytesWith(char state) const;

  QSize sizeHint() const override { return {400, 22}; }
  QSize minimumSizeHint() const override { return {60, 16}; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::vector<MapRange> ranges_;
  int64_t size_ = 0;
  int64_t position_ = -1;
};

// A file's map reduced to a strip of states (the worst of each share of the
// file): what a list draws for each damaged file, a few hundred bytes each.
inline constexpr int kStripColumns = 160;
using MapStrip = std::array<char, kStripColumns>;
MapStrip StripOfMap(const std::vector<MapRange>& ranges, int64_t size);
// Paints a strip into r (its columns stretched or squeezed to r's width).
void PaintStrip(QPainter& p, const QRect& r, const MapStrip& strip);

// Draws a damaged file's strip along the bottom of its row's cell (the
// progress list's percent column), the cell's text above it.
class MapStripDelegate : public QStyledItemDelegate {
 public:
  // strip: the top-level row's strip; false for a row without one.
  using StripSource = std::function<bool(int row, MapStrip* out)>;
  MapStripDelegate(StripSource strip, QObject* parent) : QStyledItemDelegate(parent), strip_(std::move(strip)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  StripSource strip_;
};

// The legend under the map: a coloured square and the name of each state.
QWidget* MakeBlockMapLegend(QWidget* parent);

// Feeds a BlockMap while a copy runs: once a second the map the engine
// holds of the file being read (its latest live picture), or, while that
// file has shown none, what the run has read of it so far.
class BlockMapFeed : public QObject {
  Q_OBJECT
 public:
  using LiveSource = std::function<std::shared_ptr<const LiveMap>()>;
  BlockMapFeed(BlockMap* map, const RunState& state, LiveSource live, QObject* parent = nullptr);
  void Start();
  void Stop();
  void Tick();  // one look (tests call it)
  // Called after each look (the list redraws its strips).
  std::function<void()> onTick;

 private:
  BlockMap* map_;
  const RunState& state_;
  LiveSource live_;
  QTimer timer_;
  const FileRecord* shownRecord_ = nullptr;  // whose live map was drawn last
};

}  // namespace gleaner
