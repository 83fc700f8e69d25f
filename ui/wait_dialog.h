#pragma once
// WaitDialog: shown while a long job list is being built, with a running
// count and Cancel. It has no close command: only Cancel or the end of the
// build closes it.
#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace gleaner {

class WaitDialog : public QDialog {
  Q_OBJECT
 public:
  explicit WaitDialog(QWidget* parent);
  // Shows the screen and refreshes the count every 200 ms.
  void Begin(std::function<int()> count);
  // Hides it and stops the refresh.
  void End();
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* Label() const { return label_; }
  void RefreshCount();

 signals:
  void cancelled();

 protected:
  void reject() override {}  // Escape does not close it
  void closeEvent(QCloseEvent* e) override;

 private:
  QLabel* label_;
  QProgressBar* animation_;
  QPushButton* cancel_;
  QTimer tick_;
  std::function<int()> count_;
};

}  // namespace gleaner
