/*
 * Lays out a single welcome panel with a bold heading over a word-wrapped description, and gives
 * it its starting size.
 */
#include "ui/main_form.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gleaner {

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
  setObjectName("MainForm");
  setWindowTitle("Gleaner 2  ");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QLabel("Welcome", this);
  top->setObjectName("WelcomeTopLabel");
  QFont f = top->font();
  f.setBold(true);
  // Scaled from the current font rather than set outright: 10 points become 14.
  f.setPointSizeF(f.pointSizeF() * 1.4);
  top->setFont(f);
  auto* d1 = new QLabel(
      "Gleaner is data copying software for non-readable media: CD, DVD, LAN-Drives, flash memory, ZIP "
      "disks, floppy disks, etc. Gleaner effectively copies and saves corrupt data from any type of disks or "
      "a faulty connection where the standard copying methods fail. The program supports resumed downloads "
      "from the remote PC if the connection was broken while copying (especially useful for unreliable Wi-Fi "
      "networks). ",
      this);
  d1->setObjectName("WelcomeDescriptionLabel1");
  d1->setWordWrap(true);
  layout->addWidget(top);
  layout->addWidget(d1);
  // Takes up the spare height, which keeps both labels at the top when the window grows.
  layout->addStretch();
  resize(710, 480);
}

}  // namespace gleaner
