#pragma once
// The program's manual: HTML pages shipped beside the program (help/files/...,
// translations in help/<language code>/files/...) shown in a window of our own. A topic is a path inside the help folder,
// "/files/disk.html".
#include <QString>
#include <QWidget>

class QTextBrowser;
class QPushButton;

namespace gleaner {

// The folder holding the help pages: "<DataFolder>help", unless replaced.
QString HelpFolder();
// Replaces the folder (tests, or a folder given on start); empty restores the default.
void SetHelpFolder(const QString& folder);
// The file of a topic: the page in the language in use ("<folder>/de/files/
// disk.html" for strLanguageCode "de") where there is one, else the English
// page; empty when there is no such page or the topic leaves the folder.
QString HelpFile(const QString& topic);
// The folder name of the language in use's pages (empty: English).
QString HelpLanguage();

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  HelpWindow();
  // Shows the page of topic; false (and nothing changes) when there is none.
  bool ShowTopic(const QString& topic);
  // The topic on show ("/files/disk.html"), fragment left out.
  QString CurrentTopic() const;
  QTextBrowser* Browser() const { return browser_; }

 private:
  void Refresh();
  QTextBrowser* browser_;
  QPushButton* back_;
  QPushButton* forward_;
};

// Shows topic in the one help window (made on first use), raised. While a
// modal dialog is up the help window is modal itself, so it can be read and
// closed; otherwise it stays beside the program. False when the page is missing.
bool ShowHelpTopic(const QString& topic);
// The help window, or nullptr while none was shown.
HelpWindow* CurrentHelpWindow();
// Closes and destroys the help window (at exit).
void CloseHelpWindows();

}  // namespace gleaner
