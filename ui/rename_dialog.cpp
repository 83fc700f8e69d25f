/*
 * Asks for a file name and reports the answer by signal. The overridden accept() and reject() only
 * emit, so neither button hides the window: the owner fills in the name with SetName(), shows the
 * dialog, acts on the signal and takes the dialog down with Dismiss().
 */
#include "ui/rename_dialog.h"
#include "ui/object_names.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "i18n/qt/form_translation.h"

namespace gleaner {

RenameDialog::RenameDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(objname::rename::Window);
  setWindowTitle("Rename File");
  setWindowModality(Qt::ApplicationModal);

  auto* label = new QLabel("&New name:", this);
  label->setObjectName(objname::rename::NewNameCaption);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(objname::rename::NameEdit);
  edit_->setMinimumWidth(320);
  label->setBuddy(edit_);
  ok_ = new QPushButton("&Ok", this);
  ok_->setObjectName(objname::rename::OkButton);
  ok_->setDefault(true);
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->setObjectName(objname::rename::CancelButton);
  // Tabbing to Cancel must not make it the default button; that stays Ok.
  cancel_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setTabOrder(edit_, ok_);
  setTabOrder(ok_, cancel_);

  connect(ok_, &QPushButton::clicked, this, &RenameDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &RenameDialog::reject);
  TranslateForms(this);
}

void RenameDialog::SetName(const QString& name) {
  edit_->setText(name);
  edit_->selectAll();
}

QString RenameDialog::Name() const { return edit_->text(); }

void RenameDialog::Dismiss() {
  // The flag is up only around hide(), so a close event arriving then is accepted, while
  // closeEvent() ignores one at any other time.
  dismissing_ = true;
  hide();
  dismissing_ = false;
}

void RenameDialog::closeEvent(QCloseEvent* e) {
  if (dismissing_) e->accept();
  else e->ignore();
}

void RenameDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    // move() places the frame's corner, so the rectangle centred here is the one with the title
    // bar.
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  edit_->setFocus();
}

}  // namespace gleaner
