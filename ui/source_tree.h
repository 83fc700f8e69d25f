#pragma once
// The source tree VET: the file system with tri-state check boxes. Check
// states are kept by path, because the model loads and re-sorts folders in
// the background and rows come and go.
#include <QFileSystemModel>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

namespace gleaner {

class SourceModel : public QFileSystemModel {
  Q_OBJECT
 public:
  explicit SourceModel(QObject* parent);

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetIconsShown(bool shown);
  Qt::CheckState StateOf(const QString& path) const;
  // Fully checked existing items in tree order; a folder comes right before
  // its listed children, a mixed folder is not listed.
  QStringList CheckedPaths() const;
  void ClearCheckedPaths();
  bool HasCheckedItems() const;
  // Checks every path the model knows (the others are skipped) and works out
  // each folder's state once, after all of them: per path, a folder of many
  // checked items would be counted again for each. The indexes checked.
  QList<QModelIndex> CheckPaths(const QStringList& paths, Qt::CheckState state);

  // Qt's model sorts a folder again whenever its listing changes and takes in
  // every entry its thread reports, looking at each on the UI thread; on a
  // share that went away every look waits. While nobody sees the tree both
  // are held: sorting happens once when let go, and reports that came
  // meanwhile are let go (what the tree showed stays as it was).
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  void HoldSorting(bool hold);
  bool event(QEvent* e) override;

 private:
  void SetStateDown(const QModelIndex& index, Qt::CheckState state);
  void UpdateAncestors(QModelIndex index);
  void Store(const QString& path, Qt::CheckState state);
  void OnRowsInserted(const QModelIndex& parent, int first, int last);
  void CollectChecked(const QModelIndex& parent, QStringList& out) const;

  QHash<QString, Qt::CheckState> states_;  // Unchecked items are not stored
  QSet<QString> loaded_;  // folders whose listing has been read to its end
  bool sortHeld_ = false;
  bool missed_ = false;
  bool sortWanted_ = false;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool icons_ = true;
};

class SourceTree : public QTreeView {
  Q_OBJECT
 public:
  explicit SourceTree(QWidget* parent);
  SourceModel* Model() const { return model_; }

  // The three kinds of root: the whole file system with the user's mounts
  // opened, the mounted network shares, and one folder (a disc).
  void RootAtDrives();
  void RootAtNetwork();
  void RootAtCustom(const QString& path);
  QString RootPath() const { return root_; }

  QStringList CheckedPaths() const { return model_->CheckedPaths(); }
  void ClearCheckedPaths();
  // Marks path checked and opens its parents (the command line, tests).
  bool CheckPath(const QString& path, Qt::CheckState state = Qt::Checked);
  // The same for many paths at once, in time linear in their number; how
  // many of them the tree knows.
  int CheckPaths(const QStringList& paths, Qt::CheckState state = Qt::Checked);
  void SetIconsShown(bool shown) { model_->SetIconsShown(shown); }

 protected:
  // The Name column takes the room the other columns leave, but never less
  // than it needs to be read: below that the tree scrolls sideways.
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void ExpandTo(const QString& path);
  SourceModel* model_;
  QString root_;
  QString scrollTarget_;  // the first path checked from outside, shown once listed
  QTimer scrollTimer_;
  int scrollTries_ = 0;
};

}  // namespace gleaner
