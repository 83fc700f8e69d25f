#include "ui/file_tree.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/object_names.h"
#include "ui/row_icons.h"
#include "util/utils.h"

namespace gleaner {
namespace {

constexpr int kRowHeight = 18;
constexpr int kIconRole = Qt::UserRole + 1;
constexpr int kStatusRole = Qt::UserRole + 2;  // the row's FileStatus, on the status column

FileStatus StatusOf(const QModelIndex& index) {
  const QVariant v = index.siblingAtColumn(Index(Column::Status)).data(kStatusRole);
  return v.isValid() ? static_cast<FileStatus>(v.toInt()) : FileStatus::Waiting;
}

QString Tr(const Message& m) { return QString::fromStdString(TranslatedText(m)); }
QString SizeText(int64_t bytes) { return QString::fromStdString(FormatSize(bytes)); }

int InitialIcon(FileStatus state) {
  switch (state) {
    case FileStatus::Waiting: return 2;
    case FileStatus::Complete: return 1;
    case FileStatus::Paused: return 3;
    case FileStatus::Copying: return 0;
    default: return 4;
  }
}

// Grid lines and fixed row height for all three lists.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(opt, index);
    s.setHeight(std::max(kRowHeight, opt.fontMetrics.height() + 2));
    return s;
  }
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(p, opt, index);
    p->save();
    p->setPen(opt.palette.color(QPalette::Midlight).darker(108));
    p->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    p->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    p->restore();
  }
};

// The merge list computes each row's look while drawing it.
class MergeDelegate : public GridDelegate {
 public:
  using GridDelegate::GridDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
    GridDelegate::initStyleOption(opt, index);
    const RowStyle st = MergeRowStyle(StatusOf(index), opt->palette);
    opt->font.setBold(st.bold);
    opt->backgroundBrush = st.background;
    if (st.text) {
      opt->palette.setColor(QPalette::Text, *st.text);
      opt->palette.setColor(QPalette::HighlightedText, *st.text);
    }
  }
};

// A tree's file rows are drawn in the look their status and counter give
// them (child rows keep the plain look). Worked out while drawing: a run over
// many small files changes thousands of rows a second, and storing a colour
// and a font in each cell of each row cost the UI thread more than the copy
// it shows.
class TreeDelegate : public GridDelegate {
 public:
  TreeDelegate(TreeKind kind, QObject* parent) : GridDelegate(parent), kind_(kind) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
    GridDelegate::initStyleOption(opt, index);
    if (index.parent().isValid()) return;
    const QString count = index.siblingAtColumn(Index(Column::Count)).data(Qt::DisplayRole).toString();
    const RowStyle st = TreeRowStyle(kind_, StatusOf(index), count, opt->palette);
    opt->font.setBold(st.bold);
    opt->backgroundBrush = st.background;
    if (st.text) {
      opt->palette.setColor(QPalette::Text, *st.text);
      opt->palette.setColor(QPalette::HighlightedText, *st.text);
    }
  }

 private:
  TreeKind kind_;
};

void SetupList(QTreeWidget* list) {
  list->setColumnCount(kColumnCount);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setIconSize(QSize(16, 16));
  list->setAllColumnsShowFocus(true);
  list->header()->setSectionsMovable(true);
  list->header()->setStretchLastSection(false);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  list->setTextElideMode(Qt::ElideMiddle);  // a long path keeps its file name in view
  // The Name column takes the width the others leave, so a path is elided
  // only when the list really has no room for it.
  list->header()->setSectionResizeMode(Index(Column::Name), QHeaderView::Stretch);
}

// Column widths: the given ones, widened where this font needs more room for
// a typical value, so nothing is cut off at the start.
void SetWidths(QTreeWidget* list, const int (&widths)[kColumnCount]) {
  static const char* samples[kColumnCount] = {"", "00:00:00", "999.99 MB", "", "Complete"};
  const QFontMetrics fm(list->font());
  const QFontMetrics hm(list->header()->font());
  for (int c = 0; c < kColumnCount; ++c) {
    const QString sample = QString::fromLatin1(samples[c]);
    int need = sample.isEmpty() ? 0 : fm.horizontalAdvance(sample) + 16;
    // The header in the language in use ("Плохие секторы") is read whole, too.
    if (c > 0 && list->headerItem()) need = std::max(need, hm.horizontalAdvance(list->headerItem()->text(c)) + 16);
    list->setColumnWidth(c, std::max(widths[c], need));
  }
}

}  // namespace

RowStyle TreeRowStyle(TreeKind kind, FileStatus status, const QString& count, const QPalette& pal) {
  RowStyle st;
  st.bold = status == FileStatus::Copying;
  bool ok = false;
  const qlonglong n = count.trimmed().toLongLong(&ok);
  const qlonglong failures = ok ? n : 0;
  const QColor black(Qt::black);
  if (kind == TreeKind::Copy ? failures != 0 : failures > 0) {
    st.background = kind == TreeKind::Copy ? rowcolor::kBadSector : rowcolor::kError;
    st.text = black;
    return st;
  }
  switch (status) {
    case FileStatus::Complete:
      st.background = rowcolor::kComplete;
      st.text = black;
      break;
    case FileStatus::Paused:
      st.background = rowcolor::kPaused;
      st.text = black;
      break;
    case FileStatus::Error:
      st.background = rowcolor::kError;  // keeps its text colour
      break;
    case FileStatus::Skipped:
      st.background = rowcolor::kSkipped;
      st.text = black;
      break;
    case FileStatus::Copying:
      st.background = rowcolor::kActive;
      st.text = black;
      break;
    default:
      st.background = pal.color(QPalette::Base);
      st.text = pal.color(QPalette::Text);
  }
  return st;
}

RowStyle MergeRowStyle(FileStatus status, const QPalette& pal) {
  RowStyle st;
  st.bold = status == FileStatus::Copying;
  if (status == FileStatus::Complete) {
    st.background = rowcolor::kComplete;
    st.text = QColor(Qt::black);
  } else if (status == FileStatus::Error) {
    st.background = rowcolor::kError;
  } else if (status == FileStatus::Copying) {
    st.background = rowcolor::kActive;
    st.text = QColor(Qt::black);
  } else {
    st.background = pal.color(QPalette::Base);
    st.text = pal.color(QPalette::Text);
  }
  return st;
}

QString StatusText(FileStatus state, bool mergeList) {
  switch (state) {
    case FileStatus::Waiting: return Tr(msg::FileWaiting);
    case FileStatus::Complete: return Tr(msg::FileComplete);
    case FileStatus::Copying: return Tr(mergeList ? msg::FileWorking : msg::FileCopying);
    case FileStatus::Paused: return Tr(msg::FilePaused);
    case FileStatus::Skipped: return Tr(msg::FileSkipped);
    default: return Tr(msg::FileError);
  }
}

// ---------------------------------------------------------------------------

FileListBase::FileListBase(QWidget* parent) : QTreeWidget(parent) { SetupList(this); }

QTreeWidgetItem* FileListBase::Row(int record) const {
  if (record < 0 || record >= topLevelItemCount()) return nullptr;
  return topLevelItem(record);
}

int FileListBase::IconOf(int record) const {
  QTreeWidgetItem* item = Row(record);
  if (!item) return -1;
  const QVariant v = item->data(Index(Column::Name), kIconRole);
  return v.isValid() ? v.toInt() : -1;
}

void FileListBase::SetStatus(int record, FileStatus status) {
  QTreeWidgetItem* item = Row(record);
  if (!item) return;
  const QString text = StatusText(status, mergeList_);
  const bool changed = item->data(Index(Column::Status), kStatusRole) != QVariant(static_cast<int>(status)) ||
                       item->text(Index(Column::Status)) != text;
  if (!changed) return;
  item->setData(Index(Column::Status), kStatusRole, static_cast<int>(status));
  item->setText(Index(Column::Status), text);
  // A row's look follows its status in every column (the merge list draws it
  // from the status): repaint the whole row, not the status cell alone.
  const QRect r = visualItemRect(item);
  if (r.isValid()) viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

void FileListBase::ShowCancelled() {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (StatusOf(i) != FileStatus::Copying) continue;
    SetStatus(i, FileStatus::Paused);  // stopped part way: drawn as a paused row
    topLevelItem(i)->setText(Index(Column::Status), Tr(msg::FileCanceled));
  }
}

// Appends rows so that each knows its place. A tree item finds its own row by
// searching its parent's list from the end, once, the first time the view
// asks; rows appended all at once and used from the top (a run goes through
// its files in order) would each search almost the whole list: quadratic in
// the number of files. Rows appended in small groups and asked at once are
// found within their group.
void FileListBase::AppendTopLevelRows(const QList<QTreeWidgetItem*>& items) {
  constexpr qsizetype kGroup = 64;
  for (qsizetype i = 0; i < items.size(); i += kGroup) {
    const QList<QTreeWidgetItem*> group = items.mid(i, kGroup);
    addTopLevelItems(group);
    for (QTreeWidgetItem* item : group) (void)indexFromItem(item);
  }
}

FileStatus FileListBase::StatusOf(int record) const {
  QTreeWidgetItem* item = Row(record);
  if (!item) return FileStatus::Waiting;
  const QVariant v = item->data(Index(Column::Status), kStatusRole);
  return v.isValid() ? static_cast<FileStatus>(v.toInt()) : FileStatus::Waiting;
}

void FileListBase::SetIcon(int record, int icon) {
  QTreeWidgetItem* item = Row(record);
  if (!item || item->data(Index(Column::Name), kIconRole) == QVariant(icon)) return;
  item->setData(Index(Column::Name), kIconRole, icon);
  item->setIcon(Index(Column::Name), RowIcon(icon));
}

void FileListBase::SetPercent(int record, int64_t percent) {
  SetColumn(record, Index(Column::Percent), QString::number(percent) + QLatin1Char('%'));
}

void FileListBase::SetColumn(int record, int column, const QString& text) {
  QTreeWidgetItem* item = Row(record);
  if (item && item->text(column) != text) item->setText(column, text);
}

std::vector<int> FileListBase::SelectedRecords() const {
  std::vector<int> out;
  for (int i = 0, n = topLevelItemCount(); i < n; ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    bool selected = item->isSelected();
    for (int c = 0; !selected && c < item->childCount(); ++c) selected = item->child(c)->isSelected();
    if (selected) out.push_back(i);
  }
  return out;
}

QTreeWidgetItem* FileListBase::MakeRow(const NewFileRow& row, const QString& counter) const {
  auto* item = new QTreeWidgetItem;
  item->setText(Index(Column::Name), row.name);
  item->setText(Index(Column::Percent), QStringLiteral("0%"));
  // A size the system could not tell (a socket, a device) is left blank.
  item->setText(Index(Column::Size), row.size < 0 ? QString() : SizeText(row.size));
  item->setText(Index(Column::Count), counter);
  item->setText(Index(Column::Status), StatusText(row.state, mergeList_));
  item->setData(Index(Column::Status), kStatusRole, static_cast<int>(row.state));
  const int icon = InitialIcon(row.state);
  item->setData(Index(Column::Name), kIconRole, icon);
  item->setIcon(Index(Column::Name), RowIcon(icon));
  for (int c = Index(Column::Percent); c < kColumnCount; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  item->setTextAlignment(Index(Column::Status), Qt::AlignLeft | Qt::AlignVCenter);
  return item;
}

// ---------------------------------------------------------------------------

FileTree::FileTree(TreeKind kind, QWidget* parent) : FileListBase(parent), kind_(kind) {
  setObjectName(kind == TreeKind::Copy ? objname::lists::CopyFiles : objname::lists::NetworkFiles);
  setItemDelegate(new TreeDelegate(kind, this));
  setRootIsDecorated(true);
  RetranslateHeaders();
  const int widths[kColumnCount] = {200, 55, 70, 85, 75};
  SetWidths(this, widths);
}

void FileTree::RetranslateHeaders() {
  static const Message copy[kColumnCount] = {msg::CopyColName, msg::CopyColPercent, msg::CopyColSize, msg::CopyColBadSectors,
                                             msg::CopyColStatus};
  static const Message lan[kColumnCount] = {msg::LanColName, msg::LanColPercent, msg::LanColSize, msg::LanColErrors,
                                            msg::LanColStatus};
  QStringList labels;
  for (const Message& m : kind_ == TreeKind::Copy ? copy : lan) labels << Tr(m);
  setHeaderLabels(labels);
}

void FileTree::AppendRows(const std::vector<NewFileRow>& rows) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const NewFileRow& r : rows) items.append(MakeRow(r, QStringLiteral("0")));
  AppendTopLevelRows(items);
}

void FileTree::AddChild(int record, const ChildRow& child) {
  QTreeWidgetItem* parent = Row(record);
  if (!parent) return;
  // Filled before it joins the tree: a change to a row inside a collapsed
  // one makes the view search all its rows for it, per change.
  auto* item = new QTreeWidgetItem;
  item->setText(Index(Column::Name), QString::fromStdString(child.name));
  if (!child.percent.empty()) item->setText(Index(Column::Percent), QString::fromStdString(child.percent));
  if (!child.size.empty()) item->setText(Index(Column::Size), QString::fromStdString(child.size));
  parent->addChild(item);
}

RowStyle FileTree::StyleOf(int record) const {
  QTreeWidgetItem* item = Row(record);
  if (!item) return {};
  return TreeRowStyle(kind_, FileListBase::StatusOf(record), item->text(Index(Column::Count)), palette());
}

void FileTree::Restyle(int record) {
  // The look is worked out while drawing: the row is drawn again.
  QTreeWidgetItem* item = Row(record);
  if (!item || !isVisible()) return;
  const QRect r = visualItemRect(item);
  if (r.isValid()) viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

RowStyle MergeList::StyleOf(int record) const { return MergeRowStyle(FileListBase::StatusOf(record), palette()); }

// ---------------------------------------------------------------------------

MergeList::MergeList(QWidget* parent) : FileListBase(parent) {
  mergeList_ = true;
  setObjectName(objname::lists::MergeCopies);
  setItemDelegate(new MergeDelegate(this));
  setHeaderLabels({"Name", "Percent", "Size", "Export", "Status"});
  const int widths[kColumnCount] = {230, 60, 65, 90, 70};
  SetWidths(this, widths);
  std::array<int, kColumnCount> minimum{};
  for (int c = 1; c < kColumnCount; ++c) minimum[c] = columnWidth(c);
  // The last four columns keep their initial width as a minimum.
  connect(header(), &QHeaderView::sectionResized, this, [this, minimum](int section, int, int size) {
    if (section > 0 && section < kColumnCount && size < minimum[section]) setColumnWidth(section, minimum[section]);
  });
}

void MergeList::AppendRows(const std::vector<NewFileRow>& rows) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const NewFileRow& r : rows) items.append(MakeRow(r, SizeText(0)));
  AppendTopLevelRows(items);
}

void MergeList::SetExport(int record, int64_t bytes) { SetColumn(record, Index(Column::Count), SizeText(bytes)); }

void MergeList::ScrollToRecord(int record) {
  if (QTreeWidgetItem* item = Row(record)) scrollToItem(item, QAbstractItemView::EnsureVisible);
}

}  // namespace gleaner
