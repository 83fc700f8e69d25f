// The source tree VET: tri-state check boxes that follow the loaded rows,
// CheckedPaths in tree order, clearing, headers and the look of the names.
#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/event_list.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "util/utils.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;

class SourceTreeTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void checkingAFolderCarriesDownAndMixesUp();
  void uncheckedFolderIsTakenWholeOrByItsRows();
  void partlyListedFolderIsNotFullyChecked();
  void clearForgetsEveryMark();
  void headersNamesAndHiddenItems();
  void sizesDatesAndTypesInTheProgramsForms();
  void droppedItemsAreTicked();

 private:
  void WaitLoaded(const QString& path);
  QModelIndex Idx(const QString& rel) { return tree_->Model()->index(dir_->path() + "/" + rel); }
  QStringList Rel(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << p.mid(dir_->path().size() + 1);
    return out;
  }
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<SourceTree> tree_;
};

void SourceTreeTest::WaitLoaded(const QString& path) {
  SourceModel* m = tree_->Model();
  const QModelIndex i = m->index(path);
  if (m->canFetchMore(i)) m->fetchMore(i);
  tree_->expand(i);
  QTRY_VERIFY(m->rowCount(i) == QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                      QDir::System).size());
}

void SourceTreeTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  const QString r = dir_->path();
  MakeFile(r + "/A/a1.txt");
  MakeFile(r + "/A/a2.txt");
  MakeFile(r + "/A/S/s1.txt");
  MakeFile(r + "/B/b1.txt");
  MakeFile(r + "/.hid");
  tree_ = std::make_unique<SourceTree>(nullptr);
  tree_->resize(700, 400);
  tree_->RootAtCustom(r);
  QSignalSpy loaded(tree_->Model(), &QFileSystemModel::directoryLoaded);
  WaitLoaded(r);
  WaitLoaded(r + "/A");
  QTRY_VERIFY(loaded.count() >= 2);
}

void SourceTreeTest::checkingAFolderCarriesDownAndMixesUp() {
  SourceModel* m = tree_->Model();
  m->setData(Idx("A"), Qt::Checked, Qt::CheckStateRole);
  for (const char* rel : {"A", "A/a1.txt", "A/a2.txt", "A/S"})
    QCOMPARE(m->StateOf(dir_->path() + "/" + rel), Qt::Checked);
  // A folder comes directly before its listed children.
  QCOMPARE(Rel(tree_->CheckedPaths()), (QStringList{"A", "A/S", "A/a1.txt", "A/a2.txt"}));

  m->setData(Idx("A/a1.txt"), Qt::Unchecked, Qt::CheckStateRole);
  QCOMPARE(m->data(Idx("A"), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  QCOMPARE(Rel(tree_->CheckedPaths()), (QStringList{"A/S", "A/a2.txt"}));

  // Checking the last unchecked child makes the folder whole again.
  m->setData(Idx("A/a1.txt"), Qt::Checked, Qt::CheckStateRole);
  QCOMPARE(m->StateOf(dir_->path() + "/A"), Qt::Checked);
  // A mixed folder clicked becomes checked with all its rows.
  m->setData(Idx("A/S"), Qt::Unchecked, Qt::CheckStateRole);
  m->setData(Idx("A"), Qt::PartiallyChecked, Qt::CheckStateRole);
  QCOMPARE(m->StateOf(dir_->path() + "/A/S"), Qt::Checked);
}

void SourceTreeTest::uncheckedFolderIsTakenWholeOrByItsRows() {
  SourceModel* m = tree_->Model();
  // B was never opened: it is listed alone and scanned when the list is built.
  m->setData(Idx("B"), Qt::Checked, Qt::CheckStateRole);
  QCOMPARE(Rel(tree_->CheckedPaths()), QStringList{"B"});
  // Rows that appear later under a checked folder are checked too.
  WaitLoaded(dir_->path() + "/B");
  QCOMPARE(m->StateOf(dir_->path() + "/B/b1.txt"), Qt::Checked);
  QCOMPARE(Rel(tree_->CheckedPaths()), (QStringList{"B", "B/b1.txt"}));
}

void SourceTreeTest::partlyListedFolderIsNotFullyChecked() {
  // A/S has never been listed; marking its one known row must not claim the whole folder.
  SourceModel* m = tree_->Model();
  QVERIFY(tree_->CheckPath(dir_->path() + "/A/S/s1.txt"));
  QCOMPARE(m->StateOf(dir_->path() + "/A/S/s1.txt"), Qt::Checked);
  QVERIFY(m->StateOf(dir_->path() + "/A/S") != Qt::Unchecked);
  QCOMPARE(m->StateOf(dir_->path() + "/A"), Qt::PartiallyChecked);
  QVERIFY(!tree_->CheckedPaths().contains(dir_->path() + "/A"));
  QVERIFY(tree_->CheckedPaths().contains(dir_->path() + "/A/S/s1.txt"));
}

void SourceTreeTest::clearForgetsEveryMark() {
  tree_->Model()->setData(Idx("A"), Qt::Checked, Qt::CheckStateRole);
  tree_->Model()->setData(Idx(".hid"), Qt::Checked, Qt::CheckStateRole);
  QVERIFY(!tree_->CheckedPaths().isEmpty());
  tree_->ClearCheckedPaths();
  QVERIFY(tree_->CheckedPaths().isEmpty());
  QCOMPARE(tree_->Model()->data(Idx("A/a1.txt"), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void SourceTreeTest::headersNamesAndHiddenItems() {
  QHeaderView* h = tree_->header();
  QStringList shown;
  for (int v = 0; v < 4; ++v) shown << tree_->model()->headerData(h->logicalIndex(v), Qt::Horizontal).toString();
  QCOMPARE(shown, (QStringList{"Name", "Type", "Modified", "Size"}));
  // Name takes the width the list has; the others keep their widths.
  QCOMPARE(h->sectionResizeMode(h->logicalIndex(0)), QHeaderView::Stretch);
  QCOMPARE(h->sectionSize(h->logicalIndex(3)), 90);
  QVERIFY(Idx(".hid").isValid());
  QCOMPARE(tree_->Model()->data(Idx("A"), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 128));
  QVERIFY(tree_->Model()->flags(Idx("A/a1.txt")) & Qt::ItemIsUserCheckable);
  tree_->SetIconsShown(false);
  QVERIFY(tree_->Model()->data(Idx("A"), Qt::DecorationRole).isNull());
  tree_->Model()->setData(Idx("A"), Qt::Checked, Qt::CheckStateRole);
  tree_->Model()->setData(Idx("A/a2.txt"), Qt::Unchecked, Qt::CheckStateRole);
  tree_->show();
  gleaner::test::SaveShot(tree_.get(), "source_tree");
}

// Sizes in the program's units, dates in the run log's short form, folders
// named by the language file (Qt lacks some of these in some languages).
void SourceTreeTest::sizesDatesAndTypesInTheProgramsForms() {
  MakeFile(dir_->path() + "/B/big.bin", QByteArray(3000, 'x'));
  WaitLoaded(dir_->path() + "/B");
  SourceModel* m = tree_->Model();
  const QModelIndex file = Idx("B/big.bin");
  QTRY_COMPARE(m->data(file.siblingAtColumn(1), Qt::DisplayRole).toString(), QString::fromStdString(FormatSize(3000)));
  QCOMPARE(m->data(file.siblingAtColumn(3), Qt::DisplayRole).toString(),
           FileTimeText(QFileInfo(dir_->path() + "/B/big.bin").lastModified().toSecsSinceEpoch()));
  QCOMPARE(m->data(Idx("A").siblingAtColumn(2), Qt::DisplayRole).toString(), QString("Folder"));
  QCOMPARE(m->data(Idx("A").siblingAtColumn(1), Qt::DisplayRole).toString(), QString());  // a folder has no size
}

// Items dropped from a file manager are ticked as if given on the command
// line; one outside the tree's root, or no local file, is not.
void SourceTreeTest::droppedItemsAreTicked() {
  SourcePage page(nullptr);
  page.Tree()->RootAtCustom(dir_->path());
  QSignalSpy clicked(&page, &SourcePage::treeClicked);
  QTemporaryDir elsewhere;
  MakeFile(elsewhere.path() + "/other.txt");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dir_->path() + "/B"), QUrl::fromLocalFile(dir_->path() + "/A/a2.txt"),
                QUrl::fromLocalFile(elsewhere.path() + "/other.txt"), QUrl("https://example.org/x")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&page, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&page, &drop);
  QTRY_COMPARE(clicked.count(), 1);
  QStringList ticked = page.Tree()->CheckedPaths();
  for (QString& p : ticked) p = p.mid(dir_->path().size() + 1);
  QVERIFY2(ticked.contains("B") && ticked.contains("A/a2.txt"), qPrintable(ticked.join(",")));
  QVERIFY(!page.Tree()->Model()->StateOf(elsewhere.path() + "/other.txt"));

  QMimeData text;
  text.setText("not a file");
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&page, &refused);
  QVERIFY(!refused.isAccepted());
}

QTEST_MAIN(SourceTreeTest)
#include "source_tree_test.moc"
