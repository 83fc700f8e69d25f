// Context help: F1 and the Help buttons open the topic of the focused control
// or its nearest container; the shipped pages exist and their links resolve.
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include "help/help_window.h"
#include "i18n/translate.h"
#include "i18n/catalogue.h"
#include "ui/context_help.h"
#include "ui/language_dialog.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/preferences_dialog.h"
#include "ui/wizard_navigator.h"
#include "wizard_support.h"

using namespace gleaner;

namespace {

// Drives real windows with synthetic key presses and mouse clicks, then reads back which topic the
// help window shows. The window tests share one path: build a window, send F1 or press Help, and
// compare ShownTopic() with a path such as "/files/disk.html". The help folder and the current
// help window are global state shared by the tests, so the folder is set once at the start and
// help windows are closed before each test.
const QString kPages = QStringLiteral(GLEANER_SOURCE_DIR "/help/pages");

// An empty string stands for no visible help window, so a comparison with an expected topic fails
// normally instead of dereferencing null.
QString ShownTopic() {
  HelpWindow* w = CurrentHelpWindow();
  return w && w->isVisible() ? w->CurrentTopic() : QString();
}

}  // namespace

class HelpContextTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { SetHelpFolder(kPages); }
  void init() { CloseHelpWindows(); }
  void everyTopicHasItsPageAndLinksResolve();
  void mainWindowF1();
  void preferencesF1AndHelpButton();
  void pickerHelp();
  void missingPageIsTold();
  void pagesFollowTheLanguage_data();
  void pagesFollowTheLanguage();
  void helpWindowScreenshot();
};

void HelpContextTest::everyTopicHasItsPageAndLinksResolve() {
  const char* topics[] = {"contents", "howto",          "disk",          "cd-dvd",         "lan",
                          "merge",    "copy.fileexists", "params",        "params.common",  "params.confirm",
                          "params.language", "about", "retry"};
  for (const char* t : topics) QVERIFY2(!HelpFile(QString("/files/%1.html").arg(t)).isEmpty(), t);
  QVERIFY(HelpFile("/files/../files/disk.html").isEmpty());
  QVERIFY(HelpFile("files/disk.html").isEmpty());

  // Every link between pages points at a page, and an anchor at a name on it.
  static const QRegularExpression href(R"re(href="([^"]+)")re");
  int links = 0;
  // The English pages and their translations alike.
  for (const QString folder : {kPages + "/files", kPages + "/de/files", kPages + "/ru/files"})
  for (QDirIterator it(folder, {"*.html"}); it.hasNext();) {
    const QString path = it.next();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY2(html.contains("<title>"), qPrintable(path));
    for (auto m = href.globalMatch(html); m.hasNext();) {
      const QString target = m.next().captured(1);
      if (target.contains("://")) continue;
      ++links;
      const QString file = target.section('#', 0, 0);
      const QString anchor = target.section('#', 1);
      const QString page = file.isEmpty() ? path : folder + "/" + file;
      QFile p(page);
      QVERIFY2(p.open(QIODevice::ReadOnly), qPrintable(path + " -> " + target));
      if (!anchor.isEmpty())
        QVERIFY2(QString::fromUtf8(p.readAll()).contains("name=\"" + anchor + "\""), qPrintable(path + " -> " + target));
    }
  }
  QVERIFY(links > 20);
}

// With a language file in use, each topic opens that language's page where
// there is one (every shipped page is translated), under the same topic, and
// the window's title is the page's own; English again once the file is closed.
void HelpContextTest::pagesFollowTheLanguage_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("title");
  QTest::newRow("German") << "Deutsch.lng" << "de" << "Allgemeine Einstellungen";
  QTest::newRow("Russian") << "Russian.lng" << "ru" << "Общие настройки";
}

void HelpContextTest::pagesFollowTheLanguage() {
  QFETCH(QString, file);
  QFETCH(QString, code);
  QFETCH(QString, title);
  QVERIFY(OpenLanguageFile(GLEANER_SOURCE_DIR "/i18n/languages", file.toStdString()));
  QCOMPARE(HelpLanguage(), code);
  for (QDirIterator it(kPages + "/files", {"*.html"}); it.hasNext();) {
    const QString topic = "/files/" + QFileInfo(it.next()).fileName();
    QCOMPARE(HelpFile(topic), QFileInfo(kPages + "/" + code + topic).absoluteFilePath());
  }
  QVERIFY(ShowHelpTopic("/files/params.common.html"));
  QCOMPARE(ShownTopic(), QString("/files/params.common.html"));
  QVERIFY2(CurrentHelpWindow()->windowTitle().endsWith(" - " + title), qPrintable(CurrentHelpWindow()->windowTitle()));
  QVERIFY2(!CurrentHelpWindow()->windowTitle().contains("Common"), qPrintable(CurrentHelpWindow()->windowTitle()));
  CloseHelpWindows();
  CloseLanguageFile();
  QCOMPARE(HelpFile("/files/disk.html"), QFileInfo(kPages + "/files/disk.html").absoluteFilePath());
}

void HelpContextTest::mainWindowF1() {
  MainWindow main;
  main.show();
  QPushButton* next = main.findChild<QPushButton*>(objname::window::NextButton);
  QPushButton* back = main.findChild<QPushButton*>(objname::window::BackButton);
  back->setEnabled(true);
  QTest::keyClick(back, Qt::Key_F1);
  QCOMPARE(ShownTopic(), QString("/files/contents.html"));
  next->click();  // to the task page
  const struct {
    const char* name;
    const char* topic;
  } table[] = {{"CopyMode", "/files/disk.html"},
               {"CopyCDMode", "/files/cd-dvd.html"},
               {"LanMode", "/files/lan.html"},
               {"MergeMode", "/files/merge.html"},
               {"RetryMode", "/files/retry.html"},
               {"CopyCDModeLabel", "/files/howto.html"}};  // a label on the task page: the page's topic
  for (const auto& t : table) {
    QWidget* w = main.findChild<QWidget*>(t.name);
    QVERIFY2(w, t.name);
    QTest::keyClick(w, Qt::Key_F1);
    QCOMPARE(ShownTopic(), QString(t.topic));
  }
  // Every page of the wizard has its own topic, also from the buttons below it (the focus after Next).
  const struct {
    WizardPage page;
    const char* topic;
  } pages[] = {{WizardPage::Source, "/files/source.html"},
               {WizardPage::CopyOptions, "/files/disk.html#options"},
               {WizardPage::LanOptions, "/files/lan.html#options"},
               {WizardPage::MergeFiles, "/files/merge.html"},
               {WizardPage::MergeDest, "/files/merge.html"},
               {WizardPage::CopyProgress, "/files/howto.html#progress"},
               {WizardPage::CopySummary, "/files/howto.html#log"}};
  for (const auto& p : pages) {
    main.Wizard()->setCurrentIndex(Index(p.page));
    QTest::keyClick(main.Wizard()->currentWidget(), Qt::Key_F1);
    QCOMPARE(HelpTopicFor(main.Wizard()->currentWidget()), QString(p.topic));
    QTest::keyClick(next, Qt::Key_F1);
    QCOMPARE(HelpTopicFor(next), QString(p.topic));
    QVERIFY2(!HelpFile(QString(p.topic).section('#', 0, 0)).isEmpty(), p.topic);
  }
  main.Wizard()->setCurrentIndex(Index(WizardPage::Task));
  // The retry task's own page: its controls open the task's topic.
  main.findChild<QRadioButton*>(objname::welcome::RetryTask)->click();
  next->click();
  for (const char* name : {objname::retry::CopyList, objname::retry::AddCopiesButton, objname::retry::Hint}) {
    QWidget* w = main.findChild<QWidget*>(name);
    QVERIFY2(w && w->isVisible(), name);
    QTest::keyClick(w, Qt::Key_F1);
    QCOMPARE(ShownTopic(), QString("/files/retry.html"));
  }
  // The buttons below the pages speak for the page on show: after Next the focus is there.
  QTest::mouseClick(main.findChild<QPushButton*>(objname::window::HelpButton), Qt::LeftButton);
  QCOMPARE(ShownTopic(), QString("/files/retry.html"));
  QTest::keyClick(next, Qt::Key_F1);
  QCOMPARE(ShownTopic(), QString("/files/retry.html"));
  QVERIFY(main.findChild<QPushButton*>(objname::window::HelpButton)->isEnabled());
}

void HelpContextTest::preferencesF1AndHelpButton() {
  PreferencesDialog prefs(nullptr, kPages);
  prefs.show();
  const struct {
    int page;
    const char* control;
    const char* topic;
  } table[] = {{0, "MarkCheckBox", "/files/params.common.html"},
               {1, "CheckBoxConfirmShutdown", "/files/params.confirm.html"},
               {2, "ComboBoxLanguage", "/files/params.language.html"},
               {2, "ButtonOk", "/files/params.html"}};
  for (const auto& t : table) {
    prefs.Pages()->setCurrentIndex(t.page);
    QTest::keyClick(prefs.findChild<QWidget*>(t.control), Qt::Key_F1);
    QCOMPARE(ShownTopic(), QString(t.topic));
  }
  // A tab clicked holds the focus on the tab bar, which belongs to the tab widget: the page on show decides.
  const char* tabTopics[] = {"/files/params.common.html", "/files/params.confirm.html", "/files/params.language.html"};
  QTabBar* bar = prefs.Pages()->tabBar();
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    QTest::keyClick(bar, Qt::Key_F1);
    QCOMPARE(ShownTopic(), QString(tabTopics[i]));
  }
  prefs.Pages()->setCurrentIndex(1);
  QTest::mouseClick(prefs.HelpButton(), Qt::LeftButton);
  QCOMPARE(ShownTopic(), QString("/files/params.html"));
}

void HelpContextTest::pickerHelp() {
  LanguageDialog picker(nullptr, kPages);
  picker.show();
  QTest::mouseClick(picker.AddNewLabel(), Qt::LeftButton);
  QCOMPARE(ShownTopic(), QString("/files/params.language.html"));
  // All three ways in lead to the same topic, so the window is closed between them to make each
  // one open it afresh.
  CloseHelpWindows();
  QTest::mouseClick(picker.HelpButton(), Qt::LeftButton);
  QCOMPARE(ShownTopic(), QString("/files/params.language.html"));
  CloseHelpWindows();
  QTest::keyClick(picker.List(), Qt::Key_F1);
  QCOMPARE(ShownTopic(), QString("/files/params.language.html"));
  // Help from inside a modal dialog can be used: the help window is modal itself.
  picker.hide();
  bool modal = false;
  // exec() blocks until the dialog closes, so the click is queued beforehand and runs inside the
  // dialog's own event loop.
  QTimer::singleShot(0, &picker, [&] {
    QTest::mouseClick(picker.HelpButton(), Qt::LeftButton);
    // The result is carried out in a flag because a failing QVERIFY in the lambda would return
    // from the lambda alone.
    modal = CurrentHelpWindow() && CurrentHelpWindow()->isModal();
    CloseHelpWindows();
    // Ends the dialog's event loop; without it exec() would not return and the test would hang.
    picker.reject();
  });
  picker.exec();
  QVERIFY(modal);
}

void HelpContextTest::missingPageIsTold() {
  test::ScriptedMessages boxes;
  QTemporaryDir empty;
  SetHelpFolder(empty.path());
  MainWindow main;
  main.findChild<QPushButton*>(objname::window::HelpButton)->click();
  // Restored before the checks, since a failing check returns at once and would leave later tests
  // with the empty folder.
  SetHelpFolder(kPages);
  QCOMPARE(boxes.shown.size(), std::size_t(1));
  QCOMPARE(boxes.shown[0].title, QString("Error"));
  // The temporary folder's name varies from run to run, so the text is compared at its start and
  // end only.
  QVERIFY(boxes.shown[0].text.startsWith("Can't open help file ("));
  QVERIFY(boxes.shown[0].text.endsWith("/files/contents.html)."));
  QVERIFY(!CurrentHelpWindow());
}

void HelpContextTest::helpWindowScreenshot() {
  QVERIFY(ShowHelpTopic("/files/params.language.html"));
  // This pointer is used again after two more ShowHelpTopic() calls, so the test relies on the
  // same window showing each topic.
  HelpWindow* w = CurrentHelpWindow();
  QVERIFY(w->windowTitle().contains("Interface Language"));
  // Links between pages are followed inside the window, and Back returns.
  QVERIFY(ShowHelpTopic("/files/contents.html"));
  w->Browser()->setSource(w->Browser()->source().resolved(QUrl("disk.html")));  // as a link click does
  QCOMPARE(w->CurrentTopic(), QString("/files/disk.html"));
  w->Browser()->backward();
  QCOMPARE(w->CurrentTopic(), QString("/files/contents.html"));
  QVERIFY(ShowHelpTopic("/files/params.language.html"));
  test::SaveShot(w, "help_window");
}

// The test class is defined in this .cpp file, so its moc output is included below; Q_OBJECT needs
// it to link.
QTEST_MAIN(HelpContextTest)
#include "help_context_test.moc"
