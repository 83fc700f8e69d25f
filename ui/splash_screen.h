#pragma once
// SplashScreen: the splash window of start-up. No border, 317 by 385, centred;
// the product picture fills it and the legal notice runs along its bottom.
// Its timer Timer1 ticks once, ShowTimeSplash seconds after it was started.
#include <QTimer>
#include <QWidget>

class QLabel;

namespace gleaner {

class SplashScreen : public QWidget {
  Q_OBJECT
 public:
  // seconds: the stored ShowTimeSplash; below 1 counts as 1 and more than a
  // minute as a minute, so start-up never waits on a bad stored value.
  explicit SplashScreen(int seconds);
  QTimer& Timer1() { return timer_; }
  QLabel* Notice() const { return notice_; }
  // Shows the splash, paints it at once and waits, keeping the program
  // alive, until Timer1 has ticked once.
  void ShowAndWait();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer timer_;
  QLabel* notice_;
};

}  // namespace gleaner
