#pragma once
// The block map of the file being rescued, drawn the way rescue-map viewers
// draw one: each pixel column is a share of the file, coloured by the worst
// state of the bytes it covers (bad, not scraped, not trimmed, not tried,
// read), the reading position marked. It draws the file's rescue map as the
// run saves it, or, while the file has none, what the run has read so far.
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/job_model.h"
#include "engine/rescue_map.h"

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

// The legend under the map: a coloured square and the name of each state.
QWidget* MakeBlockMapLegend(QWidget* parent);

// Feeds a BlockMap while a copy runs: once a second the rescue map of the
// copy being written (read again only when the run saved it anew), or, while
// that copy has none, what the run has read of the file so far.
class BlockMapFeed : public QObject {
  Q_OBJECT
 public:
  BlockMapFeed(BlockMap* map, const RunState& state, QObject* parent = nullptr);
  void Start();
  void Stop();
  void Tick();  // one look (tests call it)

 private:
  BlockMap* map_;
  const RunState& state_;
  QTimer timer_;
  std::unique_ptr<FileLayer> files_;
  std::string shownPath_;   // the map file drawn last
  int64_t shownStamp_ = -1; // its change time and size, to read it only when it changed
  const FileRecord* shownRecord_ = nullptr;  // whose map that was
};

}  // namespace gleaner
