// The language picker and the preferences dialog: names, sorting and flags of
// the language files, the stored choice, and the whole path from the picker
// through the settings store and start-up to translated windows.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "i18n/catalogue.h"
#include "i18n/qt/language_names.h"
#include "i18n/translate.h"
#include "settings/explorer_integration.h"
#include "settings/settings.h"
#include "ui/language_flags.h"
#include "ui/language_dialog.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/preferences_dialog.h"
#include "ui/qt_language.h"
#include "ui/wait_dialog.h"
#include "util/utils.h"
#include "wizard_support.h"

using namespace gleaner;

namespace {

const QString kShipped = QStringLiteral(GLEANER_SOURCE_DIR "/i18n/languages");

// A folder of language files, each holding "[Misc]" and one text.
struct LanguageFolder {
  QTemporaryDir dir;
  // The one text is the file's own name as spelled on disk, so a test can tell from a translated
  // text which file was opened.
  explicit LanguageFolder(const QStringList& names) {
    for (const QString& n : names) test::MakeFile(dir.path() + "/" + n, "[Misc]\nStat_3=" + n.toUtf8() + "\n");
  }
  QString path() const { return dir.path(); }
};

// Returns the rows in the order shown, so a comparison checks the sorting as well as the names.
QStringList Entries(QTreeWidget* list) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
  return out;
}

QStringList Entries(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Compares pixels, as two icons made apart are different objects. Both sides go to ARGB32 first
// because QImage also counts a different format as unequal.
bool SamePicture(const QIcon& icon, int index) {
  return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
         LanguagePicture(index).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class FormsLanguageTest : public QObject {
  Q_OBJECT
 private slots:
  // The open language file and Settings are shared by the whole program, so each test starts
  // without a file and with default settings; otherwise the choice of one test would show up in
  // the next.
  void init() {
    CloseLanguageFile();
    Settings = SettingsRec{};
  }
  void cleanup() { CloseLanguageFile(); }

  void capitalizeName_data();
  void capitalizeName();
  void languageNamesSkipOthers();
  void pictures();
  void pickerListsSortedWithPictures();
  void pickerChoice_data();
  void pickerChoice();
  void pickerOffersTheEnvironmentsLanguage();
  void pickerDoubleClickIsOk();
  void preferencesListRebuiltOnEveryShowing();
  void preferencesOk_data();
  void preferencesOk();
  void preferencesCancelChangesNothing();
  void preferencesScreenshots();
  void pickerToTranslatedWindows();
  void nativeNamesAndQtTexts();
  void fileDialogsSpeakTheLanguage_data();
  void fileDialogsSpeakTheLanguage();
};

// The pickers show each shipped language by its own name and store its file;
// Qt's own texts and the locale follow the language in use, and go back with it.
void FormsLanguageTest::nativeNamesAndQtTexts() {
  QCOMPARE(LanguageDisplayName(kShipped, "Russian"), QString::fromUtf8("Русский"));
  QCOMPARE(LanguageDisplayName(kShipped, "Deutsch"), QString("Deutsch"));
  LanguageFolder plain({"Polski.lng"});
  QCOMPARE(LanguageDisplayName(plain.path(), "Polski"), QString("Polski"));  // no name of its own: the file's

  Settings.language = "Russian.lng";
  PreferencesDialog prefs(nullptr, kShipped);
  prefs.saveSettings = [] {};
  prefs.applyExplorer = [](bool) {};
  // Prepare fills the list and selects the entry for Settings.language, so it has to run after the
  // language is set and before the box is read.
  prefs.Prepare();
  QCOMPARE(prefs.LanguageBox()->currentText(), QString::fromUtf8("Русский"));
  // The box is searched by the shown name, while Apply stores the file: Deutsch becomes
  // Deutsch.lng.
  prefs.LanguageBox()->setCurrentIndex(prefs.LanguageBox()->findText("Deutsch"));
  prefs.Apply();
  QCOMPARE(Settings.language, std::string("Deutsch.lng"));

  // Builds a new box on each call, so the text read is that of the translation installed at that
  // moment.
  auto cancelText = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    return box.button(QMessageBox::Cancel)->text();
  };
  QVERIFY(OpenLanguageFile(kShipped.toStdString(), "Deutsch.lng"));
  // The result tells whether Qt's own translation was found. The locale is checked either way, as
  // it follows the language even without one.
  const bool translated = ApplyQtLanguage();
  QCOMPARE(QLocale().language(), QLocale::German);
  if (translated) QCOMPARE(cancelText().remove(QLatin1Char('&')), QString("Abbrechen"));
  CloseLanguageFile();
  // With no file in use the answer is false, and Qt's texts must be English again.
  QVERIFY(!ApplyQtLanguage());
  QCOMPARE(cancelText().remove(QLatin1Char('&')), QString("Cancel"));
  // The default locale holds for the whole process, so it is put back for the tests that follow.
  QLocale::setDefault(QLocale::c());
  // The skip comes last: by now everything that does not need Qt's translation has been checked.
  if (!translated) QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
}

// The pickers of the Browse buttons are Qt's own file and folder dialogs: in
// the language in use through Qt's translation (a picture of each is kept).
void FormsLanguageTest::fileDialogsSpeakTheLanguage_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("tag");
  QTest::newRow("German") << "Deutsch.lng" << "de";
  QTest::newRow("Russian") << "Russian.lng" << "ru";
}

void FormsLanguageTest::fileDialogsSpeakTheLanguage() {
  QFETCH(QString, file);
  QFETCH(QString, tag);
  QVERIFY(OpenLanguageFile(kShipped.toStdString(), file.toStdString()));
  // Unlike nativeNamesAndQtTexts, nothing here can be checked without Qt's translation, so the
  // test ends at once; cleanup still closes the language file.
  if (!ApplyQtLanguage()) QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
  for (QFileDialog::FileMode mode : {QFileDialog::ExistingFile, QFileDialog::Directory}) {
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // what Qt shows where no desktop provides one
    dialog.setFileMode(mode);
    dialog.resize(640, 420);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // lookInLabel and buttonBox are object names inside Qt's own dialog. A native dialog would not
    // have these child widgets, so the lookups depend on DontUseNativeDialog.
    const auto* label = dialog.findChild<QLabel*>("lookInLabel");
    QVERIFY(label);
    // Only asks that the English text is gone, so the test does not hang on the wording of Qt's
    // translation. The & of the shortcut is removed because it can stand before any letter.
    QVERIFY2(label->text().remove('&') != "Look in:", qPrintable(label->text()));
    const auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(buttons && buttons->button(QDialogButtonBox::Cancel));
    QVERIFY2(buttons->button(QDialogButtonBox::Cancel)->text().remove('&') != "Cancel",
             qPrintable(buttons->button(QDialogButtonBox::Cancel)->text()));
    test::SaveShot(&dialog, QString("file_dialog_%1_%2").arg(tag, mode == QFileDialog::Directory ? "folder" : "file"));
  }
  CloseLanguageFile();
  ApplyQtLanguage();
  QLocale::setDefault(QLocale::c());
}

// Only the first letter of the whole name becomes upper case and the rest lower, so a second word
// starts small. The rule holds beyond ASCII too.
void FormsLanguageTest::capitalizeName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("shown");
  QTest::newRow("upper") << "RUSSIAN" << "Russian";
  QTest::newRow("lower") << "russian" << "Russian";
  QTest::newRow("two words") << "chinese TRADITIONAL" << "Chinese traditional";
  QTest::newRow("cyrillic") << "РУССКИЙ" << "Русский";
  QTest::newRow("umlaut first") << "ÜBERSETZT" << "Übersetzt";
  QTest::newRow("empty") << "" << "";
}

void FormsLanguageTest::capitalizeName() {
  QFETCH(QString, name);
  QFETCH(QString, shown);
  QCOMPARE(CapitalizeName(name), shown);
}

void FormsLanguageTest::languageNamesSkipOthers() {
  // russian.lng and Russian.lng come to the same capitalized name and are listed once, and the
  // ending counts in either case. The hidden file, the two with other endings and the folder made
  // below are left out, so two names remain of seven entries.
  LanguageFolder f({"russian.lng", "GERMAN.LNG", "Russian.lng", ".hidden.lng", "notes.txt", "x.lng.bak"});
  QDir(f.path()).mkdir("Folder.lng");
  QCOMPARE(LanguageNames(f.path()), (QStringList{"German", "Russian"}));
  // A folder that does not exist gives an empty list, not a failure.
  QCOMPARE(LanguageNames(f.path() + "/missing"), QStringList{});
}

void FormsLanguageTest::pictures() {
  const struct {
    const char* name;
    int index;
  } table[] = {{"English (Default)", 0}, {"English", 1},   {"Russian", 3},         {"Deutsch", 4},
               {"German", kUnknownLanguagePicture},        {"Francais", 5},        {"French", 6},
               {"Chinese simplified", 11},                 {"Serbian latin", 21},  {"Korean", 27},
               {"russian", kUnknownLanguagePicture},       {"", kUnknownLanguagePicture}};
  // The lookup is exact, case included: Russian is 3 but russian is unknown. Callers therefore
  // need names already capitalized, as LanguageNames returns them. German is unknown too, since
  // that flag is kept under Deutsch.
  for (const auto& t : table) QCOMPARE(LanguagePictureIndex(t.name), t.index);
  // Every picture is drawn, 16 x 16, and the flags differ from one another
  // (France is held twice on purpose).
  QList<QImage> seen;
  for (int i = 0; i < kLanguagePictureCount; ++i) {
    const QImage img = LanguagePicture(i).toImage();
    QCOMPARE(img.size(), QSize(16, 16));
    // One picture is appended per round, so seen[5] is the one for Francais when i is 6, the one
    // for French. Any other picture must differ from all those before it.
    if (i == 6) {
      QCOMPARE(img, seen[5]);
    } else {
      QVERIFY2(!seen.contains(img), qPrintable(QString("picture %1 repeats another").arg(i)));
    }
    seen << img;
  }
}

void FormsLanguageTest::pickerListsSortedWithPictures() {
  LanguageFolder f({"russian.lng", "GERMAN.LNG", "English.lng"});
  LanguageDialog form(nullptr, f.path());
  QCOMPARE(form.objectName(), QString("LanguageSelectForm"));
  QCOMPARE(Entries(form.List()), (QStringList{"English", "English (Default)", "German", "Russian"}));
  // Follows the sorted entries: English comes from a file and has picture 1, the built-in English
  // (Default) has 0, German has no flag under that name, and Russian has 3.
  const int expected[] = {1, 0, kUnknownLanguagePicture, 3};
  for (int i = 0; i < 4; ++i) QVERIFY(SamePicture(form.List()->topLevelItem(i)->icon(0), expected[i]));
  QCOMPARE(form.SelectedName(), QString("English (Default)"));
  QCOMPARE(form.List()->currentItem()->text(0), QString("English (Default)"));
  test::SaveShot(&form, "language_picker");
}

void FormsLanguageTest::pickerChoice_data() {
  QTest::addColumn<QString>("pick");  // entry selected; empty: none
  QTest::addColumn<int>("result");
  QTest::addColumn<QString>("stored");
  QTest::addColumn<bool>("inUse");
  // The stored name is the shown name plus .lng, not the spelling on disk: russian.lng is shown as
  // Russian and stored as Russian.lng.
  QTest::newRow("Russian, file spelled in lower case") << "Russian" << int(QDialog::Accepted) << "Russian.lng" << true;
  QTest::newRow("OK at once") << "English (Default)" << int(QDialog::Accepted) << "" << false;
  QTest::newRow("nothing selected") << "" << int(QDialog::Accepted) << "" << false;
  // An entry is selected here, yet without OK the setting keeps the marker written before the
  // dialog was made.
  QTest::newRow("closed without OK") << "Russian" << int(QDialog::Rejected) << "untouched" << false;
}

void FormsLanguageTest::pickerChoice() {
  QFETCH(QString, pick);
  QFETCH(int, result);
  QFETCH(QString, stored);
  QFETCH(bool, inUse);
  LanguageFolder f({"russian.lng", "GERMAN.LNG"});
  Settings.language = "untouched";
  LanguageDialog form(nullptr, f.path());
  // Drops the selection the dialog opens with, so that only the entry of the test case, or none,
  // is selected when SelectedName is read.
  form.List()->clearSelection();
  for (auto* item : form.List()->findItems(pick, Qt::MatchExactly)) item->setSelected(true);
  LanguageDialog::ApplyChoice(result, form.SelectedName(), f.path());
  QCOMPARE(QString::fromStdString(Settings.language), stored);
  QCOMPARE(LanguageFileInUse(), inUse);
  // The text is the name on disk, which shows that the stored Russian.lng was resolved to
  // russian.lng although the case differs.
  if (inUse) QCOMPARE(TranslatedText(msg::FileComplete), std::string("russian.lng"));
}

// No language chosen yet: the picker starts on the one LC_ALL, LC_MESSAGES
// or LANG asks for, found by the language files' own code.
void FormsLanguageTest::pickerOffersTheEnvironmentsLanguage() {
  const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
  // Puts the variables back on every way out, also when a failed QCOMPARE returns early. A
  // variable that was not set gives a null array and is unset again, instead of being left set but
  // empty.
  struct Restore {
    const QByteArray* saved;
    ~Restore() {
      const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
      for (int i = 0; i < 3; ++i) {
        if (saved[i].isNull()) qunsetenv(names[i]);
        else qputenv(names[i], saved[i]);
      }
    }
  } restore{saved};
  // A value of either variable on the machine running the test could decide over LANG and spoil
  // the cases below.
  qunsetenv("LC_ALL");
  qunsetenv("LC_MESSAGES");
  // There is no shipped French file to offer and C names no language, so both end at English
  // (Default).
  struct Case {
    const char* lang;
    QString selected;
  } cases[] = {{"de_DE.UTF-8", "Deutsch"}, {"ru_RU.UTF-8", "Russian"}, {"fr_FR.UTF-8", "English (Default)"},
               {"C.UTF-8", "English (Default)"}};
  for (const Case& c : cases) {
    qputenv("LANG", c.lang);
    LanguageDialog picker(nullptr, kShipped);
    QCOMPARE(picker.SelectedName(), c.selected);
    // The visible text is the language's own name, such as Русский, so the check reads the item's
    // user data, which holds the file name without its ending, the same value SelectedName
    // returns.
    QCOMPARE(picker.List()->currentItem()->data(0, Qt::UserRole).toString(), c.selected);
    if (c.selected == "Deutsch") test::SaveShot(&picker, "language_picker_de_DE");
  }
  qputenv("LANG", "de_DE.UTF-8");
  qputenv("LC_MESSAGES", "ru_RU.UTF-8");  // messages decide over LANG
  QCOMPARE(LanguageDialog(nullptr, kShipped).SelectedName(), QString("Russian"));
}

void FormsLanguageTest::pickerDoubleClickIsOk() {
  LanguageFolder f({"Deutsch.lng"});
  LanguageDialog form(nullptr, f.path());
  form.show();
  QTreeWidgetItem* item = form.List()->findItems("Deutsch", Qt::MatchExactly).value(0);
  QVERIFY(item);
  const QRect r = form.List()->visualItemRect(item);
  // The clicks go to the viewport because visualItemRect answers in its coordinates, not in those
  // of the tree widget.
  QTest::mouseClick(form.List()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(form.List()->viewport(), Qt::LeftButton, {}, r.center());
  QCOMPARE(form.result(), int(QDialog::Accepted));
  QVERIFY(!form.isVisible());
  QCOMPARE(form.SelectedName(), QString("Deutsch"));
}

void FormsLanguageTest::preferencesListRebuiltOnEveryShowing() {
  LanguageFolder f({"russian.lng", "Deutsch.lng"});
  Settings.language = "Russian.lng";
  PreferencesDialog prefs(nullptr, f.path());
  prefs.saveSettings = [] {};
  prefs.applyExplorer = [](bool) {};
  // Three showings in a row: a list that was added to instead of rebuilt would hold six entries at
  // the second showing.
  for (int i = 0; i < 3; ++i) {
    // ShowPage blocks until the dialog closes, so the click is queued first and runs once the
    // dialog's event loop is going. Without it the test would hang.
    QTimer::singleShot(0, &prefs, [&prefs] { prefs.CancelButton()->click(); });
    prefs.ShowPage(PreferencesDialog::Page::Language);
    // English (Default) leads the list here and only the languages after it are sorted, whereas
    // the picker sorts it in among them.
    QCOMPARE(Entries(prefs.LanguageBox()), (QStringList{"English (Default)", "Deutsch", "Russian"}));
    QCOMPARE(prefs.LanguageBox()->currentText(), QString("Russian"));
    QCOMPARE(prefs.Pages()->currentIndex(), 2);
  }
  // A file added while the program runs shows at the next showing.
  test::MakeFile(f.path() + "/Polski.lng", "[Misc]\n");
  // A stored file that is no longer in the folder selects the first entry, English (Default).
  Settings.language = "gone.lng";
  prefs.Prepare();
  QCOMPARE(Entries(prefs.LanguageBox()), (QStringList{"English (Default)", "Deutsch", "Polski", "Russian"}));
  QCOMPARE(prefs.LanguageBox()->currentIndex(), 0);
}

void FormsLanguageTest::preferencesOk_data() {
  QTest::addColumn<QString>("choose");
  QTest::addColumn<bool>("deleteFirst");
  QTest::addColumn<QString>("stored");
  QTest::newRow("a language") << "Russian" << false << "Russian.lng";
  QTest::newRow("English (Default) stores default") << "English (Default)" << false << "default";
  // The entry is still in the box when its file goes, so OK has to look at the folder again; it
  // stores default rather than a name that cannot be opened.
  QTest::newRow("file deleted before OK") << "Russian" << true << "default";
}

void FormsLanguageTest::preferencesOk() {
  QFETCH(QString, choose);
  QFETCH(bool, deleteFirst);
  QFETCH(QString, stored);
  LanguageFolder f({"russian.lng", "Deutsch.lng"});
  Settings.language = "Deutsch.lng";
  PreferencesDialog prefs(nullptr, f.path());
  // Holds the argument of every call, so comparing it with a list of one false proves both the
  // value and that there was a single call.
  QList<bool> registered;
  int saved = 0;
  prefs.applyExplorer = [&](bool on) { registered << on; };
  prefs.saveSettings = [&] { ++saved; };
  // The edits are queued to run inside ShowPage, because showing the dialog loads its controls
  // from Settings and would overwrite edits made earlier.
  QTimer::singleShot(0, &prefs, [&] {
    prefs.LanguageBox()->setCurrentText(choose);
    prefs.Box(objname::preferences::FileManagerMenuCheckBox)->setChecked(false);
    prefs.Box(objname::preferences::MarkCheckBox)->setChecked(false);
    prefs.Box(objname::preferences::ConfirmExitCheckBox)->setChecked(false);
    prefs.SplashTime()->setValue(7);
    if (deleteFirst) QFile::remove(f.path() + "/russian.lng");
    prefs.OkButton()->click();
  });
  QCOMPARE(prefs.ShowPage(PreferencesDialog::Page::Common), int(QDialog::Accepted));
  QCOMPARE(QString::fromStdString(Settings.language), stored);
  QCOMPARE(registered, QList<bool>{false});
  QCOMPARE(saved, 1);
  QVERIFY(!Settings.explorer && !Settings.mark && !Settings.ShutDown);
  QCOMPARE(Settings.ShowTimeSplash, 7);
  // The controls of these two settings were not touched, so OK must leave them on.
  QVERIFY(Settings.image && Settings.ShowSplash);
}

void FormsLanguageTest::preferencesCancelChangesNothing() {
  PreferencesDialog prefs(nullptr, kShipped);
  // Both callbacks raise the same counter, so zero at the end proves that neither ran.
  int calls = 0;
  prefs.applyExplorer = [&](bool) { ++calls; };
  prefs.saveSettings = [&] { ++calls; };
  QTimer::singleShot(0, &prefs, [&] {
    prefs.Box(objname::preferences::FileManagerMenuCheckBox)->setChecked(false);
    QTest::keyClick(&prefs, Qt::Key_Escape);
  });
  QCOMPARE(prefs.ShowPage(PreferencesDialog::Page::Common), int(QDialog::Rejected));
  QCOMPARE(calls, 0);
  // The unchecked box was only a state of the control; Settings is written on OK alone.
  QVERIFY(Settings.explorer);
  // The abandoned edit does not survive to the next showing.
  QTimer::singleShot(0, &prefs, [&] { prefs.CancelButton()->click(); });
  // Showing the dialog again loads the box from Settings, where the value is still on.
  prefs.ShowPage(PreferencesDialog::Page::Common);
  QVERIFY(prefs.Box(objname::preferences::FileManagerMenuCheckBox)->isChecked());
}

void FormsLanguageTest::preferencesScreenshots() {
  Settings.language = "Deutsch.lng";
  PreferencesDialog prefs(nullptr, kShipped);
  prefs.show();
  const char* names[] = {"preferences_common", "preferences_confirmations", "preferences_language"};
  // names[i] labels the picture of tab i, so the array has to keep the order of the tabs: common
  // 0, confirmations 1, language 2.
  for (int i = 0; i < 3; ++i) {
    prefs.Pages()->setCurrentIndex(i);
    test::SaveShot(&prefs, names[i]);
  }
  prefs.hide();
}

// The whole path: the picker stores the choice, the settings store keeps it,
// the next start opens the file and every window, run-time text and the
// file-manager entry speak the language.
void FormsLanguageTest::pickerToTranslatedWindows() {
  QTemporaryDir data;
  const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
  // Sends the file-manager entry written further down into the temporary folder, not into the data
  // folder of the user running the test.
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  {
    // First start: the picker, answered with the Russian entry and OK.
    LanguageDialog picker(nullptr, kShipped);
    // Queued before exec, which blocks until the OK click. The entry is found by its own name,
    // while the file stored for it is Russian.lng.
    QTimer::singleShot(0, &picker, [&picker] {
      auto* item = picker.List()->findItems(QString::fromUtf8("Русский"), Qt::MatchExactly).value(0);
      picker.List()->setCurrentItem(item);
      QTest::mouseClick(picker.OkButton(), Qt::LeftButton);
    });
    const int result = picker.exec();
    // ApplyChoice puts the file name into Settings and opens the file; SaveSettings then writes
    // Settings out for LoadSettings below to read.
    LanguageDialog::ApplyChoice(result, picker.SelectedName(), kShipped);
    SaveSettings();
    // The picker's own choice is in force at once.
    QCOMPARE(TranslatedText(msg::FileComplete), std::string("Готово"));
  }
  // Next start.
  CloseLanguageFile();
  // Clears the choice from memory, so that Russian.lng can only come back from the settings store.
  Settings = SettingsRec{};
  // False is no sign of failure here: the language saved above has been read, as the next check
  // shows.
  QVERIFY(!LoadSettings());
  QCOMPARE(Settings.language, std::string("Russian.lng"));
  // Has to come before the main window is built, since its texts are checked right after
  // construction with no further step to translate them.
  OpenLanguageOfSettings(kShipped.toStdString());
  QVERIFY(LanguageFileInUse());
  MainWindow main;
  QCOMPARE(main.findChild<QPushButton*>(objname::window::NextButton)->text(), QString("&Далее >"));
  QCOMPARE(main.findChild<QLabel*>(objname::welcome::WelcomeTitle)->text(), QString("Добро пожаловать"));
  QCOMPARE(main.Preferences().windowTitle(), QString("Настройки"));
  QCOMPARE(main.WaitScreen().windowTitle(), QString("Составление списка файлов"));
  // The number is put into the translated pattern at run time, so this covers texts that are not
  // fixed captions of a window.
  QCOMPARE(FormatText(msg::FilesCopied, 3), std::string("Скопировано файлов - 3"));
  // The file-manager entry takes the translated caption.
  WriteExplorerMenuValues();
  // True writes the entry under applications in the data folder, where the file is read back; the
  // call with false further down must succeed as well.
  QVERIFY(ApplyExplorerIntegration(true));
  QFile entry(data.path() + "/applications/" + QString::fromUtf8(kCopyEntryFile.data(), kCopyEntryFile.size()));
  QVERIFY(entry.open(QIODevice::ReadOnly));
  QVERIFY(QString::fromUtf8(entry.readAll()).contains("Копировать с помощью Gleaner..."));
  QVERIFY(ApplyExplorerIntegration(false));
  main.resize(760, 520);
  main.show();
  test::SaveShot(&main, "main_window_russian");
  main.hide();
  qputenv("XDG_DATA_HOME", oldDataHome);
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(FormsLanguageTest)
#include "forms_language_test.moc"
