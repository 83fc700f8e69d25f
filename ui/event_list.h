#pragma once
// The event list of a progress page: two columns, Time (130) and Event (385).
// New rows are followed while the list shows its end; a user who scrolled up
// to read earlier rows keeps the view.
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

namespace gleaner {

// Date and time as event rows show them: the short date, a blank, the long
// time without its zone ("14.12.2026 14:03:05" style).
QString EventTimeText(int64_t msSinceEpoch);

struct EventRow {
  QString time;  // date and time, or a single blank
  QString text;
};

class EventList : public QTreeWidget {
  Q_OBJECT
 public:
  EventList(const QString& objectName, QWidget* parent);
  void AddEvents(const std::vector<EventRow>& rows);
  void AddEvent(const EventRow& row) { AddEvents({row}); }
  int TopRow() const;       // index of the first visible row (0 when empty)
  int VisibleRows() const;  // rows the list shows at once
};

}  // namespace gleaner
