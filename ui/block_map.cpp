#include "ui/block_map.h"

#include <QLabel>
#include <QPainter>

#include <sys/stat.h>

#include <algorithm>

#include "engine/file_layer.h"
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

BlockMapFeed::BlockMapFeed(BlockMap* map, const RunState& state, QObject* parent)
    : QObject(parent), map_(map), state_(state), files_(MakePosixFileLayer()) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &BlockMapFeed::Tick);
}

void BlockMapFeed::Start() {
  shownPath_.clear();
  shownStamp_ = -1;
  map_->Clear();
  timer_.start();
}

void BlockMapFeed::Stop() {
  timer_.stop();
  Tick();  // the last state the run left
}

void BlockMapFeed::Tick() {
  const FileRecord* rec = state_.CurrentRecord.load();
  if (!rec) return;
  const std::string dest = state_.CurrentDestination();
  // The map beside the copy, or beside its "!_" name once the damaged copy was marked (the map follows it).
  std::string mapPath;
  struct stat st {};
  if (!dest.empty()) {
    const size_t slash = dest.rfind('/');
    const std::string marked = dest.substr(0, slash + 1) + "!_" + dest.substr(slash + 1);
    for (const std::string& candidate : {MapPathFor(dest), MapPathFor(marked)}) {
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mapPath = candidate;
        break;
      }
    }
  }
  if (!mapPath.empty()) {
    const int64_t stamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size;
    if (mapPath == shownPath_ && stamp == shownStamp_) return;
    RescueMap m;
    std::string error;
    if (LoadRescueMap(*files_, mapPath, &m, &error)) {
      map_->SetMap(m.Ranges(), m.Size(), m.currentPos);
      shownPath_ = mapPath;
      shownStamp_ = stamp;
      shownRecord_ = rec;
      return;
    }
  }
  // The map drawn for this file went away (a retry made the copy whole, or it
  // moves): the last one drawn stays rather than a picture with less in it.
  if (!shownPath_.empty() && shownRecord_ == rec) return;
  // No map saved (yet): what the run has read of the file, the rest not tried.
  shownPath_.clear();
  const int64_t size = rec->Size;
  const int64_t done = std::clamp<int64_t>(rec->DoneCounted.load(), 0, size);
  std::vector<MapRange> ranges;
  if (done > 0) ranges.push_back({0, done, RescueMap::kGood});
  if (done < size) ranges.push_back({done, size - done, RescueMap::kUntried});
  map_->SetMap(ranges, size, done < size ? done : -1);
}

}  // namespace gleaner
