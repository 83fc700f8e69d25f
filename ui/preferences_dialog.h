#pragma once
// PreferencesDialog: the program-wide preferences in three pages (common,
// confirmations, interface language). Refilled from Settings at every
// showing; OK stores and saves, Cancel drops the edits.
#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace gleaner {

class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Page { Common = 0, Confirmations = 1, Language = 2 };
  // Lists the language files of folder (DataFolder() when empty).
  explicit PreferencesDialog(QWidget* parent = nullptr, const QString& folder = QString());

  // Selects page and shows the dialog modally; the result of exec().
  int ShowPage(Page page);

  // Writes or removes the file-manager entries after OK (replaceable for tests).
  std::function<void(bool on)> applyExplorer;
  // Saves the settings after OK (replaceable for tests).
  std::function<void()> saveSettings;

  QTabWidget* Pages() const { return pages_; }
  QComboBox* LanguageBox() const { return language_; }
  QCheckBox* Box(const char* objectName) const;
  QSpinBox* SplashTime() const { return splashTime_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* HelpButton() const { return help_; }

  // What every showing does before the dialog appears: translate, rebuild
  // the language list, set the controls from Settings.
  void Prepare();
  // What OK does before the dialog closes.
  void Apply();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QString folder_;
  QTabWidget* pages_;
  QComboBox* language_;
  QSpinBox* splashTime_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* help_;
};

}  // namespace gleaner
