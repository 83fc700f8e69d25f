// Start-up: the command line (also exactly as the generated file-manager
// entries pass it), the splash, the language file, the file-manager entries,
// layouts from one start to the next, the summary buttons and the About box.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "settings/explorer_integration.h"
#include "settings/settings.h"
#include "ui/about_dialog.h"
#include "ui/object_names.h"
#include "ui/splash_screen.h"
#include "ui/main_window.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/startup.h"
#include "ui/summary_pages.h"
#include "ui/wizard_navigator.h"
#include "ui/wizard_pages.h"
#include "util/utils.h"
#include "window_test.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;

namespace {

// The arguments of a desktop-entry Exec value (already unescaped as a
// string), split and unquoted as the desktop-entry rules say, with %F
// replaced by the picked files.
QStringList ExecArguments(const QString& exec, const QStringList& files) {
  // Splits in one pass over the characters. cur collects the argument being read, and have records
  // that one has begun, so an empty pair of quotes still yields an empty argument while a run of
  // spaces yields none.
  QStringList out;
  QString cur;
  bool inQuotes = false, have = false;
  for (int i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (inQuotes) {
      // Inside quotes a backslash makes the next character literal, so an escaped quote neither
      // ends the quoted part nor loses its place in the name.
      if (c == '\\' && i + 1 < exec.size()) {
        cur += exec[++i];
      } else if (c == '"') {
        inQuotes = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      // A quote only switches the mode and does not end the argument: "a b"c comes out as the
      // single argument a bc.
      inQuotes = have = true;
    } else if (c == ' ') {
      if (have) out << cur;
      cur.clear();
      have = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      const QChar code = exec[++i];
      if (code == 'F') {
        // The files go straight to the result, one argument each, and are never split again, so
        // their spaces and quotes survive. have stays false, so a space after the code adds no
        // empty argument.
        out << files;
      } else if (code == '%') {
        cur += '%';
        // A doubled percent sign is a literal one and counts as content. Other field codes are
        // swallowed and add nothing.
        have = true;
      }
    } else {
      cur += c;
      have = true;
    }
  }
  // The last argument has no space after it and would be lost without this.
  if (have) out << cur;
  return out;
}

// A desktop-entry string value unescaped (\s \n \t \r \\).
QString Unescape(const QString& v) {
  // This layer comes off before ExecArguments takes off the quoting: a stored \\$ becomes \$ here,
  // and then $ inside the quotes.
  QString out;
  for (int i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const QChar c = v[++i];
      // A character outside the four named escapes stands for itself, which is also how a doubled
      // backslash becomes a single one.
      out += c == 's' ? QChar(' ') : c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c == 'r' ? QChar('\r') : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

}  // namespace

// Each test works on form_, the window of the current start, which NewForm replaces to play
// another start of the program. Qt Test finds the slots by name: init and cleanup run around each
// test and each data row, and a slot ending in _data feeds the test of the same name.
class StartupTest : public test::WindowTest {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void commandLineOpensTheSourcePage_data();
  void commandLineOpensTheSourcePage();
  void tenThousandItemsInOneFolderAreAllChecked();
  void fileManagerEntriesStartTheProgramWithThePickedItems();
  void splashOnlyWhenAskedFor();
  void languageSettingTranslatesTheProgram();
  void explorerSettingWritesOrRemovesOurEntries();
  void layoutRestoredOnTheNextStart();
  void summaryButtonsOpenThroughTheDesktop();
  void menuOpensTheAboutBox();

 private:
  void NewForm(const QStringList& args = {});
  QStringList Checked() const { return form_->Source().Tree()->CheckedPaths(); }

};

// Runs once, before the first test. The splash and About tests compare against VersionInfo, so it
// has to be read by then.
void StartupTest::initTestCase() {
  ReadVersionInfo();
  UseTemporaryConfig(true);
}

void StartupTest::init() {
  BeginTest();
  // Settings is global and outlives a test. The language test turns this on to be asked on
  // closing, so each test starts with it off.
  Settings.ShutDown = false;
  // These two folders are the ones the summary buttons are expected to open for a network run and
  // a merge.
  Settings.lan_directory = (dir_->path() + "/lan").toStdString();
  Settings.split_directory = (dir_->path() + "/merged").toStdString();
}

void StartupTest::cleanup() {
  EndTest();
  // A language file loaded by one test would otherwise still translate the texts of the next.
  CloseLanguageFile();
}

void StartupTest::NewForm(const QStringList& args) {
  // The old window is destroyed before the new one is built. Assigning alone would construct the
  // second while the first still exists, which is not how one start follows another.
  form_.reset();
  form_ = std::make_unique<MainWindow>();
  PrepareMainWindow(*form_, args, (dir_->path() + "/log.txt").toStdString());
  form_->show();
}

void StartupTest::commandLineOpensTheSourcePage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("task");
  QTest::addColumn<QStringList>("checked");
  QTest::addColumn<bool>("fromCommandLine");
  QTest::newRow("no argument") << QStringList{} << "TabSheet1" << "" << QStringList{} << false;
  QTest::newRow("local file") << QStringList{"@/src/a.txt"} << "TabSheet3" << "CopyMode"
                              << QStringList{"@/src/a.txt"} << true;
  QTest::newRow("folder and file") << QStringList{"@/src/sub", "@/src/a.txt"} << "TabSheet3" << "CopyMode"
                                   << QStringList{"@/src/sub", "@/src/a.txt"} << true;  // tree order
  QTest::newRow("network path") << QStringList{"//host/share/x.doc"} << "TabSheet3" << "LanMode" << QStringList{}
                                << true;
  QTest::newRow("on a network mount") << QStringList{"@/share/doc.txt"} << "TabSheet3" << "LanMode"
                                      << QStringList{"@/share/doc.txt"} << true;
  // A path that leads nowhere still opens the source page as a command-line start, only with
  // nothing checked.
  QTest::newRow("does not exist") << QStringList{"@/src/missing.txt"} << "TabSheet3" << "CopyMode"
                                  << QStringList{} << true;
  QTest::newRow("dots and doubled slashes") << QStringList{"@//src/sub/../a.txt", "@/src/./sub/"} << "TabSheet3"
                                           << "CopyMode" << QStringList{"@/src/sub", "@/src/a.txt"} << true;
  QTest::newRow("file address and a missing one")
      << QStringList{"file://@/src/a.txt", "@/nothing"} << "TabSheet3" << "CopyMode" << QStringList{"@/src/a.txt"}
      << true;
}

void StartupTest::commandLineOpensTheSourcePage() {
  QFETCH(QStringList, args);
  QFETCH(QString, page);
  QFETCH(QString, task);
  QFETCH(QStringList, checked);
  QFETCH(bool, fromCommandLine);
  MakeFile(dir_->path() + "/src/a.txt");
  MakeFile(dir_->path() + "/src/sub/b.txt");
  MakeFile(dir_->path() + "/src/c.txt");  // never picked: src stays partly checked
  MakeFile(dir_->path() + "/share/doc.txt");
  for (QString& a : args) a.replace("@", dir_->path());
  for (QString& c : checked) c.replace("@", dir_->path());
  // Built by hand rather than through NewForm, because the mount table has to be replaced before
  // PrepareMainWindow gets the arguments.
  form_ = std::make_unique<MainWindow>();
  const std::string share = (dir_->path() + "/share").toStdString();
  // A made-up table with one cifs mount over the share folder makes share/doc.txt count as a
  // network file, so the test needs no real mount.
  form_->Source().mounts = [share] {
    MountEntry m;
    m.mountPoint = share;
    m.source = "//server/share";
    m.fsType = "cifs";
    return std::vector<MountEntry>{m};
  };
  PrepareMainWindow(*form_, args, (dir_->path() + "/log.txt").toStdString());
  form_->show();
  QCOMPARE(Page(), page);
  QCOMPARE(form_->Navigator().State().FromCommandLine, fromCommandLine);
  if (!task.isEmpty()) {
    // The task column holds the object name of the radio button, so the same text finds the widget
    // and selects the expected mode.
    QVERIFY(W<QRadioButton>(task.toUtf8().constData())->isChecked());
    QCOMPARE(form_->Navigator().State().Mode, task == "LanMode" ? RunMode::Network : RunMode::Copy);
    QVERIFY(W<QPushButton>(objname::window::BackButton)->isEnabled());
    QVERIFY(W<QPushButton>(objname::window::NextButton)->isEnabled());
  }
  // Items as checked (what a checked folder lists below it is the tree's business).
  auto items = [this] {
    QStringList out;
    const QStringList all = Checked();
    for (const QString& p : all)
      if (!all.contains(QFileInfo(p).absolutePath())) out << p;
    return out;
  };
  // The tree loads its folders in the background, so the comparison is repeated until it holds or
  // times out.
  QTRY_COMPARE(items(), checked);
  if (QTest::currentDataTag() == QByteArray("folder and file"))
    test::SaveShot(form_.get(), "startup_command_line");
}

// A file manager hands over every picked item: ten thousand of one folder
// are checked in one pass over the folder, not one pass per item.
void StartupTest::tenThousandItemsInOneFolderAreAllChecked() {
  const QString folder = dir_->path() + "/many";
  QVERIFY(QDir().mkpath(folder));
  QStringList args;
  for (int i = 0; i <= 10000; ++i) {
    // The number is padded to five digits, so 7 gives f00007.txt and the names sort in the order
    // they were made.
    const QString path = folder + QString("/f%1.txt").arg(i, 5, 10, QChar('0'));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    args << path;
  }
  // One file left out keeps the folder partly checked, which shows that the picked items were
  // marked one by one and not through their folder.
  MakeFile(folder + "/not-picked.txt");
  NewForm(args);
  QCOMPARE(Page(), QString("TabSheet3"));
  SourceModel* model = form_->Source().Tree()->Model();
  // Compared once, without waiting: the marks must be in place when NewForm returns.
  QCOMPARE(model->StateOf(folder), Qt::PartiallyChecked);
  QCOMPARE(model->StateOf(args.first()), Qt::Checked);
  QCOMPARE(model->StateOf(args.last()), Qt::Checked);
  QCOMPARE(model->StateOf(folder + "/not-picked.txt"), Qt::Unchecked);
}

// The exact command lines of the generated entries: the desktop entry's Exec
// line as a launcher splits it, and the file manager's script run by the shell.
void StartupTest::fileManagerEntriesStartTheProgramWithThePickedItems() {
  // The names hold what shells and desktop entries treat specially: an apostrophe, double quotes,
  // a dollar sign, and two spaces in a row that an unquoted expansion would squeeze into one.
  const QString odd = dir_->path() + "/it's a \"quoted\" name $HOME.txt";
  const QString spaced = dir_->path() + "/two  words";
  MakeFile(odd);
  MakeFile(spaced + "/inside.txt");
  const QStringList picked{odd, spaced};

  // The space in the program's own folder checks that the entry quotes the program as well.
  // Nothing is run from this path; only the text of the entry is read.
  const QString program = dir_->path() + "/bin dir/gleaner";
  const QStringList entry = QString::fromStdString(DesktopEntryText(program.toStdString(), "Copy with Gleaner..."))
                                .split('\n');
  QString exec;
  for (const QString& line : entry)
    if (line.startsWith("Exec=")) exec = Unescape(line.mid(5));
  const QStringList fromEntry = ExecArguments(exec, picked);
  QCOMPARE(fromEntry.first(), program);

  // The script execs its program: here one that writes its arguments down.
  const QString recorder = dir_->path() + "/record.sh";
  // Writes one argument per line into args.txt beside itself, so an argument broken at a space
  // would show up as two lines.
  MakeFile(recorder, "#!/bin/sh\nfor a do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
  // The script starts this file as a program, so it needs the right to execute. The script itself
  // is handed to /bin/sh and does not.
  QFile::setPermissions(recorder, QFile::permissions(recorder) | QFileDevice::ExeOwner);
  const QString script = dir_->path() + "/script.sh";
  MakeFile(script, QByteArray::fromStdString(NautilusScriptText(recorder.toStdString())));
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Nautilus passes the selection in this variable, one path per line with a line end after the
  // last. The same paths are also given as arguments below.
  env.insert("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", picked.join('\n') + "\n");
  sh.setProcessEnvironment(env);
  sh.start("/bin/sh", QStringList{script} + picked);
  QVERIFY(sh.waitForFinished(30000));
  QFile argsFile(dir_->path() + "/args.txt");
  QVERIFY(argsFile.open(QIODevice::ReadOnly));
  const QStringList fromScript = QString::fromUtf8(argsFile.readAll()).split('\n', Qt::SkipEmptyParts);

  // Both ways in must give the same list. The first entry argument is the program itself and is
  // skipped.
  for (const QStringList& args : {fromEntry.mid(1), fromScript}) {
    QCOMPARE(args, picked);
    NewForm(args);
    QCOMPARE(Page(), QString("TabSheet3"));
    QVERIFY(W<QRadioButton>(objname::welcome::CopyTask)->isChecked());
    QTRY_COMPARE(Checked(), QStringList({odd, spaced}));
  }
}

void StartupTest::splashOnlyWhenAskedFor() {
  Settings.ShowSplash = false;
  QVERIFY(!ShowStartSplash());

  Settings.ShowSplash = true;
  Settings.ShowTimeSplash = 0;  // a stored value below 1: one second, never forever
  bool shownWhileWaiting = false;
  // Queued before the call because ShowStartSplash returns only after the splash has had its time.
  // The 100 ms fall well inside the one second it stays, so the check runs while it is visible.
  QTimer::singleShot(100, this, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* splash = qobject_cast<SplashScreen*>(w); splash && splash->isVisible()) {
        shownWhileWaiting = true;
        QCOMPARE(splash->size(), QSize(317, 385));
        QCOMPARE(splash->Timer1().interval(), 1000);
        test::SaveShot(splash, "startup_splash");
      }
  });
  std::unique_ptr<SplashScreen> splash = ShowStartSplash();
  QVERIFY(splash);
  QVERIFY(shownWhileWaiting);
  // The splash is still there after the wait and belongs to the caller, but its timer must have
  // stopped.
  QVERIFY(!splash->Timer1().isActive());
  QCOMPARE(splash->Notice()->text(), QString::fromStdString(VersionInfo.LegalCopyright));
}

void StartupTest::languageSettingTranslatesTheProgram() {
  MakeFile(dir_->path() + "/lang/Deutsch.lng",
           "[Misc]\r\nstrCloseDlg=Wirklich beenden?\r\nstrHCT1=Dateiname\r\nstrexplorer=Mit Gleaner kopieren...\r\n");
  const std::string folder = (dir_->path() + "/lang").toStdString();
  // Named without its extension; ApplyStartChoices finds the file and completes the setting to
  // Deutsch.lng.
  Settings.language = "Deutsch";
  ApplyStartChoices(folder);
  QCOMPARE(Settings.language, std::string("Deutsch.lng"));
  QCOMPARE(TranslatedText(msg::ConfirmExit), std::string("Wirklich beenden?"));
  // The window is made after the language is loaded, so its column headings are expected in German
  // from the start.
  NewForm();
  QCOMPARE(W<QTreeWidget>(objname::lists::CopyFiles)->headerItem()->text(0), QString("Dateiname"));
  // The question of closing speaks the language too.
  Settings.ShutDown = true;
  // The prepared answer declines the question, so the test needs no user; the text that was asked
  // is kept in shown.
  messages_->answers = {false};
  form_->close();
  QCOMPARE(messages_->shown.back().text, QString("Wirklich beenden?"));
  // The published caption follows the language of this run.
  QFile store(config_->path() + "/config/Tidewell/Gleaner.reg");
  QVERIFY(store.open(QIODevice::ReadOnly));
  QVERIFY(QString::fromUtf8(store.readAll()).contains("\"strExplorer\"=\"Mit Gleaner kopieren...\""));

  // The German file is still loaded here, so this also checks that a failed choice does not leave
  // the previous language in force.
  Settings.language = "Missing";  // named but absent: the built-in texts
  ApplyStartChoices(folder);
  QCOMPARE(TranslatedText(msg::ConfirmExit), std::string(msg::ConfirmExit.text));
}

void StartupTest::explorerSettingWritesOrRemovesOurEntries() {
  const QString data = config_->path() + "/data";
  const QString desktop = data + "/applications/" + QString::fromUtf8(kCopyEntryFile.data(), kCopyEntryFile.size());
  const QString usersOwn = data + "/nautilus/scripts/My own script";
  // A script of the user's in the same folder must survive both the writing and the removal of the
  // program's entries.
  MakeFile(usersOwn, "#!/bin/sh\n");
  const QDir scripts(data + "/nautilus/scripts");
  Settings.explorer = true;
  ApplyStartChoices(dir_->path().toStdString());
  QVERIFY(QFile::exists(desktop));
  QCOMPARE(scripts.entryList(QDir::Files).size(), 2);  // ours beside the user's
  Settings.explorer = false;
  ApplyStartChoices(dir_->path().toStdString());
  QVERIFY(!QFile::exists(desktop));
  QCOMPARE(scripts.entryList(QDir::Files), QStringList{"My own script"});
}

void StartupTest::layoutRestoredOnTheNextStart() {
  NewForm();
  form_->setGeometry(60, 50, 900, 640);
  auto* tree = W<QTreeWidget>(objname::lists::NetworkFiles);
  tree->setColumnWidth(4, 140);
  // Closing is the step that stores the layout; the window built next has to read it back.
  form_->close();
  NewForm();
  QCOMPARE(form_->geometry(), QRect(60, 50, 900, 640));
  QCOMPARE(W<QTreeWidget>(objname::lists::NetworkFiles)->columnWidth(4), 140);
}

void StartupTest::summaryButtonsOpenThroughTheDesktop() {
  NewForm();
  std::vector<QUrl> opened;
  // Catches the addresses instead of handing them to the desktop, so no file manager or browser
  // opens during the test.
  form_->openUrl = [&](const QUrl& u) { opened.push_back(u); };
  form_->State().SetMergeOutputName("merged file.bin");
  struct Case {
    RunMode mode;
    const char* button;
    QUrl expected;
  };
  const QString d = dir_->path();
  const Case cases[] = {
      {RunMode::Copy, "ButtonExploreCopy", QUrl::fromLocalFile(d + "/out")},
      {RunMode::Network, "ButtonExploreNet", QUrl::fromLocalFile(d + "/lan")},
      {RunMode::Merge, "ButtonExploreMerge", QUrl::fromLocalFile(d + "/merged")},
      {RunMode::Merge, "ButtonExecuteMerge", QUrl::fromLocalFile(d + "/merged/merged file.bin")},
      {RunMode::Copy, "ButtonSendCopy", QUrl(ProductLinks::Feedback())},
      {RunMode::Network, "ButtonSendNet", QUrl(ProductLinks::Feedback())},
      {RunMode::Merge, "ButtonSendMerge", QUrl(ProductLinks::Feedback())},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so a size of one means exactly one address per click. A disabled
    // button ignores click() and would fail here with none.
    opened.clear();
    form_->Navigator().State().Mode = c.mode;
    W<QPushButton>(c.button)->click();
    QCOMPARE(opened.size(), size_t(1));
    QCOMPARE(opened.front(), c.expected);
  }
  for (const char* page : {"TabSheet10", "TabSheet13", "TabSheet11"}) {
    form_->Wizard()->setCurrentWidget(W(page));
    form_->resize(1280, 1024);
    test::SaveShot(form_.get(), QString("summary_") + page);
  }
}

void StartupTest::menuOpensTheAboutBox() {
  NewForm();
  auto* menu = W<QMenu>(objname::window::Menu);
  const QList<QAction*> actions = menu->actions();
  QCOMPARE(actions.size(), 5);
  for (int i : {0, 1, 2, 4}) QVERIFY(actions[i]->isEnabled());
  QVERIFY(actions[3]->isSeparator());
  QString version;
  // Queued first because trigger() does not return while the modal box is open; the timer fires
  // inside the box's own event loop and closes it. If no About box is found, version stays empty
  // and the comparison below fails.
  QTimer::singleShot(0, this, [&] {
    auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
    if (!about) return;
    version = about->VersionCount()->text();
    test::SaveShot(about, "about_box");
    about->accept();
  });
  actions[4]->trigger();
  QCOMPARE(version, AboutVersionText());
  QVERIFY(version.startsWith(QString::fromStdString(VersionInfo.ProductVersion) + " (Build: "));
  // Unlike exec(), popup() returns at once, so the open menu can be captured and then closed from
  // here.
  menu->popup(W<QPushButton>(objname::window::MenuButton)->mapToGlobal(QPoint(0, 0)));
  test::SaveShot(menu, "main_menu");
  menu->close();
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after the class.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
