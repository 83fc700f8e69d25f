#include "ui/event_list.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace gleaner {

EventList::EventList(const QString& objectName, QWidget* parent) : QTreeWidget(parent) {
  setObjectName(objectName);
  setColumnCount(2);
  setHeaderLabels({"Time", "Event"});
  setColumnWidth(0, 130);
  setColumnWidth(1, 385);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  header()->setStretchLastSection(true);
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

void EventList::AddEvents(const std::vector<EventRow>& rows) {
  if (rows.empty()) return;
  // A row added at index i is followed when t <= i <= t + v + 1.
  const int i = topLevelItemCount();
  const int t = TopRow();
  const bool follow = t <= i && i <= t + VisibleRows() + 1;
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const EventRow& r : rows) items.append(new QTreeWidgetItem(QStringList{r.time, r.text}));
  addTopLevelItems(items);
  if (follow) scrollToItem(items.back(), QAbstractItemView::EnsureVisible);
}

}  // namespace gleaner
