/*
 * Supplies the common page layout, with a bold title on top and a hint below, and a check box
 * whose long caption wraps. PageTitle finds a title again through the property MakePageFrame sets.
 * WrapCheckBox leaves its own text empty and shows the caption in a child label, so size, position
 * and click area are worked out here.
 */
#include "ui/page_frame.h"

#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace gleaner {

QVBoxLayout* MakePageFrame(QWidget* page, const char* titleName, const QString& title) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 12, 16, 8);
  auto* top = new QLabel(title, page);
  top->setObjectName(titleName);
  top->setProperty("pageTitle", true);
  QFont f = top->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  top->setFont(f);
  top->setWordWrap(true);
  layout->addWidget(top);
  layout->addSpacing(6);
  return layout;
}

// Appends at the end, so callers add their stretch first to push the hint to the bottom.
QLabel* AddBottomHint(QWidget* page, QVBoxLayout* layout, const char* name, const QString& text) {
  auto* hint = new QLabel(text, page);
  hint->setObjectName(name);
  layout->addWidget(hint);
  return hint;
}

// isHidden reads the label's own flag, so this works before the page is on screen.
QString PageTitle(const QWidget* page) {
  // A page may carry a second title for another task: the one not hidden counts.
  for (auto* l : page->findChildren<QLabel*>())
    if (l->property("pageTitle").toBool() && !l->isHidden()) return l->text();
  return {};
}

WrapCheckBox::WrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(parent) {
  label_ = new QLabel(this);
  label_->setWordWrap(true);
  // Lets clicks on the caption reach the check box beneath.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  SetWrappedText(text);
}

QString WrapCheckBox::WrappedText() const { return label_->text(); }

void WrapCheckBox::SetWrappedText(const QString& text) {
  label_->setText(text);
  setAccessibleName(text);
  updateGeometry();
}

int WrapCheckBox::TextOffset() const {
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this) + 4;
}

int WrapCheckBox::heightForWidth(int w) const {
  const int ind = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  // With an offset of 26, a width of 420 leaves the label 394. The extra 4 matches the margins in
  // resizeEvent.
  return qMax(ind + 4, label_->heightForWidth(qMax(40, w - TextOffset())) + 4);
}

QSize WrapCheckBox::sizeHint() const { return QSize(420, heightForWidth(420)); }
QSize WrapCheckBox::minimumSizeHint() const { return QSize(120, heightForWidth(120)); }

void WrapCheckBox::resizeEvent(QResizeEvent* e) {
  QCheckBox::resizeEvent(e);
  label_->setGeometry(TextOffset(), 2, qMax(0, width() - TextOffset()), qMax(0, height() - 4));
}

// The default area follows the button's own text, which is empty here.
bool WrapCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace gleaner
