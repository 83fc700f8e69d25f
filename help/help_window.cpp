/*
 * Turns a topic path into a local HTML page and shows it in one shared browser window.
 * ShowHelpTopic checks the topic with HelpFile, makes the window if there is none, and hands the
 * topic to ShowTopic, which sets the browser's source. The browser's own signals then lead to
 * Refresh, so links followed inside a page update the buttons and title as well. The replaced
 * folder and the window pointer live in function-local statics. The pointer clears itself when the
 * window is destroyed, and a later call makes a new one.
 */
#include "help/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "i18n/qt/form_translation.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

QPointer<HelpWindow>& Window() {
  static QPointer<HelpWindow> window;
  return window;
}

constexpr const char* kContents = "/files/contents.html";

QString TitleText() { return QString::fromStdString(TranslatedText(msg::HelpTitle)); }

}  // namespace

// No separator is put between the two parts, so DataFolder() has to end in one.
QString HelpFolder() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  return QString::fromStdString(DataFolder()) + "help";
}

void SetHelpFolder(const QString& folder) { FolderOverride() = folder; }

// Gives the subfolder that HelpFile tries first. A digit, dot or slash in the code refuses it
// whole: "pt_BR" passes, "es-419" gives an empty result and so the English pages.
QString HelpLanguage() {
  const QString code = QString::fromStdString(TranslatedText(msg::LanguageCode)).trimmed();
  // A code is a folder name, nothing more (the language file is untrusted input).
  for (QChar c : code)
    if (!c.isLetter() && c != '-' && c != '_') return {};
  return code == "en" ? QString() : code;
}

// For "/files/disk.html#top" and the language "de" this tries <folder>/de/files/disk.html, then
// <folder>/files/disk.html. The fragment is cut off first, since it is no part of a file name.
QString HelpFile(const QString& topic) {
  QString path = topic.section('#', 0, 0);
  // The path is appended straight to the folder, so it has to bring its own slash. Whole
  // components are compared: "/a/../b" is refused, "/a..b.html" is not.
  if (!path.startsWith('/') || path.split('/').contains("..")) return {};
  // The page in the language in use, else the English one.
  if (const QString code = HelpLanguage(); !code.isEmpty()) {
    const QFileInfo translated(HelpFolder() + "/" + code + path);
    if (translated.isFile()) return translated.absoluteFilePath();
  }
  const QFileInfo fi(HelpFolder() + path);
  return fi.isFile() ? fi.absoluteFilePath() : QString();
}

HelpWindow::HelpWindow() {
  setObjectName("HelpWindow");
  setWindowTitle(TitleText());
  setAttribute(Qt::WA_QuitOnClose, false);  // the help never keeps the program running
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* bar = new QHBoxLayout;
  back_ = new QPushButton("< &Back", this);
  back_->setObjectName("HelpBack");
  forward_ = new QPushButton("&Forward >", this);
  forward_->setObjectName("HelpForward");
  auto* contents = new QPushButton("&Contents", this);
  contents->setObjectName("HelpContents");
  auto* close = new QPushButton("Close", this);
  close->setObjectName("HelpClose");
  bar->addWidget(back_);
  bar->addWidget(forward_);
  bar->addWidget(contents);
  bar->addStretch();
  bar->addWidget(close);
  layout->addLayout(bar);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  browser_->setAccessibleName("Help page");
  browser_->setOpenExternalLinks(true);
  layout->addWidget(browser_, 1);

  connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(kContents); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] { Refresh(); });
  connect(browser_, &QTextBrowser::historyChanged, this, [this] { Refresh(); });

  TranslateForms(this);  // section "HelpWindow": its buttons
  resize(720, 560);
  // Needs the size set just before. On a free area of 1920 x 1080 at the origin the centres are
  // (959, 539) and (359, 279), which puts the window at (600, 260).
  if (QScreen* sc = QApplication::primaryScreen()) move(sc->availableGeometry().center() - rect().center());
  Refresh();
}

bool HelpWindow::ShowTopic(const QString& topic) {
  const QString file = HelpFile(topic);
  if (file.isEmpty()) return false;
  QUrl url = QUrl::fromLocalFile(file);
  const QString fragment = topic.section('#', 1);
  if (!fragment.isEmpty()) url.setFragment(fragment);
  browser_->setSource(url);
  return true;
}

// The reverse of HelpFile: with the root /opt/help, /opt/help/de/files/disk.html becomes
// /de/files/disk.html, and then /files/disk.html if "de" is in use.
QString HelpWindow::CurrentTopic() const {
  const QString file = browser_->source().toLocalFile();
  const QString root = QFileInfo(HelpFolder()).absoluteFilePath();
  // The added slash keeps a sibling such as /opt/help2 from counting as inside /opt/help.
  if (file.isEmpty() || !file.startsWith(root + "/")) return {};
  QString topic = file.mid(root.size());
  // A translated page stands for the same topic.
  if (const QString code = HelpLanguage(); !code.isEmpty() && topic.startsWith("/" + code + "/"))
    topic = topic.mid(code.size() + 1);
  return topic;
}

void HelpWindow::Refresh() {
  back_->setEnabled(browser_->isBackwardAvailable());
  forward_->setEnabled(browser_->isForwardAvailable());
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? TitleText() : TitleText() + " - " + title);
}

bool ShowHelpTopic(const QString& topic) {
  if (HelpFile(topic).isEmpty()) return false;
  QPointer<HelpWindow>& w = Window();
  if (!w) {
    w = new HelpWindow;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { CloseHelpWindows(); });
  }
  // A window outside a modal dialog cannot be used while the dialog is up.
  const QWidget* modal = QApplication::activeModalWidget();
  const Qt::WindowModality wanted = modal && modal != w ? Qt::ApplicationModal : Qt::NonModal;
  // Qt applies a changed modality only when a window is shown anew, hence the hide here and the
  // show further down.
  if (w->windowModality() != wanted) {
    w->hide();
    w->setWindowModality(wanted);
  }
  w->ShowTopic(topic);
  w->show();
  w->raise();
  w->activateWindow();
  return true;
}

HelpWindow* CurrentHelpWindow() { return Window(); }

// Deleting the window clears the shared QPointer, so a second call finds nothing to do.
void CloseHelpWindows() {
  if (HelpWindow* w = Window()) {
    w->close();
    delete w;
  }
}

}  // namespace gleaner
