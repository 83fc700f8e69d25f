#pragma once
// The event list of a progress page: two columns, Time (130) and Event (385).
// New rows are followed while the list shows its end; a user who scrolled up
// to read earlier rows keeps the view.
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

namespace gleaner {

// Date and time as event rows show them: the short date, a blank, the long
// time without its zone ("14.12.2026 14:03:05" style).
QString EventTimeText(int64_t msSinceEpoch);
// The short date the run log writes (the C library's form of the user's
// locale) and the short time: how the source tree shows a file's date.
QString FileTimeText(int64_t secsSinceEpoch);

struct EventRow {
  QString time;  // date and time, or a single blank
  QString text;
};

class EventList : public QTreeWidget {
  Q_OBJECT
 public:
  EventList(const QString& objectName, QWidget* parent);
  ~EventList() override;
  void AddEvents(const std::vector<EventRow>& rows);
  void AddEvent(const EventRow& row) { AddEvents({row}); }
  // Shows the rows AddEvents is holding back (see there) now.
  void Flush();
  // Empties the list, rows held back included (a new run starts).
  void Clear();
  int TopRow() const;       // index of the first visible row (0 when empty)
  int VisibleRows() const;  // rows the list shows at once

 private:
  // The tree lays out all its rows again after every insertion, so a list of
  // 100,000 rows costs milliseconds per insertion. A long list shows new rows
  // in batches: at most every fifty times what the last layout took (2 % of
  // the UI thread), at least every 100 ms (a drain's worth of rows at once)
  // and at most every second.
  static constexpr int kDeferFromRows = 1000;
  static constexpr qint64 kLayoutShareInverse = 50;
  static constexpr qint64 kMinDelayMs = 100;
  static constexpr qint64 kMaxDelayMs = 1000;
  QList<QTreeWidgetItem*> pending_;
  QTimer flushTimer_;
  QElapsedTimer sinceFlush_;
  qint64 layoutNs_ = 0;  // what the last insertion's layout took
};

}  // namespace gleaner
