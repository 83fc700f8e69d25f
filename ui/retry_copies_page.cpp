/*
 * Builds the page that gathers earlier damaged copies for a retry, each with an optional source
 * given by the user. A picked path goes through AddCopy, which has the engine check it and adds a
 * row; AddFolder sends the file beside each map it finds down the same way. The tree rows are the
 * store: Copies rebuilds the engine's list from the path text and the source kept under
 * kGivenSource. Refresh rewrites the visible source and missing columns from a new check, so it
 * has to run after a row's stored values change.
 */
#include "ui/retry_copies_page.h"

#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/file_layer.h"
#include "engine/rescue_map.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/message_service.h"
#include "ui/object_names.h"
#include "ui/page_frame.h"
#include "util/utils.h"

namespace gleaner {

namespace {
// The numbers are column positions in the tree and must follow the order of the header labels.
enum class Column { Copy = 0, Source = 1, Missing = 2 };
constexpr int Index(Column c) { return static_cast<int>(c); }
constexpr int kGivenSource = Qt::UserRole;  // the source given on this page ("" : the map's)

QString Tr(const Message& m) { return QString::fromStdString(TranslatedText(m)); }
// Paths go to the engine as bytes in the file system's encoding and come back through Text, so a
// name survives the round trip where that encoding is not UTF-8.
std::string Bytes(const QString& s) { return QFile::encodeName(s).toStdString(); }
QString Text(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }

// The bytes the map does not hold yet (given up or never tried).
int64_t StillMissing(const std::string& copy) {
  // The whole size less the bytes marked kGood: 1000 bytes with 900 good gives 100. A map that
  // cannot be loaded gives -1, to stay apart from 0, which means nothing is missing.
  auto files = MakePosixFileLayer();
  RescueMap map;
  if (!LoadRescueMap(*files, MapPathFor(copy), &map, nullptr)) return -1;
  return map.Size() - map.BytesWith(RescueMap::kGood);
}
}  // namespace

FilesPicker DefaultFilesPicker() {
  return [](QWidget* parent) { return QFileDialog::getOpenFileNames(parent); };
}

// The pickers are held as pointers and called at each click, so a function swapped in later takes
// effect; the objects pointed to must outlive the page.
RetryCopiesPage::RetryCopiesPage(QWidget* parent, FilesPicker* copies, FolderPicker* folder, FilePicker* source)
    : QWidget(parent) {
  setObjectName(objname::retry::Page);
  auto* lay = MakePageFrame(this, objname::retry::Title, "Step 2 of 5: Select the earlier copies to retry");
  auto* hint = new QLabel(
      "A damaged copy keeps a rescue map beside it (its name followed by \".map\"). Only the sectors the map "
      "still misses are read again, from the source the map names or the one you choose.",
      this);
  hint->setObjectName(objname::retry::HintText);
  hint->setWordWrap(true);
  lay->addWidget(hint);

  list_ = new QTreeWidget(this);
  list_->setObjectName(objname::retry::CopyList);
  list_->setHeaderLabels({"Copy", "Source", "Still missing"});
  list_->setAccessibleName("Earlier copies");
  list_->setRootIsDecorated(false);
  list_->setTextElideMode(Qt::ElideMiddle);  // the file names stay readable
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(Index(Column::Copy), QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(Index(Column::Source), QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(Index(Column::Missing), QHeaderView::ResizeToContents);
  lay->addWidget(list_, 1);

  auto* row = new QHBoxLayout;
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
  };
  QPushButton* add = button(objname::retry::AddCopiesButton, "&Add copies...");
  QPushButton* addFolder = button(objname::retry::AddFolderButton, "Add a &folder...");
  source_ = button(objname::retry::SourceButton, "&Source...");
  remove_ = button(objname::retry::RemoveButton, "&Remove");
  row->addStretch();
  lay->addLayout(row);
  AddBottomHint(this, lay, objname::retry::Hint, "Click Next to continue...");

  connect(add, &QPushButton::clicked, this, [this, copies] {
    for (const QString& f : (*copies)(this)) AddCopy(f);
  });
  connect(addFolder, &QPushButton::clicked, this, [this, folder] {
    const QString dir = (*folder)(this, QString());
    // A cancelled dialog gives an empty path and ends quietly, as does a folder that brought at
    // least one new row.
    if (dir.isEmpty() || AddFolder(dir) > 0) return;
    Messages().Show(window(), "Gleaner 2", QString::fromStdString(FormatText(msg::RetryNoneInFolder, Bytes(dir))),
                    MessageService::Buttons::Ok, MessageService::Icon::Information);
  });
  connect(source_, &QPushButton::clicked, this, [this, source] {
    // With no current row the index is -1 and no dialog opens.
    const int r = list_->indexOfTopLevelItem(list_->currentItem());
    if (r < 0) return;
    const QString f = (*source)(this);
    if (!f.isEmpty()) SetSource(r, f);
  });
  connect(remove_, &QPushButton::clicked, this, [this] { RemoveRow(list_->indexOfTopLevelItem(list_->currentItem())); });
  // Selection changes made by code arrive here too, such as the one at the end of AddCopy.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
}

QString RetryCopiesPage::RefusalText(const RetryCopyCheck& check) {
  // These two refusals get wording of their own that points to choosing a source; the others use
  // the check's own text.
  if (check.refusal == RetryRefusal::MapNamesNoSource)
    return QString::fromStdString(FormatText(msg::RetryChooseSource, check.mapPath));
  if (check.refusal == RetryRefusal::NotOwned)
    return QString::fromStdString(FormatText(msg::RetryNotOwnedChoose, check.copy));
  return QString::fromStdString(check.Text());
}

bool RetryCopiesPage::AddCopy(const QString& picked) {
  // The absolute form lets the duplicate test below compare plain text. Picking /d/a.iso.map gives
  // /d/a.iso when that is a file; otherwise the path stays as it is.
  QString path = QFileInfo(picked).absoluteFilePath();
  // The map itself was picked: its copy is meant.
  if (path.endsWith(".map") && QFileInfo(path.chopped(4)).isFile()) path.chop(4);
  // A copy already listed counts as success and keeps its row and its given source.
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->text(Index(Column::Copy)) == path) return true;
  auto files = MakePosixFileLayer();
  const RetryCopyCheck check = CheckRetryCopy(*files, {Bytes(path), {}});
  // A source that cannot be read now can be chosen on this page; a copy
  // without a usable map cannot be retried at all.
  if (check.refusal == RetryRefusal::CopyNotAFile || check.refusal == RetryRefusal::NoMap ||
      check.refusal == RetryRefusal::MapBroken) {
    Messages().Show(window(), "Gleaner 2", RefusalText(check), MessageService::Buttons::Ok,
                    MessageService::Icon::Error);
    return false;
  }
  auto* item = new QTreeWidgetItem(list_);
  // The path must be in the row before Refresh, which reads it back through Copies.
  item->setText(Index(Column::Copy), path);
  item->setData(Index(Column::Source), kGivenSource, QString());
  // A new item goes to the end of the tree, so its row is the last one.
  Refresh(list_->topLevelItemCount() - 1);
  list_->setCurrentItem(item);
  return true;
}

int RetryCopiesPage::AddFolder(const QString& folder) {
  int added = 0;
  QDirIterator it(folder, {"*.map"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString map = it.next();
    const QString copy = map.chopped(4);
    if (!QFileInfo(copy).isFile()) continue;
    // AddCopy also returns true for a copy already listed; comparing the row count keeps such
    // copies out of the total.
    const int before = list_->topLevelItemCount();
    if (AddCopy(copy) && list_->topLevelItemCount() > before) ++added;
  }
  return added;
}

void RetryCopiesPage::SetSource(int row, const QString& source) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  if (!item) return;
  // Kept apart from the visible text, to which Refresh may add a reason.
  item->setData(Index(Column::Source), kGivenSource, QFileInfo(source).absoluteFilePath());
  Refresh(row);
}

void RetryCopiesPage::RemoveRow(int row) {
  // takeTopLevelItem hands the item to the caller, hence the delete; a row out of range yields
  // null and nothing is removed.
  delete list_->takeTopLevelItem(row);
  UpdateButtons();
}

void RetryCopiesPage::Clear() {
  list_->clear();
  UpdateButtons();
}

std::vector<RetryCopy> RetryCopiesPage::Copies() const {
  std::vector<RetryCopy> out;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    out.push_back({Bytes(item->text(Index(Column::Copy))), Bytes(item->data(Index(Column::Source), kGivenSource).toString())});
  }
  return out;
}

// The source column says what will be read, or what is wrong with it.
void RetryCopiesPage::Refresh(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  auto files = MakePosixFileLayer();
  // Needs an existing row: it indexes the result of Copies, which is in row order.
  const RetryCopyCheck check = CheckRetryCopy(*files, Copies()[row]);
  if (check.refusal == RetryRefusal::None) {
    item->setText(Index(Column::Source), Text(check.source));
    item->setToolTip(Index(Column::Source), Text(check.source));
  } else {
    const QString why = RefusalText(check);
    // With no source known the cell shows the short no-source text and the tooltip gives the
    // reason; a source that was refused is shown with the reason in brackets.
    item->setText(Index(Column::Source), check.source.empty() ? Tr(msg::RetryNoSource) : Text(check.source) + " (" + why + ")");
    item->setToolTip(Index(Column::Source), why);
  }
  const int64_t missing = StillMissing(check.copy);
  // A map that could not be read leaves the cell empty instead of showing a size.
  item->setText(Index(Column::Missing), missing < 0 ? QString() : QString::fromStdString(FormatSize(missing)));
  item->setToolTip(Index(Column::Copy), item->text(Index(Column::Copy)));
  UpdateButtons();
}

void RetryCopiesPage::UpdateButtons() {
  const bool selected = list_->currentItem() != nullptr;
  source_->setEnabled(selected);
  remove_->setEnabled(selected);
}

}  // namespace gleaner
