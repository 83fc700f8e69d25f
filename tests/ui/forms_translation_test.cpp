// Form translation: the key syntax over a fixture window holding one
// component of every kind, and the shipped language files against the real
// windows and the message catalogue.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "i18n/language_file.h"
#include "i18n/qt/form_translation.h"
#include "i18n/safe_format.h"
#include "i18n/translate.h"
#include "ui/confirmation_dialog.h"
#include "ui/language_dialog.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/preferences_dialog.h"
#include "ui/rename_dialog.h"
#include "ui/wait_dialog.h"

using namespace gleaner;

namespace {

// Checks which texts of a window a language file can change, and whether the shipped files agree
// with the program. The syntax tests use a window built by hand: Changes records its texts,
// translates it from a string and returns just the differences, so a text changed by mistake shows
// up as well. The shipped files are then compared in both directions, catalogue messages looked up
// in the files and file keys looked up in the real windows. The open language file is global state
// that the later tests set or close and cleanup closes; Changes goes around it by passing its own
// file.
const QString kSource = QStringLiteral(GLEANER_SOURCE_DIR);

// A window with one component of every kind the translation knows.
struct Fixture {
  // Owns the whole fixture: the other widgets are its descendants and are deleted with it.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // Keys address components by object name, so each one a row mentions must be named here.
  // Renaming one means changing the rows and Texts along with it.
  Fixture() {
    QWidget* w = window.get();
    w->setObjectName("MainForm");
    w->setWindowTitle("Gleaner 2  ");
    auto* next = new QPushButton("&Next >", w);
    next->setObjectName("ButtonNext");
    auto* back = new QPushButton("< &Back", w);
    back->setObjectName("ButtonBack");
    auto* label = new QLabel("Note", w);
    label->setObjectName("LabelNote");
    auto* memo = new QPlainTextEdit("one\ntwo\nthree", w);
    memo->setObjectName("Memo1");
    auto* combo = new QComboBox(w);
    combo->setObjectName("DriveDamageBox");
    // Six entries, numbered 0 to 5, so items[6] in the rows is the first index past the end.
    combo->addItems({"Unknown", "Very significant", "Significant", "Moderate ", "Light", "Practically non-existent"});
    auto* tree = new QTreeWidget(w);
    tree->setObjectName("CopyTree");
    tree->setHeaderLabels({"Name", "Percent"});
    auto* tabs = new QTabWidget(w);
    tabs->setObjectName("PageControl");
    // Created without a parent; addTab places it inside the tab widget, and with it the window.
    auto* page = new QWidget;
    page->setObjectName("CommonSetting");
    tabs->addTab(page, "Common Setting");
    auto* group = new QGroupBox("Copy mode:", page);  // nested inside a page
    group->setObjectName("CopyModeGroup");
    auto* box = new QCheckBox("Keep", group);
    box->setObjectName("KeepBox");
    auto* edit = new QLineEdit("typed by the user", w);
    edit->setObjectName("EditName");
    auto* menu = new QMenu(w);
    menu->setObjectName("menu");
    menu->addAction("&About...")->setObjectName("MenuAbout");
    // A dialog of its own inside the window: translated from its own section only.
    auto* dialog = new QDialog(w);
    dialog->setObjectName("WaitScreen");
    // Shares its name with the window's own Next button on purpose: a translation that searched by
    // name alone would change this one too.
    auto* inner = new QPushButton("Cancel", dialog);
    inner->setObjectName("ButtonNext");
  }
};

// Every translatable text of the fixture, keyed like a language file.
QMap<QString, QString> Texts(QWidget* w) {
  // Takes a flat snapshot in which two snapshots of one window can be compared key by key. The
  // type checks are separate rather than exclusive, so one component can supply a caption and a
  // hint.
  QMap<QString, QString> m;
  m["Caption"] = w->windowTitle();
  for (QObject* o : w->findChildren<QObject*>()) {
    const QString n = o->objectName();
    // Qt adds unnamed helper objects inside compound widgets. No key can address them, and they
    // would overwrite one another under an empty name.
    if (n.isEmpty()) continue;
    // Without the prefix, both buttons called ButtonNext would share one key and a change to one
    // of them could stay hidden.
    const QString scope = qobject_cast<QDialog*>(o->parent()) ? "WaitScreen." : "";
    if (auto* b = qobject_cast<QAbstractButton*>(o)) m[scope + n + ".Caption"] = b->text();
    if (auto* l = qobject_cast<QLabel*>(o)) m[n + ".Caption"] = l->text();
    if (auto* a = qobject_cast<QAction*>(o)) m[n + ".Caption"] = a->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) m[n + ".Caption"] = g->title();
    if (auto* e = qobject_cast<QLineEdit*>(o)) m[n + ".Text"] = e->text();
    // The memo is recorded as a single text, so a change to one line shows up as the whole memo
    // with its line breaks.
    if (auto* p = qobject_cast<QPlainTextEdit*>(o)) m[n + ".lines"] = p->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(o))
      for (int i = 0; i < c->count(); ++i) m[n + QString(".items[%1]").arg(i)] = c->itemText(i);
    if (auto* t = qobject_cast<QTreeWidget*>(o))
      for (int i = 0; i < t->columnCount(); ++i) m[n + QString(".Columns[%1]").arg(i)] = t->headerItem()->text(i);
    // A tab's caption is stored under the name of its page, because language files address the
    // page and not the tab widget.
    if (auto* t = qobject_cast<QTabWidget*>(o)) m["CommonSetting.Caption"] = t->tabText(0);
    if (auto* wd = qobject_cast<QWidget*>(o); wd && !wd->toolTip().isEmpty()) m[scope + n + ".Hint"] = wd->toolTip();
  }
  return m;
}

// The fixture's texts that differ after translating with `lng`.
QMap<QString, QString> Changes(const char* lng) {
  Fixture f;
  const QMap<QString, QString> before = Texts(f.window.get());
  const LanguageFile file = LanguageFile::Parse(lng);
  // The parsed file is handed over directly, so the result does not depend on which language file
  // is open.
  TranslateFormFrom(&file, f.window.get());
  const QMap<QString, QString> after = Texts(f.window.get());
  QMap<QString, QString> diff;
  // A hint that did not exist before has no key in the first snapshot. It counts as changed
  // because value() gives an empty string for it.
  for (auto it = after.begin(); it != after.end(); ++it)
    if (before.value(it.key()) != it.value()) diff[it.key()] = it.value();
  return diff;
}

// "key=value" lines of one section of a language file, in file order.
QList<QPair<QString, QString>> SectionEntries(const QString& path, const QString& section) {
  QFile f(path);
  // An unreadable file looks like one without entries; the caller notices through the sections it
  // requires.
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QPair<QString, QString>> out;
  QString current;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    // Trimming also removes a carriage return at the end. "[ Misc ]" opens the section "Misc", and
    // an entry is split at its first "=" only, so "A.Caption=x=y" gives the value "x=y".
    if (line.startsWith('[') && line.endsWith(']')) current = line.mid(1, line.size() - 2).trimmed();
    else if (current.compare(section, Qt::CaseInsensitive) == 0 && line.contains('=') && !line.startsWith(';'))
      out.append({line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed()});
  }
  return out;
}

// Keys and defaults of the message catalogue, read from its header.
QList<QPair<QString, QString>> CatalogueMessages() {
  QFile f(kSource + "/i18n/catalogue.h");
  // Returning nothing is caught by the caller, which demands more than 80 messages.
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(f.readAll());
  // Captures the key and the default text of each declaration. An escaped quote does not end the
  // text: Message Foo{"Key_1", "Say \"hi\""} gives Key_1 and the complete phrase, with the
  // backslashes still in it.
  static const QRegularExpression re(R"re(Message\s+\w+\{"([^"]+)",\s*"((?:[^"\\]|\\.)*)"\})re");
  QList<QPair<QString, QString>> out;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    QString def = m.captured(2);
    // Undoes the two escapes for quote and backslash, so the default reads as it does in the
    // running program. Other escapes stay as two characters.
    def.replace("\\\"", "\"").replace("\\\\", "\\");
    out.append({m.captured(1), def});
  }
  return out;
}

const char* kShipped[] = {"Deutsch.lng", "Russian.lng"};

}  // namespace

class FormsTranslationTest : public QObject {
  Q_OBJECT
 private slots:
  // Also runs after a test that failed halfway, so a file left open cannot translate the windows
  // of the next test.
  void cleanup() { CloseLanguageFile(); }
  void keySyntax_data();
  void keySyntax();
  void noFileInUseChangesNothing();
  void shippedFilesCoverCatalogue();
  void shippedFilesNameRealComponents();
  void shippedFileTranslatesMainWindow();
};

// A row lists every text that may change, and an empty list means that none may. The order within
// a row is free, since both sides are sorted before they are compared.
void FormsTranslationTest::keySyntax_data() {
  QTest::addColumn<QString>("lng");
  QTest::addColumn<QStringList>("expected");  // "key=value" of every text that changes
  QTest::newRow("one caption changes one text") << "[MainForm]\nMainForm.ButtonNext.Caption=Weiter >"
                                                << QStringList{"ButtonNext.Caption=Weiter >"};
  QTest::newRow("window caption, hint, column, tab, group, menu entry")
      << "[MainForm]\nMainForm.Caption=Ernte\nMainForm.ButtonBack.Hint=Zurueck\n"
         "MainForm.CopyTree.Columns[1].Caption=Prozent\nMainForm.CommonSetting.Caption=Allgemein\n"
         "MainForm.CopyModeGroup.Caption=Modus:\nMainForm.MenuAbout.Caption=&Info...\n"
         "MainForm.KeepBox.Caption=Behalten"
      << QStringList{"Caption=Ernte",           "ButtonBack.Hint=Zurueck",     "CopyTree.Columns[1]=Prozent",
                     "CommonSetting.Caption=Allgemein", "CopyModeGroup.Caption=Modus:", "MenuAbout.Caption=&Info...",
                     "KeepBox.Caption=Behalten"};
  // A key whose property does not belong to the kind of component is ignored, even though the
  // component exists.
  QTest::newRow("a label is not a memo") << "[MainForm]\nMainForm.LabelNote.lines[0]=Hinweis" << QStringList{};
  QTest::newRow("an edit's text is no caption") << "[MainForm]\nMainForm.EditName.Caption=x" << QStringList{};
  QTest::newRow("memo: empty blanks, beyond the end and fsdef do nothing, key case ignored")
      << "[MainForm]\nMainForm.Memo1.Lines[1]=\nMainForm.Memo1.lines[5]=six\nMainForm.Memo1.lines[0]=fsdef\n"
         "mainform.memo1.LINES[2]=drei"
      << QStringList{"Memo1.lines=one\n\ndrei"};
  // Only the lower-case spelling means "keep the design"; FSDEF is an ordinary text and replaces
  // the line.
  QTest::newRow("memo: fsdef is compared with letter case")
      << "[MainForm]\nMainForm.Memo1.lines[0]=FSDEF" << QStringList{"Memo1.lines=FSDEF\ntwo\nthree"};
  QTest::newRow("combo: beyond the end and empty do nothing")
      << "[MainForm]\nMainForm.DriveDamageBox.items[6]=x\nMainForm.DriveDamageBox.items[0]=\n"
         "MainForm.DriveDamageBox.items[2]=Erheblich"
      << QStringList{"DriveDamageBox.items[2]=Erheblich"};
  QTest::newRow("empty values keep the design") << "[MainForm]\nMainForm.Caption=\nMainForm.ButtonNext.Caption=\n"
                                                   "MainForm.CopyTree.Columns[0].Caption="
                                                << QStringList{};
  // Neither key works: the first stands in a section with the wrong name, and the second begins
  // with the wrong name as well.
  QTest::newRow("section is the component name, not the class") << "[TMainForm]\nMainForm.ButtonNext.Caption=x\n"
                                                                    "TMainForm.ButtonNext.Caption=y"
                                                                 << QStringList{};
  // Only the window is translated here, so even the dialog's own, correct section changes nothing.
  QTest::newRow("a dialog inside takes nothing from the window's section")
      << "[MainForm]\nMainForm.WaitScreen.ButtonNext.Caption=x\n[WaitScreen]\nWaitScreen.ButtonNext.Caption=y"
      << QStringList{};
  QTest::newRow("entries of other windows and Misc are not used")
      << "[Misc]\nMainForm.ButtonNext.Caption=x\n[PreferencesForm]\nMainForm.ButtonNext.Caption=y" << QStringList{};
}

// The lists are compared as a whole, so a text that changed without being expected fails the row
// just like one that did not change.
void FormsTranslationTest::keySyntax() {
  QFETCH(QString, lng);
  QFETCH(QStringList, expected);
  const QByteArray bytes = lng.toUtf8();
  const QMap<QString, QString> diff = Changes(bytes.constData());
  QStringList got;
  for (auto it = diff.begin(); it != diff.end(); ++it) got << it.key() + "=" + it.value();
  got.sort();
  expected.sort();
  QCOMPARE(got, expected);
}

void FormsTranslationTest::noFileInUseChangesNothing() {
  CloseLanguageFile();
  Fixture f;
  const auto before = Texts(f.window.get());
  TranslateForms(f.window.get());
  // A null entry in the list must be passed over, without a crash and without stopping the others.
  TranslateForms({nullptr, f.window.get()});
  QCOMPARE(Texts(f.window.get()), before);
  // An empty value is refused even for a property the button has, and the next line refuses a
  // property it lacks. The result tells the caller whether the text was set.
  QVERIFY(!SetTextProperty(f.window->findChild<QPushButton*>(objname::window::NextButton), "Caption", QString()));
  QVERIFY(!SetTextProperty(f.window->findChild<QPushButton*>(objname::window::NextButton), "Items", "x"));
}

// Every message key, with placeholders that fit the English default, in both files.
void FormsTranslationTest::shippedFilesCoverCatalogue() {
  const auto messages = CatalogueMessages();
  // If the pattern stopped matching the header, the loops below would have nothing to check and
  // the test would pass without testing.
  QVERIFY(messages.size() > 80);
  for (const char* name : kShipped) {
    const QString path = kSource + "/i18n/languages/" + name;
    auto file = LanguageFile::Load(path.toStdString());
    QVERIFY2(file, qPrintable(path));
    for (const auto& [key, def] : messages) {
      // A key that is present but has no text counts as missing.
      const auto v = file->Lookup("Misc", key.toStdString());
      QVERIFY2(v && !v->empty(), qPrintable(QString("%1: %2 missing").arg(name, key)));
      // The translation is checked against the English default, because the program fills both
      // with the same arguments.
      QVERIFY2(FormatFits(*v, def.toStdString()),
               qPrintable(QString("%1: %2 does not fit \"%3\"").arg(name, key, def)));
    }
  }
}

// Each key of a window section names a component of that window which has the property.
void FormsTranslationTest::shippedFilesNameRealComponents() {
  QString folder = kSource + "/i18n/languages";
  // The windows are built with no language file open. That does not affect the lookup, which goes
  // by object name.
  MainWindow main;
  PreferencesDialog prefs(nullptr, folder);
  LanguageDialog picker(nullptr, folder);
  ConfirmationDialog confirm;
  RenameDialog rename;
  WaitDialog wait(nullptr);
  const QList<QWidget*> windows{&main, &prefs, &picker, &confirm, &rename, &wait};
  for (const char* name : kShipped) {
    const QString path = folder + "/" + name;
    for (QWidget* w : windows) {
      const QString section = w->objectName();
      const auto entries = SectionEntries(path, section);
      // Only these three windows must have a section in both files. For the others a missing
      // section is accepted, and the loop below simply has nothing to do.
      if (section == "MainForm" || section == "PreferencesForm" || section == "LanguageSelectForm")
        QVERIFY2(!entries.isEmpty(), qPrintable(QString("%1 has no section %2").arg(name, section)));
      for (const auto& [key, value] : entries) {
        const QString where = QString("%1 [%2] %3").arg(name, section, key);
        QVERIFY2(key.startsWith(section + "."), qPrintable(where));
        // The first group is the component and the second the property. "MainForm.Caption" leaves
        // the first group empty, while "MainForm.CopyTree.Columns[1].Caption" gives CopyTree and
        // Columns[1].Caption.
        static const QRegularExpression re(R"(^[^.]+\.(?:([^.]+)\.)?(Caption|Hint|items\[\d+\]|lines\[\d+\]|Columns\[\d+\]\.Caption)$)",
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(key);
        QVERIFY2(m.hasMatch(), qPrintable(where));
        if (m.captured(1).isEmpty()) continue;  // the window's own caption
        // Searches through all levels, so components inside tabs and groups are found, but the
        // letter case of the name has to match.
        QObject* c = w->findChild<QObject*>(m.captured(1));
        QVERIFY2(c, qPrintable(where + ": no such component"));
        // SetTextProperty refuses empty values, so a caption key with no text after "=" fails here
        // too. The windows really change, which does no harm because later checks go by object
        // name.
        if (m.captured(2) == "Caption") {
          // Applying the value must take: the component has a caption.
          QVERIFY2(SetTextProperty(c, "Caption", value), qPrintable(where + ": no caption"));
        }
        if (m.captured(2).startsWith("items")) QVERIFY2(qobject_cast<QComboBox*>(c), qPrintable(where));
      }
    }
  }
}

void FormsTranslationTest::shippedFileTranslatesMainWindow() {
  // Opened before the window is built, and under a spelling that differs from Deutsch.lng on disk,
  // so the lookup has to ignore letter case.
  QVERIFY(OpenLanguageFile((kSource + "/i18n/languages").toStdString(), "deutsch.lng"));
  MainWindow main;
  QCOMPARE(main.findChild<QPushButton*>(objname::window::NextButton)->text(), QString("&Weiter >"));
  QCOMPARE(main.findChild<QComboBox*>(objname::copyopts::DamageCombo)->itemText(0), QString("Unbekannt"));
  // Windows made by the main window translate themselves from their own sections.
  QCOMPARE(main.WaitScreen().CancelButton()->text(), QString("Abbrechen"));
  // Closing the file decides what later windows look like: the next one is built in English
  // although the German one still exists.
  CloseLanguageFile();
  MainWindow english;
  QCOMPARE(english.findChild<QPushButton*>(objname::window::NextButton)->text(), QString("&Next >"));
}

QTEST_MAIN(FormsTranslationTest)
#include "forms_translation_test.moc"
