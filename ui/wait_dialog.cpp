/*
 * Shows a running count during a long step and lets the user cancel it. WaitScope holds the dialog
 * back with a one-shot timer, so a short step does not flash it, and its destructor stops the
 * timer and hides the dialog. Cancel emits its signal before the dialog hides, so the scope's
 * handler runs first. The count comes from a function that is asked again at each refresh.
 */
#include "ui/wait_dialog.h"
#include "ui/object_names.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "i18n/qt/form_translation.h"
#include "i18n/translate.h"

namespace gleaner {

WaitDialog::WaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(objname::wait::Window);
  setWindowTitle("Populating the file list");
  setModal(false);
  auto* lay = new QVBoxLayout(this);
  label_ = new QLabel(QString::fromStdString(FormatText(msg::WaitCount, 0)), this);
  label_->setObjectName(objname::wait::Count);
  label_->setAlignment(Qt::AlignCenter);
  animation_ = new QProgressBar(this);
  animation_->setObjectName(objname::wait::Animation);
  animation_->setRange(0, 0);  // a moving bar while the folders are searched
  animation_->setTextVisible(false);
  animation_->setAccessibleName("Searching folders");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName(objname::wait::CancelButton);
  lay->addWidget(label_);
  lay->addWidget(animation_);
  lay->addWidget(cancel_, 0, Qt::AlignHCenter);
  resize(310, 121);
  tick_.setInterval(200);
  connect(&tick_, &QTimer::timeout, this, &WaitDialog::RefreshCount);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    emit cancelled();
    End();
  });
  TranslateForms(this);
}

// Shows 0 when no count function is set.
void WaitDialog::RefreshCount() {
  label_->setText(QString::fromStdString(FormatText(msg::WaitCount, count_ ? count_() : 0)));
}

void WaitDialog::Begin(std::function<int()> count) {
  count_ = std::move(count);
  RefreshCount();
  if (parentWidget()) {
    const QRect pr = parentWidget()->frameGeometry();
    // Lays the dialog's centre on the parent's. At 310 by 121 its own centre is 154,60, so a
    // parent centred at 500,400 puts its corner at 346,340.
    move(pr.center() - rect().center());
  }
  show();
  raise();
  // The window behind waits with its buttons off: Cancel is at hand from the keyboard.
  activateWindow();
  cancel_->setFocus();
  tick_.start();
}

void WaitDialog::End() {
  tick_.stop();
  // Read before hide, which gives up the active state. The parent is activated only if the dialog
  // was active, so a user who has moved to another window is not pulled back.
  const bool active = isActiveWindow();
  hide();
  if (active && parentWidget()) parentWidget()->activateWindow();
}

void WaitDialog::closeEvent(QCloseEvent* e) { e->ignore(); }

WaitScope::WaitScope(WaitDialog& screen, std::chrono::milliseconds delay, std::function<int()> count,
                     std::function<void()> onCancel)
    : screen_(&screen) {
  show_.setSingleShot(true);
  QObject::connect(&show_, &QTimer::timeout, &screen, [this, count = std::move(count)] { screen_->Begin(count); });
  cancel_ = QObject::connect(&screen, &WaitDialog::cancelled, &screen, std::move(onCancel));
  show_.start(delay);
}

WaitScope::~WaitScope() {
  // A step that ends within the delay must not bring up the dialog afterwards.
  show_.stop();
  QObject::disconnect(cancel_);
  if (screen_) screen_->End();
}

}  // namespace gleaner
