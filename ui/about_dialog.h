#pragma once
// AboutDialog: the About box of the menu. Created, shown modally and
// destroyed each time.
#include <QDialog>

class QLabel;
class QPushButton;

namespace gleaner {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
  QLabel* VersionCount() const { return version_; }
  QPushButton* HelpButton() const { return help_; }

 private:
  QLabel* version_;
  QPushButton* help_;
};

// "2.0 (Build: 123)": the version text of the About box, translated.
QString AboutVersionText();

}  // namespace gleaner
