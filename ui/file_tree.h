#pragma once
// The file lists of the progress pages: the copy and network trees (one
// top-level row per job record, child rows for events and bad ranges) and the
// merge list. Top-level row i is record i, so records map to rows directly.
#include <QColor>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/job_model.h"
#include <string>

namespace gleaner {

namespace rowcolor {
inline const QColor kComplete{0xEE, 0xFF, 0xEC};
inline const QColor kPaused{0xA9, 0xFE, 0xA7};
inline const QColor kError{0xFE, 0xC9, 0xC2};
inline const QColor kSkipped{0xFE, 0xF5, 0xC2};
inline const QColor kActive{0xED, 0xEE, 0xFE};
inline const QColor kBadSector{0xFF, 0xDD, 0xDD};
}  // namespace rowcolor

enum class Column { Name = 0, Percent, Size, Count, Status };
inline constexpr int kColumnCount = 5;
// The column number Qt takes.
constexpr int Index(Column c) { return static_cast<int>(c); }

// How a row is drawn. text empty: keep the colour the row had.
struct RowStyle {
  bool bold = false;
  QColor background;
  std::optional<QColor> text;
};

enum class TreeKind { Copy, Network };

// The style rule of a tree's file row from its status and counter text.
RowStyle TreeRowStyle(TreeKind kind, FileStatus status, const QString& count, const QPalette& pal);
// The drawing rule of a merge row from its status.
RowStyle MergeRowStyle(FileStatus status, const QPalette& pal);

// The status column's text for a state ("Working" on the merge list while
// a copy is merged, "Copying" on the trees).
QString StatusText(FileStatus state, bool mergeList);

// Columns of a child row under a file row (bad ranges, "Started:", "Error %d").
struct ChildRow {
  std::string name;      // column 1
  std::string percent;   // column 2 (may be empty)
  std::string size;      // column 3 (may be empty)
};

// A row as the list builders add it.
struct NewFileRow {
  QString name;
  FileStatus state = FileStatus::Waiting;
  int64_t size = 0;
};

// Base of the three lists: columns, grid lines, 18-pixel rows, icons.
class FileListBase : public QTreeWidget {
  Q_OBJECT
 public:
  explicit FileListBase(QWidget* parent);
  int RecordCount() const { return topLevelItemCount(); }
  QTreeWidgetItem* Row(int record) const;  // nullptr when out of range
  int IconOf(int record) const;            // -1 when none
  // The row's state and its text; the row's colours follow the state.
  void SetStatus(int record, FileStatus status);
  // Rows still copying when the user cancelled the run say "Canceled": the
  // stopping worker tells nothing more about them.
  void ShowCancelled();
  FileStatus StatusOf(int record) const;
  void SetIcon(int record, int icon);
  void SetPercent(int record, int64_t percent);
  void SetColumn(int record, int column, const QString& text);
  // The look the row is drawn in now.
  virtual RowStyle StyleOf(int record) const = 0;
  // Selected file rows (child rows select their file), in list order.
  std::vector<int> SelectedRecords() const;

 protected:
  QTreeWidgetItem* MakeRow(const NewFileRow& row, const QString& counter) const;
  void AppendTopLevelRows(const QList<QTreeWidgetItem*>& items);
  bool mergeList_ = false;
};

// CopyTree and LanTree.
class FileTree : public FileListBase {
  Q_OBJECT
 public:
  FileTree(TreeKind kind, QWidget* parent);
  TreeKind Kind() const { return kind_; }
  // Sets the headers from the translated texts.
  void RetranslateHeaders();
  void AppendRows(const std::vector<NewFileRow>& rows);
  void AddChild(int record, const ChildRow& child);
  // The row's look follows its status and counter; draws it again.
  void Restyle(int record);
  RowStyle StyleOf(int record) const override;

 private:
  TreeKind kind_;
};

// SplitView: its style is worked out whenever a row is drawn.
class MergeList : public FileListBase {
  Q_OBJECT
 public:
  explicit MergeList(QWidget* parent);
  void AppendRows(const std::vector<NewFileRow>& rows);
  void SetExport(int record, int64_t bytes);
  RowStyle StyleOf(int record) const override;
  void ScrollToRecord(int record);
};

}  // namespace gleaner
