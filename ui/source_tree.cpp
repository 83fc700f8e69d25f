#include "ui/source_tree.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QMimeDatabase>
#include <QFontMetrics>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/event_list.h"
#include "ui/object_names.h"
#include "util/utils.h"
#include "ui/volumes.h"

namespace gleaner {

namespace {
// Qt's model asks its icon provider on the UI thread for every entry its
// listing reports, again whenever an entry changes, and Qt's provider reads
// a file's first bytes to find its type: on a share that went away each such
// look holds the window. This one goes by the name and by the kind (folder,
// drive or file) it learnt at its first look at the path: an entry of a
// share that went away is never looked at again.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    const char kind = Kind(info);
    return icon(kind == 'r' ? Drive : kind == 'd' ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    const char kind = Kind(info);
    if (kind != 'f') return QString::fromStdString(TranslatedText(kind == 'r' ? msg::SourceTypeDrive : msg::SourceTypeFolder));
    return mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
  }

 private:
  char Kind(const QFileInfo& info) const {
    const QString path = info.absoluteFilePath();  // text only, no look
    if (auto it = kinds_.constFind(path); it != kinds_.constEnd()) return *it;
    if (kinds_.size() > 500000) kinds_.clear();  // bounded: a kind is a cheap guess to make again
    const char kind = info.isRoot() ? 'r' : info.isDir() ? 'd' : 'f';
    kinds_.insert(path, kind);
    return kind;
  }
  QMimeDatabase mimes_;
  mutable QHash<QString, char> kinds_;  // UI thread only
};
}  // namespace

SourceModel::SourceModel(QObject* parent) : QFileSystemModel(parent) {
  static NameOnlyIconProvider provider;  // outlives every model
  setIconProvider(&provider);
  setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  setReadOnly(true);  // the source medium is only ever read
  connect(this, &QAbstractItemModel::rowsInserted, this, &SourceModel::OnRowsInserted);
  connect(this, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    loaded_.insert(path);
    // Its mixed state may have been only for want of the rest of the listing.
    if (StateOf(path) == Qt::PartiallyChecked) UpdateAncestors(index(path));
  });
}

Qt::ItemFlags SourceModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QFileSystemModel::flags(index);
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f & ~Qt::ItemIsDragEnabled;
}

QVariant SourceModel::data(const QModelIndex& index, int role) const {
  if (index.isValid() && index.column() == 0) {
    if (role == Qt::CheckStateRole) return StateOf(filePath(index));
    if (role == Qt::ForegroundRole) return QColor(0, 0, 128);  // navy
    if (role == Qt::DecorationRole && !icons_) return QVariant();
  }
  // Sizes and dates in the program's own forms (the units of the language in
  // use, the run log's short date); a socket, pipe or device has no size to
  // show (the model would give -1 or junk), nor has a folder.
  if (index.isValid() && index.column() == 1 && role == Qt::DisplayRole) {
    const QFileInfo info = fileInfo(index);
    if (!info.isFile()) return QString();
    return QString::fromStdString(FormatSize(info.size()));
  }
  // Qt's translations lack these two in some languages (Russian): the language file has them.
  if (index.isValid() && index.column() == 2 && role == Qt::DisplayRole) {
    const QFileInfo info = fileInfo(index);
    if (info.isRoot()) return QString::fromStdString(TranslatedText(msg::SourceTypeDrive));
    if (info.isDir()) return QString::fromStdString(TranslatedText(msg::SourceTypeFolder));
  }
  if (index.isValid() && index.column() == 3 && role == Qt::DisplayRole) {
    const QDateTime when = lastModified(index);
    return when.isValid() ? FileTimeText(when.toSecsSinceEpoch()) : QString();
  }
  return QFileSystemModel::data(index, role);
}

bool SourceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid()) return QFileSystemModel::setData(index, value, role);
  const QModelIndex idx = index.siblingAtColumn(0);
  auto state = static_cast<Qt::CheckState>(value.toInt());
  if (state == Qt::PartiallyChecked) state = Qt::Checked;
  SetStateDown(idx, state);
  UpdateAncestors(idx.parent());
  return true;
}

QVariant SourceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    // Model columns: name, size, type, modified.
    switch (section) {
      case 0: return QString::fromStdString(TranslatedText(msg::SourceColName));
      case 1: return QString::fromStdString(TranslatedText(msg::SourceColSize));
      case 2: return QString::fromStdString(TranslatedText(msg::SourceColType));
      case 3: return QString::fromStdString(TranslatedText(msg::SourceColModified));
      default: break;
    }
  }
  return QFileSystemModel::headerData(section, orientation, role);
}

void SourceModel::SetIconsShown(bool shown) {
  icons_ = shown;
  if (!shown) setOption(QFileSystemModel::DontUseCustomDirectoryIcons, true);
}

Qt::CheckState SourceModel::StateOf(const QString& path) const { return states_.value(path, Qt::Unchecked); }

void SourceModel::Store(const QString& path, Qt::CheckState state) {
  if (state == Qt::Unchecked)
    states_.remove(path);
  else
    states_.insert(path, state);
}

void SourceModel::SetStateDown(const QModelIndex& index, Qt::CheckState state) {
  Store(filePath(index), state);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  const int rows = rowCount(index);
  for (int r = 0; r < rows; ++r) SetStateDown(this->index(r, 0, index), state);
}

void SourceModel::UpdateAncestors(QModelIndex index) {
  while (index.isValid()) {
    const int rows = rowCount(index);
    if (rows == 0) return;
    int checked = 0, unchecked = 0;
    for (int r = 0; r < rows; ++r) {
      const Qt::CheckState s = StateOf(filePath(this->index(r, 0, index)));
      if (s == Qt::Checked) ++checked;
      else if (s == Qt::Unchecked) ++unchecked;
    }
    const QString path = filePath(index);
    // A folder still being listed is not fully checked by the rows seen so far.
    const bool complete = loaded_.contains(path);
    const Qt::CheckState next = checked == rows && complete ? Qt::Checked
                                : unchecked == rows         ? Qt::Unchecked
                                                            : Qt::PartiallyChecked;
    if (StateOf(path) == next) return;
    Store(path, next);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    index = index.parent();
  }
}

void SourceModel::OnRowsInserted(const QModelIndex& parent, int first, int last) {
  // Children that appear under a checked folder are checked too.
  if (!parent.isValid() || states_.isEmpty() || StateOf(filePath(parent)) != Qt::Checked) return;
  for (int r = first; r <= last; ++r) Store(filePath(index(r, 0, parent)), Qt::Checked);
  emit dataChanged(index(first, 0, parent), index(last, 0, parent), {Qt::CheckStateRole});
}

void SourceModel::CollectChecked(const QModelIndex& parent, QStringList& out) const {
  const int rows = rowCount(parent);
  for (int r = 0; r < rows; ++r) {
    const QModelIndex child = index(r, 0, parent);
    const QString path = filePath(child);
    const Qt::CheckState s = StateOf(path);
    if (s == Qt::Unchecked) continue;
    // Not looked at on disk here: on a share that went away a look waits for
    // seconds and then fails, and the item would vanish without a word. The
    // list's build says what it cannot take.
    if (s == Qt::Checked) {
      out << path;
      // A folder still being listed is taken whole: listing only the rows
      // seen so far would leave the rest behind.
      if (hasChildren(child) && !loaded_.contains(path)) continue;
    }
    CollectChecked(child, out);
  }
}

bool SourceModel::event(QEvent* e) {
  // What the model's own thread reports (listings, changed entries) is taken
  // in only while the tree is seen: Qt looks at every reported entry again on
  // the UI thread, and on a share that went away each look waits.
  if (sortHeld_ && e->type() == QEvent::MetaCall) {
    missed_ = true;
    return true;
  }
  return QFileSystemModel::event(e);
}

void SourceModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  if (sortHeld_) {
    sortWanted_ = true;
    return;
  }
  QFileSystemModel::sort(column, order);
}

void SourceModel::HoldSorting(bool hold) {
  sortHeld_ = hold;
  if (!hold) missed_ = false;

  if (hold || !sortWanted_) return;
  sortWanted_ = false;
  QFileSystemModel::sort(sortColumn_, sortOrder_);
}

QStringList SourceModel::CheckedPaths() const {
  QStringList out;
  if (!states_.isEmpty()) CollectChecked(QModelIndex(), out);
  return out;
}

bool SourceModel::HasCheckedItems() const { return !CheckedPaths().isEmpty(); }

void SourceModel::ClearCheckedPaths() { states_.clear(); }

QList<QModelIndex> SourceModel::CheckPaths(const QStringList& paths, Qt::CheckState state) {
  if (state == Qt::PartiallyChecked) state = Qt::Checked;
  QList<QModelIndex> done;
  QList<QPersistentModelIndex> parents;
  QSet<QString> seen;
  for (const QString& path : paths) {
    const QModelIndex idx = index(path);
    if (!idx.isValid()) continue;
    SetStateDown(idx, state);
    done << idx;
    const QModelIndex parent = idx.parent();
    if (parent.isValid() && !seen.contains(filePath(parent))) {
      seen.insert(filePath(parent));
      parents << parent;
    }
  }
  for (const QPersistentModelIndex& parent : parents) UpdateAncestors(parent);
  return done;
}

SourceTree::SourceTree(QWidget* parent) : QTreeView(parent) {
  setObjectName(objname::source::Tree);
  setAccessibleName("Source files and folders");
  model_ = new SourceModel(this);
  setModel(model_);
  // The model lists folders asynchronously and the window may not be shown
  // yet: look a few times for the row to be laid out before scrolling to it.
  scrollTimer_.setInterval(200);
  connect(&scrollTimer_, &QTimer::timeout, this, [this] {
    if (!isVisible()) return;  // behind the splash or the language question
    const QModelIndex idx = model_->index(scrollTarget_);
    const QRect r = idx.isValid() ? visualRect(idx) : QRect();
    // Done once the row is seen in view on a later look (the first layout of
    // the window may scroll the list back).
    if (!r.isEmpty() && viewport()->rect().contains(r.center()) && scrollTries_ > 0) {
      scrollTimer_.stop();
      return;
    }
    if (!r.isEmpty()) scrollTo(idx, QAbstractItemView::PositionAtCenter);
    if (++scrollTries_ > 25) scrollTimer_.stop();
  });
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformRowHeights(true);
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  QHeaderView* h = header();
  h->setSectionsMovable(true);
  h->setStretchLastSection(false);
  // Name, Type, Modified, Size.
  h->moveSection(h->visualIndex(1), 3);
  // Each column at least as wide as its header in the language in use (with
  // room for the sort mark) and as a typical entry: sizes and dates in the
  // program's forms, types as long as "Einfaches Textdokument".
  const QFontMetrics fm(h->font());
  const QFontMetrics cells(font());
  auto fit = [&](int column, int base, const QString& sample) {
    const int header = fm.horizontalAdvance(model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) + 34;
    h->resizeSection(column, std::max({base, header, cells.horizontalAdvance(sample) + 16}));
  };
  h->resizeSection(0, 200);
  fit(2, 140, QStringLiteral("Simple text document"));
  fit(3, 150, FileTimeText(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)).toSecsSinceEpoch()));
  fit(1, 90, QString::fromStdString(FormatSize(1023LL * 1024 * 1024 + 1000LL * 1024 * 1024 / 100)));
  // The Name column takes the width the window gives the list.
  h->setSectionResizeMode(0, QHeaderView::Stretch);
  h->setMinimumSectionSize(60);
  RootAtDrives();
}

void SourceTree::resizeEvent(QResizeEvent* e) {
  QTreeView::resizeEvent(e);
  QHeaderView* h = header();
  constexpr int kNameAtLeast = 220;
  int others = 0;
  for (int c = 1; c < h->count(); ++c)
    if (!h->isSectionHidden(c)) others += h->sectionSize(c);
  const bool roomy = viewport()->width() - others >= kNameAtLeast;
  const auto mode = roomy ? QHeaderView::Stretch : QHeaderView::Interactive;
  if (h->sectionResizeMode(0) != mode) {
    h->setSectionResizeMode(0, mode);
    if (!roomy) h->resizeSection(0, kNameAtLeast);
  }
}

void SourceTree::ExpandTo(const QString& path) {
  QModelIndex idx = model_->index(path);
  QList<QModelIndex> chain;
  for (; idx.isValid(); idx = idx.parent()) chain.prepend(idx);
  for (const QModelIndex& i : chain) expand(i);
}

void SourceTree::RootAtDrives() {
  root_ = "/";
  model_->setRootPath("/");
  setRootIndex(QModelIndex());
  expand(model_->index("/"));
  for (const std::string& f : UserMountFolders()) ExpandTo(QString::fromStdString(f));
  const QString home = QDir::homePath();
  ExpandTo(home);
  scrollTo(model_->index("/"), QAbstractItemView::PositionAtTop);
}

void SourceTree::RootAtNetwork() {
  QStringList shares;
  for (const MountEntry& m : ReadMounts())
    if (IsNetworkMount(m)) shares << QString::fromStdString(m.mountPoint);
  const std::string gvfs = GvfsFolder();
  if (!gvfs.empty()) shares << QString::fromStdString(gvfs);
  if (shares.isEmpty()) {
    RootAtDrives();
    return;
  }
  // Show the folder that holds every share, with each share opened.
  QString common = QFileInfo(shares.first()).absolutePath();
  for (const QString& s : shares) {
    while (common != "/" && !(s + "/").startsWith(common == "/" ? common : common + "/"))
      common = QFileInfo(common).absolutePath();
  }
  root_ = common;
  model_->setRootPath(common);
  setRootIndex(common == "/" ? QModelIndex() : model_->index(common));
  for (const QString& s : shares) ExpandTo(QFileInfo(s).absolutePath());
  setCurrentIndex(model_->index(shares.first()));
}

void SourceTree::RootAtCustom(const QString& path) {
  root_ = path;
  model_->setRootPath(path);
  setRootIndex(model_->index(path));
}

// Sorted only while seen (see SourceModel::HoldSorting).
void SourceTree::showEvent(QShowEvent* e) {
  QTreeView::showEvent(e);
  model_->HoldSorting(false);
}

void SourceTree::hideEvent(QHideEvent* e) {
  model_->HoldSorting(true);
  QTreeView::hideEvent(e);
}

void SourceTree::ClearCheckedPaths() {
  model_->ClearCheckedPaths();
  viewport()->update();
}

bool SourceTree::CheckPath(const QString& path, Qt::CheckState state) { return CheckPaths({path}, state) == 1; }

int SourceTree::CheckPaths(const QStringList& paths, Qt::CheckState state) {
  const QList<QModelIndex> done = model_->CheckPaths(paths, state);
  QSet<QString> opened;
  for (const QModelIndex& idx : done) {
    const QString folder = model_->filePath(idx.parent());
    if (!opened.contains(folder)) {
      opened.insert(folder);
      ExpandTo(folder);
    }
  }
  // The first item checked from outside is brought into view, once its
  // folder has been listed (the model fills in asynchronously).
  if (!done.isEmpty() && !scrollTimer_.isActive() && scrollTries_ == 0) {
    scrollTarget_ = model_->filePath(done.first());
    scrollTimer_.start();
  }
  return static_cast<int>(done.size());
}

}  // namespace gleaner
