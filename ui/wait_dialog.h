#pragma once
// WaitDialog: shown while a long job list is being built, with a running
// count and Cancel. It has no close command: only Cancel or the end of the
// build closes it.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <chrono>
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

// The wait screen over one long step (a build on its own thread, a resume's
// checks): shown once the step has taken `delay`, hidden when the scope
// ends. Its Cancel calls onCancel only while the scope lasts, so a later wait
// of someone else is not taken for this one; the scope may end inside it.
class WaitScope {
 public:
  WaitScope(WaitDialog& screen, std::chrono::milliseconds delay, std::function<int()> count,
            std::function<void()> onCancel);
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  QPointer<WaitDialog> screen_;  // the window may go first
  QTimer show_;
  QMetaObject::Connection cancel_;
};

}  // namespace gleaner
