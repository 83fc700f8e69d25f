/*
 * Builds the borderless start-up window, paints the product picture beneath a white notice, and
 * holds the caller in a local event loop until a one-shot timer fires.
 */
#include "ui/splash_screen.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/qt/form_translation.h"
#include "ui/object_names.h"
#include "ui/wizard_pages.h"
#include "util/utils.h"

namespace gleaner {

SplashScreen::SplashScreen(int seconds) : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(objname::splash::Window);
  setFixedSize(317, 385);
  setAccessibleName("Gleaner 2");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(8, 8, 8, 10);
  lay->addStretch();
  notice_ = new QLabel(QString::fromStdString(VersionInfo.LegalCopyright), this);
  notice_->setObjectName(objname::splash::LegalNotice);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setAttribute(Qt::WA_TranslucentBackground);
  QPalette p = notice_->palette();
  p.setColor(QPalette::WindowText, Qt::white);
  notice_->setPalette(p);
  lay->addWidget(notice_);
  timer_.setObjectName(objname::splash::Timer);
  timer_.setSingleShot(true);  // switches itself off at its first tick
  // The clamp comes before the multiplication: 0 gives 1000 ms and 500 gives 60000 ms.
  timer_.setInterval(std::clamp(seconds, 1, 60) * 1000);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
  TranslateForms(this);
}

void SplashScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintProductPicture(p, rect(), font());
}

void SplashScreen::ShowAndWait() {
  QEventLoop loop;
  // Connected before the timer starts, so its single tick cannot be missed; without that tick
  // nothing here would end the loop.
  connect(&timer_, &QTimer::timeout, &loop, &QEventLoop::quit);
  show();
  raise();
  // repaint() draws synchronously, so the picture does not have to wait for the loop below to
  // deliver a paint event.
  repaint();
  timer_.start();
  loop.exec();
}

}  // namespace gleaner
