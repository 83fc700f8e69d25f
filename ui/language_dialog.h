#pragma once
// LanguageDialog: the first-start language picker. Lists the built-in
// English texts and every language file of the data folder, each with its
// flag, and stores the choice in the "language" setting.
#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace gleaner {

class LanguageDialog : public QDialog {
  Q_OBJECT
 public:
  // Lists the language files of folder (DataFolder() when empty).
  explicit LanguageDialog(QWidget* parent = nullptr, const QString& folder = QString());

  QTreeWidget* List() const { return list_; }
  QLabel* AddNewLabel() const { return addNew_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* HelpButton() const { return help_; }
  // The text of the selected entry; empty when none is selected.
  QString SelectedName() const;

  // Applies the dialog's result (QDialog::Accepted or not) to Settings.language
  // and the language file in use: a language entry stores "<name>.lng" and
  // opens that file from folder; "English (Default)" or no entry stores an
  // empty value and closes the file; any other result changes nothing.
  static void ApplyChoice(int result, const QString& selected, const QString& folder);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Fill();
  QString folder_;
  QTreeWidget* list_;
  QLabel* addNew_;
  QPushButton* ok_;
  QPushButton* help_;
};

// Shows the picker modally and applies the choice (first start only; the
// caller saves the settings afterwards).
void ShowLanguagePicker();
// Opens the language file named by the "language" setting (start-up, before
// the main window is made); the built-in texts stay when it is "default",
// empty or a file that is not there.
void OpenLanguageOfSettings(const std::string& folder);
void OpenLanguageOfSettings();

}  // namespace gleaner
