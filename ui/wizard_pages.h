#pragma once
// The fixed pages of the wizard: the picture panel on the left, the welcome
// page and the task page with the four task buttons.
#include <QWidget>

#include "engine/job_model.h"
#include "ui/wizard_task.h"

class QLabel;
class QPainter;
class QRadioButton;

namespace gleaner {

// LeftPanel: a calm picture strip with the product name, drawn, not loaded.
class LeftPanel : public QWidget {
  Q_OBJECT
 public:
  explicit LeftPanel(QWidget* parent);
  QLabel* SplashLink() const { return link_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QLabel* link_;
};

// A blue web link that underlines under the pointer and opens its address.
QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QString& address);

// TabSheet1.
class WelcomePage : public QWidget {
  Q_OBJECT
 public:
  explicit WelcomePage(QWidget* parent);
  QLabel* Description1() const { return desc1_; }

 private:
  QLabel* desc1_;
};

// TabSheet2: the task buttons with their explanations.
class TaskPage : public QWidget {
  Q_OBJECT
 public:
  explicit TaskPage(QWidget* parent);
  static constexpr int kTasks = 5;
  QRadioButton* Button(WizardTask task) const { return buttons_[static_cast<int>(task)]; }
  QRadioButton* Button(RunMode mode) const { return Button(TaskOf(mode)); }
  void Check(RunMode mode);

 signals:
  void taskClicked(WizardTask task);
  void taskDoubleClicked(WizardTask task);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QRadioButton* buttons_[kTasks];  // in WizardTask order
};

// Product addresses shown on the welcome page, the panels and the About box,
// and the feedback page of the summaries (settings of the build).
struct ProductLinks {
  static QString Home();
  static QString Support();
  static QString Product();
  static QString Feedback();
};

// The picture of the left panel and the splash: a calm gradient with gleaned
// stalks and the product name, drawn, not loaded.
void PaintProductPicture(QPainter& p, const QRect& r, const QFont& font);

}  // namespace gleaner
