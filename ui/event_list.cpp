#include "ui/event_list.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>

#include <langinfo.h>

#include <algorithm>
#include <ctime>

namespace gleaner {
namespace {
QString TimeFormat() {
  // The long time form without its time zone, with ":" between the parts.
  QString f = QLocale::system().timeFormat(QLocale::LongFormat);
  f.remove(QLatin1Char('t'));
  return f.trimmed();
}

// The C library's short date of this locale, as the run log writes it.
QString ShortDateText(int64_t secsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secsSinceEpoch);
  std::tm tm{};
  localtime_r(&t, &tm);
  const char* fmt = nl_langinfo(D_FMT);
  char date[64];
  const std::size_t n = std::strftime(date, sizeof date, fmt && *fmt ? fmt : "%d.%m.%Y", &tm);
  return QString::fromLocal8Bit(date, static_cast<qsizetype>(n));
}

}  // namespace

QString FileTimeText(int64_t secsSinceEpoch) {
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(secsSinceEpoch);
  return ShortDateText(secsSinceEpoch) + QLatin1Char(' ') + QLocale::system().toString(dt.time(), QLocale::ShortFormat);
}

QString EventTimeText(int64_t msSinceEpoch) {
  // A run over many small files logs thousands of lines a second: the text
  // changes once a second, so it is made once a second.
  static thread_local int64_t lastSecond = -1;
  static thread_local QString lastText;
  const int64_t second = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : (msSinceEpoch - 999) / 1000;
  if (second == lastSecond) return lastText;
  static const QString timeFormat = TimeFormat();
  const QDateTime dt = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
  const QLocale loc = QLocale::system();
  // The date in the short form the run log writes, so the window and the log file show the same date.
  lastText = ShortDateText(second) + QLatin1Char(' ') + loc.toString(dt.time(), timeFormat);
  lastSecond = second;
  return lastText;
}


EventList::EventList(const QString& objectName, QWidget* parent) : QTreeWidget(parent) {
  setObjectName(objectName);
  setColumnCount(2);
  setHeaderLabels({"Time", "Event"});
  // 130 pixels, or what this locale's date and time need.
  const QString sample = EventTimeText(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toMSecsSinceEpoch());
  setColumnWidth(0, std::max(130, fontMetrics().horizontalAdvance(sample) + 24));
  setColumnWidth(1, 385);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  header()->setStretchLastSection(true);
  // Always there, so a row scrolled into view is never left under a scroll
  // bar that a longer line makes appear afterwards.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  flushTimer_.setSingleShot(true);
  connect(&flushTimer_, &QTimer::timeout, this, &EventList::Flush);
}

int EventList::TopRow() const {
  if (topLevelItemCount() == 0) return 0;
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : verticalScrollBar()->value();
}

int EventList::VisibleRows() const {
  const int h = std::max(1, sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height());
  return std::max(1, viewport()->height() / h);
}

EventList::~EventList() { qDeleteAll(pending_); }

void EventList::Clear() {
  flushTimer_.stop();
  qDeleteAll(pending_);
  pending_.clear();
  layoutNs_ = 0;
  clear();
}

void EventList::AddEvents(const std::vector<EventRow>& rows) {
  if (rows.empty()) return;
  for (const EventRow& r : rows) {
    auto* item = new QTreeWidgetItem(QStringList{r.time, r.text});
    item->setToolTip(1, r.text);  // the whole line, also where the column cuts it
    pending_.append(item);
  }
  if (flushTimer_.isActive()) return;
  const qint64 delayMs =
      topLevelItemCount() < kDeferFromRows ? 0 : std::clamp(layoutNs_ * kLayoutShareInverse / 1'000'000, kMinDelayMs, kMaxDelayMs);
  const qint64 waited = sinceFlush_.isValid() ? sinceFlush_.elapsed() : delayMs;
  if (waited >= delayMs) Flush();
  else flushTimer_.start(static_cast<int>(delayMs - waited));
}

void EventList::Flush() {
  flushTimer_.stop();
  if (pending_.isEmpty()) return;
  // A row added at index i is followed when t <= i <= t + v + 1.
  const int i = topLevelItemCount();
  const int t = TopRow();
  const bool follow = t <= i && i <= t + VisibleRows() + 1;
  QList<QTreeWidgetItem*> items;
  items.swap(pending_);
  QElapsedTimer cost;
  cost.start();
  addTopLevelItems(items);
  executeDelayedItemsLayout();
  layoutNs_ = cost.nsecsElapsed();
  sinceFlush_.start();
  if (follow) scrollToItem(items.back(), QAbstractItemView::EnsureVisible);
}

}  // namespace gleaner
