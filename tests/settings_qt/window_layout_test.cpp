// Window bounds, state and tree column widths kept in the store and applied
// again, on a bare window with two named trees.
#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "settings/file_registry_store.h"
#include "settings/qt/window_layout.h"
#include "settings/settings.h"

namespace gleaner {

// Stands in for the real window. Its designed bounds and column widths are the values the tests
// expect wherever nothing stored applies.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow() {
    auto* layout = new QVBoxLayout(this);
    copyTree = AddTree("CopyTree", 5);
    lanTree = AddTree("LanTree", 5);
    layout->addWidget(copyTree);
    layout->addWidget(lanTree);
    auto* unnamed = new QTreeWidget(this);  // takes no part
    unnamed->setColumnCount(2);
    layout->addWidget(unnamed);
    setGeometry(40, 50, 640, 480);  // the designed bounds
  }
  QTreeWidget* AddTree(const char* name, int columns) {
    auto* tree = new QTreeWidget(this);
    // The object name becomes the tree's subkey in the store, as in "CopyTree\\0".
    tree->setObjectName(QString::fromLatin1(name));
    tree->setColumnCount(columns);
    // A stretched last column would take its width from the window, and the exact widths checked
    // below would not hold.
    tree->header()->setStretchLastSection(false);
    // Gives each column its own width, so column 1 is 61 and column 4 is 64, and a mix-up of
    // columns shows.
    for (int i = 0; i < columns; ++i) tree->header()->resizeSection(i, 60 + i);
    return tree;
  }
  QTreeWidget* copyTree;
  QTreeWidget* lanTree;
};

namespace {
const QString kKeyName = QStringLiteral("TMainForm");
// Must name the same key as kKeyName, which is passed to the save and restore calls.
const std::string kWindowKey = std::string(RootKey) + "\\TMainForm";

// The stored number, or -1000 when the value is missing or not a number.
int Dword(const std::string& key, const char* name) {
  auto v = UserStore().ReadValue(key, name);
  // The signed cast brings back negative coordinates, which are stored as their unsigned 32-bit
  // pattern.
  return v && v->type == RegType::Dword ? static_cast<int32_t>(v->dword) : -1000;
}
}  // namespace

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test slot, so every test begins with an empty store in a new
  // folder.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    SetUserStore(std::make_unique<FileRegistryStore>((dir_->path() + "/Gleaner.reg").toStdString()));
  }
  void cleanup() { SetUserStore(nullptr); }

  void normalWindowRoundTrips() {
    {
      // The inner scope destroys this window, so the one restored below starts from the designed
      // layout.
      MainWindow w;
      w.setGeometry(100, 100, 800, 600);
      w.show();
      w.copyTree->header()->resizeSection(0, 210);
      w.lanTree->header()->resizeSection(4, 140);
      SaveWindowLayout(&w, kKeyName);
    }
    QCOMPARE(Dword(kWindowKey, "Show"), 0);
    QCOMPARE(Dword(kWindowKey, "Left"), 100);
    QCOMPARE(Dword(kWindowKey, "Top"), 100);
    // The stored edge is left plus width, 100 + 800. QRect::right() would give 899.
    QCOMPARE(Dword(kWindowKey, "Right"), 900);
    QCOMPARE(Dword(kWindowKey, "Bottom"), 700);
    QCOMPARE(Dword(kWindowKey + "\\LanTree\\4", "Width"), 140);
    QCOMPARE(Dword(kWindowKey + "\\CopyTree\\0", "Width"), 210);
    // The tree without an object name must leave no subkey.
    QVERIFY(UserStore().SubKeyNames(kWindowKey) == (std::vector<std::string>{"CopyTree", "LanTree"}));

    MainWindow w;
    RestoreWindowLayout(&w, true, kKeyName);
    QCOMPARE(w.geometry(), QRect(100, 100, 800, 600));
    QCOMPARE(w.lanTree->header()->sectionSize(4), 140);
    QCOMPARE(w.copyTree->header()->sectionSize(0), 210);
    QCOMPARE(w.copyTree->header()->sectionSize(4), 64);  // CopyTree's column 4 is its own
    QVERIFY(!(w.windowState() & Qt::WindowMaximized));
  }

  void maximizedKeepsTheNormalBounds() {
    {
      MainWindow w;
      w.setGeometry(100, 100, 800, 600);
      w.show();
      w.showMaximized();
      // The window system may report the new state later, so this waits for it before saving.
      QTRY_VERIFY(w.windowState() & Qt::WindowMaximized);
      SaveWindowLayout(&w, kKeyName);
    }
    QCOMPARE(Dword(kWindowKey, "Show"), 2);
    // These are the bounds from before maximizing, so the window can return to them after the next
    // start.
    QCOMPARE(Dword(kWindowKey, "Left"), 100);
    QCOMPARE(Dword(kWindowKey, "Right"), 900);
    QCOMPARE(Dword(kWindowKey, "Bottom"), 700);

    MainWindow w;
    RestoreWindowLayout(&w, true, kKeyName);
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.normalGeometry(), QRect(100, 100, 800, 600));
  }

  void minimizedOpensNormal() {
    {
      MainWindow w;
      w.setGeometry(100, 100, 800, 600);
      w.show();
      w.showMinimized();
      SaveWindowLayout(&w, kKeyName);
    }
    // Show is 0 for a normal window, 1 for a minimized and 2 for a maximized one. The 1 is stored
    // but must not reopen the window minimized.
    QCOMPARE(Dword(kWindowKey, "Show"), 1);
    MainWindow w;
    RestoreWindowLayout(&w, true, kKeyName);
    QVERIFY(!(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)));
    QCOMPARE(w.geometry(), QRect(100, 100, 800, 600));
  }

  // Each stored entry applies on its own; missing ones and those that fit no column are passed
  // over.
  void partialAndForeignEntries() {
    RegistryStore& store = UserStore();
    QVERIFY(store.CreateKey(kWindowKey));
    store.WriteValue(kWindowKey, "Top", RegValue::Dword(120));
    store.WriteValue(kWindowKey, "Right", RegValue::Dword(740));
    store.WriteValue(kWindowKey, "Bottom", RegValue::Dword(620));
    // A column the tree does not have, and one without a width.
    QVERIFY(store.CreateKey(kWindowKey + "\\CopyTree\\7"));
    store.WriteValue(kWindowKey + "\\CopyTree\\7", "Width", RegValue::Dword(50));
    QVERIFY(store.CreateKey(kWindowKey + "\\CopyTree\\1"));

    MainWindow w;
    RestoreWindowLayout(&w, true, kKeyName);
    // No "Left": the designed left edge stays, the other edges apply.
    QCOMPARE(w.geometry(), QRect(QPoint(40, 120), QPoint(739, 619)));
    QCOMPARE(w.copyTree->header()->count(), 5);
    // The key for column 1 exists but has no "Width", so the designed 60 + 1 stays.
    QCOMPARE(w.copyTree->header()->sectionSize(1), 61);
  }

  void positionOnlyAndOwnKeyName() {
    {
      MainWindow w;
      // The size differs from the design on purpose: with false as the second argument below, only
      // the position is taken and 640 by 480 remains.
      w.setGeometry(150, 160, 500, 400);
      SaveWindowLayout(&w, QStringLiteral("OtherLayout"));
    }
    QVERIFY(!UserStore().KeyExists(kWindowKey));
    MainWindow w;
    RestoreWindowLayout(&w, false, QStringLiteral("OtherLayout"));
    QCOMPARE(w.geometry(), QRect(150, 160, 640, 480));
  }

  void boundsOffEveryScreenKeepThePosition() {
    RegistryStore& store = UserStore();
    QVERIFY(store.CreateKey(kWindowKey));
    const int32_t far = -50000;
    // The cast wraps -50000 to the unsigned pattern that a dword holds.
    store.WriteValue(kWindowKey, "Left", RegValue::Dword(static_cast<uint32_t>(far)));
    store.WriteValue(kWindowKey, "Top", RegValue::Dword(static_cast<uint32_t>(far)));
    store.WriteValue(kWindowKey, "Right", RegValue::Dword(static_cast<uint32_t>(far + 500)));
    store.WriteValue(kWindowKey, "Bottom", RegValue::Dword(static_cast<uint32_t>(far + 300)));
    MainWindow w;
    RestoreWindowLayout(&w, true, kKeyName);
    // The stored size of 500 by 300 still applies; only the unreachable position gives way to the
    // designed 40, 50.
    QCOMPARE(w.geometry(), QRect(40, 50, 500, 300));
  }

  void noKeyKeepsTheDesign() {
    MainWindow w;
    RestoreWindowLayout(&w, true, kKeyName);
    QCOMPARE(w.geometry(), QRect(40, 50, 640, 480));
    QCOMPARE(w.lanTree->header()->sectionSize(4), 64);
    QVERIFY(!UserStore().KeyExists(kWindowKey));  // restoring never creates the key
  }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace gleaner

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// classes are defined in this .cpp file.
QTEST_MAIN(gleaner::WindowLayoutTest)
#include "window_layout_test.moc"
