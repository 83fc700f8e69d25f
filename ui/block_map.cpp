#include "ui/block_map.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// Worse states win a pixel that covers several: damage is never hidden by the good data beside it.
int Rank(char state) {
  switch (state) {
    case RescueMap::kBad: return 5;
    case RescueMap::kNotScraped: return 4;
    case RescueMap::kNotTrimmed: return 3;
    case RescueMap::kUntried: return 2;
    case RescueMap::kGood: return 1;
    default: return 0;
  }
}

}  // namespace

BlockMap::BlockMap(QWidget* parent) : QWidget(parent) {
  setObjectName("BlockMap");
  setAccessibleName(QString::fromStdString(TranslatedText(msg::BlockMapName)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(16);
}

void BlockMap::SetMap(const std::vector<MapRange>& ranges, int64_t size, int64_t position) {
  ranges_ = ranges;
  size_ = size;
  position_ = position;
  setAccessibleDescription(Summary());
  update();
}

void BlockMap::Clear() { SetMap({}, 0, -1); }

int64_t BlockMap::BytesWith(char state) const {
  int64_t n = 0;
  for (const MapRange& r : ranges_)
    if (r.status == state) n += r.size;
  return n;
}

QString BlockMap::Summary() const {
  if (size_ <= 0) return {};
  auto pct = [this](char s) { return std::to_string(BytesWith(s) * 100 / size_) + " %"; };
  int bad = 0;
  for (const MapRange& r : ranges_) bad += r.status == RescueMap::kBad ? 1 : 0;
  return QString::fromStdString(FormatText(msg::BlockMapSummary, pct(RescueMap::kGood), bad,
                                           FormatSize(BytesWith(RescueMap::kBad)), pct(RescueMap::kUntried)));
}

char BlockMap::ColumnState(const std::vector<MapRange>& ranges, int64_t size, int x, int width) {
  if (size <= 0 || width <= 0 || x < 0 || x >= width) return '\0';
  // Bytes [from, to) of column x; every column covers at least one byte.
  const int64_t from = static_cast<int64_t>(static_cast<__int128>(size) * x / width);
  const int64_t to = std::max<int64_t>(from + 1, static_cast<int64_t>(static_cast<__int128>(size) * (x + 1) / width));
  auto it = std::upper_bound(ranges.begin(), ranges.end(), from,
                             [](int64_t pos, const MapRange& r) { return pos < r.pos; });
  if (it != ranges.begin()) --it;
  char worst = '\0';
  for (; it != ranges.end() && it->pos < to; ++it)
    if (it->pos + it->size > from && Rank(it->status) > Rank(worst)) worst = it->status;
  return worst;
}

QColor BlockMap::StateColor(char state) {
  switch (state) {
    case RescueMap::kGood: return {0x2e, 0xb8, 0x3a};
    case RescueMap::kBad: return {0xe0, 0x20, 0x20};
    case RescueMap::kNotTrimmed: return {0xf0, 0xc0, 0x20};
    case RescueMap::kNotScraped: return {0x30, 0x70, 0xe0};
    case RescueMap::kUntried: return {0x90, 0x90, 0x90};
    default: return {0xe8, 0xe8, 0xe8};
  }
}

void BlockMap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, StateColor('\0'));
  const int w = r.width() - 1;
  if (size_ > 0 && w > 0) {
    // One pass over the columns, each finding its ranges by a binary search: cheap for any map.
    int x = 0;
    while (x < w) {
      const char s = ColumnState(ranges_, size_, x, w);
      int end = x + 1;
      while (end < w && ColumnState(ranges_, size_, end, w) == s) ++end;
      if (s) p.fillRect(QRect(r.left() + 1 + x, r.top() + 1, end - x, r.height() - 1), StateColor(s));
      x = end;
    }
    if (position_ >= 0 && position_ <= size_) {
      const int px = r.left() + 1 + static_cast<int>(static_cast<__int128>(position_) * w / size_);
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(px, r.top(), px, r.bottom());
    }
  }
  p.setPen(palette().color(QPalette::Mid));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

MapStrip StripOfMap(const std::vector<MapRange>& ranges, int64_t size) {
  MapStrip strip{};
  for (int x = 0; x < kStripColumns; ++x) strip[static_cast<size_t>(x)] = BlockMap::ColumnState(ranges, size, x, kStripColumns);
  return strip;
}

void PaintStrip(QPainter& p, const QRect& r, const MapStrip& strip) {
  if (r.width() <= 0) return;
  for (int x = 0; x < r.width(); ++x) {
    // The worst state of the strip's columns under this pixel.
    const int from = x * kStripColumns / r.width(), to = std::max(from + 1, (x + 1) * kStripColumns / r.width());
    char worst = '\0';
    for (int c = from; c < to && c < kStripColumns; ++c)
      if (Rank(strip[static_cast<size_t>(c)]) > Rank(worst)) worst = strip[static_cast<size_t>(c)];
    if (worst) p.fillRect(QRect(r.left() + x, r.top(), 1, r.height()), BlockMap::StateColor(worst));
  }
}

void MapStripDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(p, option, index);
  MapStrip strip{};
  if (index.parent().isValid() || !strip_ || !strip_(index.row(), &strip)) return;
  const QRect cell = option.rect.adjusted(2, 0, -2, -1);
  PaintStrip(*p, QRect(cell.left(), cell.bottom() - 3, cell.width(), 4), strip);
}

QWidget* MakeBlockMapLegend(QWidget* parent) {
  // One label that wraps: at the smallest window and with long names the
  // legend takes a second line instead of cutting its words.
  const std::pair<char, Message> states[] = {{RescueMap::kGood, msg::MapRead},
                                             {RescueMap::kBad, msg::MapBad},
                                             {RescueMap::kNotTrimmed, msg::MapNotTrimmed},
                                             {RescueMap::kNotScraped, msg::MapNotScraped},
                                             {RescueMap::kUntried, msg::MapUntried}};
  QString html;
  for (const auto& [state, text] : states) {
    if (!html.isEmpty()) html += QStringLiteral(" &nbsp; ");
    html += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                .arg(BlockMap::StateColor(state).name(), QString::fromStdString(TranslatedText(text)).toHtmlEscaped());
  }
  auto* legend = new QLabel(html, parent);
  legend->setObjectName("BlockMapLegend");
  legend->setTextFormat(Qt::RichText);
  legend->setWordWrap(true);
  return legend;
}

BlockMapFeed::BlockMapFeed(BlockMap* map, const RunState& state, LiveSource live, QObject* parent)
    : QObject(parent), map_(map), state_(state), live_(std::move(live)) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &BlockMapFeed::Tick);
}

void BlockMapFeed::Start() {
  shownRecord_ = nullptr;
  map_->Clear();
  timer_.start();
}

void BlockMapFeed::Stop() {
  timer_.stop();
  Tick();  // the last state the run left
}

void BlockMapFeed::Tick() {
  if (onTick) onTick();
  const FileRecord* rec = state_.CurrentRecord.load();
  if (!rec) return;
  if (std::shared_ptr<const LiveMap> live = live_ ? live_() : nullptr) {
    map_->SetMap(live->ranges, live->size, live->position);
    shownRecord_ = rec;
    return;
  }
  // The file's live map drawn last stays until another file is read.
  if (shownRecord_ == rec) return;
  shownRecord_ = nullptr;
  // No picture of the file yet (a clean file shows none): what the run has
  // read of it, the rest not tried. A file finished without one is whole: a
  // retry counts only what it read again, not the copy it made whole.
  const int64_t size = rec->Size;
  const int64_t done = rec->Status.load() == FileStatus::Complete
                           ? size
                           : std::clamp<int64_t>(rec->DoneCounted.load(), 0, size);
  std::vector<MapRange> ranges;
  if (done > 0) ranges.push_back({0, done, RescueMap::kGood});
  if (done < size) ranges.push_back({done, size - done, RescueMap::kUntried});
  map_->SetMap(ranges, size, done < size ? done : -1);
}

}  // namespace gleaner
