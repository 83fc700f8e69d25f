/*
 * Builds the wizard's static widgets in code: the painted side strip, the welcome text with its
 * links, and the task choice. Each constructor creates its widgets as children of the page, so Qt
 * deletes them with it. Two event filters add what the stock widgets lack: one turns a plain label
 * into a link, the other gives radio buttons a double click. The task page moves nowhere itself;
 * it reports a choice through taskClicked and taskDoubleClicked and leaves the reaction to whoever
 * connects to them.
 */
#include "ui/wizard_pages.h"

#include <QDate>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/object_names.h"
#include "ui/page_frame.h"
#include "util/utils.h"

namespace gleaner {

// QStringLiteral builds its data at compile time, so each macro must expand to a quoted literal,
// not to a variable or a call.
QString ProductLinks::Home() { return QStringLiteral(GLEANER_HOME_URL); }
QString ProductLinks::Support() { return QStringLiteral(GLEANER_SUPPORT_URL); }
QString ProductLinks::Product() { return QStringLiteral(GLEANER_PRODUCT_URL); }
QString ProductLinks::Feedback() { return QStringLiteral(GLEANER_FEEDBACK_URL); }

namespace {

// Install this on QLabel objects only: eventFilter casts the watched object without a check. The
// link target is read from the label's dynamic property "address" at the moment of the click.
class LinkFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* l = static_cast<QLabel*>(o);
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
      QFont f = l->font();
      f.setUnderline(e->type() == QEvent::Enter);
      l->setFont(f);
    } else if (e->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      QDesktopServices::openUrl(QUrl(l->property("address").toString()));
    }
    // Returning false lets the label go on to handle the event itself; the filter only adds to it.
    return false;
  }
};

}  // namespace

QLabel* MakeLinkLabel(QWidget* parent, const char* name, const QString& address) {
  // Only the visible text is shortened; the address is kept unchanged in the property, so opening
  // the link does not depend on what is shown.
  auto* l = new QLabel(QString::fromStdString(StripUrlScheme(address.toStdString())), parent);
  l->setObjectName(name);
  l->setProperty("address", address);
  l->setCursor(Qt::PointingHandCursor);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 255));
  l->setPalette(p);
  // The label is the filter's parent, so the filter lives exactly as long as the label it watches.
  l->installEventFilter(new LinkFilter(l));
  return l;
}

LeftPanel::LeftPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(objname::welcome::LeftPanel);
  setFixedWidth(145);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(10, 14, 6, 10);
  link_ = MakeLinkLabel(this, objname::welcome::LeftPanelLink, ProductLinks::Home());
  // The link's default blue would be hard to read on the dark top of the gradient, so this one
  // label gets a pale colour. It stays at the top because the stretch below it takes the spare
  // height.
  QPalette p = link_->palette();
  p.setColor(QPalette::WindowText, QColor(225, 236, 255));
  link_->setPalette(p);
  QFont f = link_->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  link_->setFont(f);
  lay->addWidget(link_);
  lay->addStretch();
}

// Works from the rectangle and font it is given, so it can draw on any painter; save and restore
// keep the caller's pen, brush and font unchanged.
void PaintProductPicture(QPainter& p, const QRect& r, const QFont& font) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, QColor(22, 58, 110));
  g.setColorAt(1, QColor(70, 130, 180));
  p.fillRect(r, g);
  // A few sheaves of light: gleaned stalks, centred in the picture.
  p.setPen(QPen(QColor(255, 214, 120, 150), 2));
  const int base = r.bottom() - 40;
  // The seven feet stand 14 pixels apart, from 0 to 84, hence a width of 85. In a strip 145 wide
  // the first foot is at 30 and the last at 114.
  const int left = r.left() + (r.width() - 85) / 2;
  for (int i = 0; i < 7; ++i) {
    QPainterPath path;
    const int x = left + i * 14;
    path.moveTo(x, base);
    // The lean shrinks by 3 per stalk, from 18 to 0, so the tips are 11 apart while the feet are
    // 14 apart. The heights repeat as 110, 124 and 138. The ellipse below must use the same end
    // point to sit on the tip.
    path.quadTo(x + 6, base - 60, x + 18 - i * 3, base - 110 - (i % 3) * 14);
    p.drawPath(path);
    p.setBrush(QColor(255, 214, 120, 170));
    p.drawEllipse(QPointF(x + 18 - i * 3, base - 110 - (i % 3) * 14), 3, 6);
    // drawPath fills with the current brush, so without this reset the next stalk would be painted
    // as a filled shape.
    p.setBrush(Qt::NoBrush);
  }
  QFont f = font;
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.9);
  p.setFont(f);
  p.setPen(Qt::white);
  const int mid = r.top() + r.height() / 2;
  p.drawText(QRect(r.left(), mid - 70, r.width(), 40), Qt::AlignCenter, "Gleaner");
  // Scales the already enlarged size: a 10 point font gives 19 for the name and 11.4 here.
  f.setPointSizeF(f.pointSizeF() * 0.6);
  p.setFont(f);
  p.setPen(QColor(255, 214, 120));
  p.drawText(QRect(r.left(), mid - 34, r.width(), 24), Qt::AlignCenter, "2");
  p.restore();
}

// Qt paints a parent before its children, so the link label appears on top of the picture.
void LeftPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintProductPicture(p, rect(), font());
}

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
  setObjectName(objname::welcome::WelcomePage);
  auto* lay = MakePageFrame(this, objname::welcome::WelcomeTitle, "Welcome");
  desc1_ = new QLabel(
      "Gleaner is data copying software for non-readable media: CD, DVD, LAN-Drives, flash memory, ZIP "
      "disks, floppy disks, etc. Gleaner effectively copies and saves corrupt data from any type of disks "
      "or a faulty connection where the standard copying methods fail. The program supports resumed "
      "downloads from the remote PC if the connection was broken while copying (especially useful for "
      "unreliable Wi-Fi networks). ",
      this);
  desc1_->setObjectName(objname::welcome::WelcomeDescription1);
  desc1_->setWordWrap(true);
  auto* desc2 = new QLabel(
      "Gleaner is great for recovering files from scratched CDs or defective floppy/hard disks. Normally "
      "when your computer is unable to copy files from a damaged disk it will abort and delete the part of "
      "the file it has copied. Gleaner will continue copying the file right to the end, any data that "
      "hasn't been recovered after several retries is replaced with blanks. This will allow you to really "
      "read every byte of information that can be read at all.",
      this);
  desc2->setObjectName(objname::welcome::WelcomeDescription2);
  desc2->setWordWrap(true);
  lay->addWidget(desc1_);
  lay->addSpacing(10);
  lay->addWidget(desc2);
  lay->addStretch();

  auto* legal = new QLabel(QString::fromStdString(VersionInfo.LegalCopyright), this);
  legal->setObjectName(objname::welcome::WelcomeLegal);
  legal->setWordWrap(true);
  lay->addWidget(legal);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  // Puts a caption in column 0 and its value in column 1. The value must already have a parent,
  // since the grid belongs to no widget until addLayout below.
  auto add = [&](int row, const char* name, const QString& caption, QWidget* value) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    grid->addWidget(l, row, 0);
    grid->addWidget(value, row, 1);
  };
  add(0, objname::welcome::WelcomeSupport, "Support:", MakeLinkLabel(this, objname::welcome::WelcomeLink1, ProductLinks::Support()));
  add(1, objname::welcome::WelcomeHome, "Home page:", MakeLinkLabel(this, objname::welcome::WelcomeLink2, ProductLinks::Product()));
  // The release time is in seconds since the epoch and becomes a date in the local time zone, so a
  // time near midnight UTC can show as a different day on another machine.
  const QString date = QLocale().toString(QDateTime::fromSecsSinceEpoch(VersionInfo.ReleaseDate).date(),
                                          QLocale::ShortFormat);
  auto* version = new QLabel(
      QString::fromStdString(FormatText(msg::WelcomeVersion, VersionInfo.ProductVersion,
                                        VersionInfo.Build, date.toStdString())),
      this);
  version->setObjectName(objname::welcome::VersionCaption);
  add(2, objname::welcome::Version, "Version:", version);
  grid->setColumnStretch(1, 1);
  lay->addLayout(grid);
  lay->addSpacing(8);
  AddBottomHint(this, lay, objname::welcome::WelcomeHint, "Click Next to continue...");
}

TaskPage::TaskPage(QWidget* parent) : QWidget(parent) {
  setObjectName(objname::welcome::TaskPage);
  auto* lay = MakePageFrame(this, objname::welcome::TaskTitle, "Step 1 of 5: Choose program action");
  struct Row {
    const char* name;
    const char* caption;
    const char* labelName;
    const char* text;
    WizardTask task;
  };
  // In WizardTask order.
  static const Row rows[] = {
      {objname::welcome::CopyTask, "Copy files from a damaged drive", objname::welcome::CopyTaskText,
       "Copy files from disks with problems such as bad sectors, physical damage or those that just give "
       "errors when read.",
       WizardTask::Copy},
      {objname::welcome::DiscTask, "Copy files from a scratched CD/DVD disk", objname::welcome::DiscTaskText,
       "Copy files from CDs or DVDs with problems such as scratches or that just give errors when reading "
       "data.",
       WizardTask::Disc},
      {objname::welcome::NetworkTask, "Copy files across an unstable network", objname::welcome::NetworkTaskText,
       "Copy files from a remote PC when the network connection has recurrent copying errors (especially "
       "useful for unreliable Wi-Fi networks).",
       WizardTask::Network},
      {objname::welcome::MergeTask, "Merge broken files", objname::welcome::MergeTaskText,
       "Merge several bad copies and make them good. To learn more please press F1 (Help).",
       WizardTask::Merge},
      {objname::welcome::RetryTask, "Retry the bad sectors of earlier copies", objname::welcome::RetryTaskText,
       "Read again only what earlier damaged copies still miss; a copy that becomes whole loses its \"!_\" "
       "mark.",
       WizardTask::Retry},
  };
  // Position in the table becomes the index in buttons_, and Button(task) looks up by enum value.
  // A new task therefore needs its row at the matching place and kTasks raised with it; a sixth
  // row alone would write past the array.
  int i = 0;
  for (const Row& r : rows) {
    auto* b = new QRadioButton(QString(r.caption), this);
    b->setObjectName(r.name);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    auto* l = new QLabel(r.text, this);
    l->setObjectName(r.labelName);
    l->setWordWrap(true);
    l->setContentsMargins(24, 0, 0, 0);
    lay->addWidget(b);
    lay->addWidget(l);
    lay->addSpacing(10);
    b->installEventFilter(this);
    const WizardTask task = r.task;
    // clicked comes from the user's action, not from setChecked, so checking a button in code
    // emits no taskClicked.
    connect(b, &QRadioButton::clicked, this, [this, task] { emit taskClicked(task); });
    buttons_[i++] = b;
  }
  // One button is checked from the start, and radio buttons with the same parent exclude each
  // other, so the page has a choice even if the user touches nothing.
  buttons_[0]->setChecked(true);
  lay->addStretch();
  AddBottomHint(this, lay, objname::welcome::TaskHint, "Click Next to continue...");
}

// Selects silently, without taskClicked. A mode is coarser than a task, as a retry also runs as a
// copy; to select one particular task, go through Button(WizardTask).
void TaskPage::Check(RunMode mode) { Button(mode)->setChecked(true); }

// Radio buttons have no double click signal, so the page watches their events. With the left
// button, the first click has already emitted taskClicked through the button, and it is emitted
// again here before taskDoubleClicked; a receiver must accept the same task twice in a row.
bool TaskPage::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < kTasks; ++i)
      if (o == buttons_[i]) {
        const auto task = static_cast<WizardTask>(i);
        buttons_[i]->setChecked(true);
        emit taskClicked(task);
        emit taskDoubleClicked(task);
        // Consuming the event keeps the button from treating it as another press, so the release
        // that follows does not emit clicked once more.
        return true;
      }
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace gleaner
