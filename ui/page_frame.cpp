/*
 * Gives wizard pages a scrolling body with a marked title, and buttons whose captions wrap.
 * Wrapped leaves the button's own text empty and shows the caption in a child label. Layouts ask
 * heightForWidth for the room the wrapped label needs, and resizeEvent then places the label
 * beside the indicator, both using TextOffset.
 */
#include "ui/page_frame.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <type_traits>

namespace gleaner {

QVBoxLayout* MakePageFrame(QWidget* page, const char* titleName, const QString& title) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  // The body follows the viewport's width, so captions wrap and only the height can need
  // scrolling.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget(scroll);
  body->setAutoFillBackground(false);
  scroll->setWidget(body);
  outer->addWidget(scroll);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(16, 12, 16, 8);
  auto* top = new QLabel(title, page);
  top->setObjectName(titleName);
  top->setProperty("pageTitle", true);
  QFont f = top->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  top->setFont(f);
  top->setWordWrap(true);
  // The layout belongs to body, so adding a widget moves it there from page.
  layout->addWidget(top);
  layout->addSpacing(6);
  return layout;
}

QLabel* AddBottomHint(QWidget* page, QVBoxLayout* layout, const char* name, const QString& text) {
  auto* hint = new QLabel(text, page);
  hint->setObjectName(name);
  layout->addWidget(hint);
  return hint;
}

// Uses isHidden, not isVisible, because labels on a page that is off screen are invisible without
// being hidden.
QString PageTitle(const QWidget* page) {
  // A page may carry a second title for another task: the one not hidden counts.
  for (auto* l : page->findChildren<QLabel*>())
    if (l->property("pageTitle").toBool() && !l->isHidden()) return l->text();
  return {};
}

template <class Button>
Wrapped<Button>::Wrapped(const QString& text, QWidget* parent) : Button(parent) {
  label_ = new QLabel(this);
  label_->setWordWrap(true);
  // Lets clicks on the caption reach the button beneath.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  this->setSizePolicy(sp);
  SetWrappedText(text);
}

template <class Button>
QString Wrapped<Button>::WrappedText() const { return label_->text(); }

template <class Button>
void Wrapped<Button>::SetWrappedText(const QString& text) {
  label_->setText(text);
  this->setAccessibleName(text);
  this->updateGeometry();
}

namespace {
template <class Button>
constexpr bool kRadio = std::is_same_v<Button, QRadioButton>;
}  // namespace

// Left edge of the caption: an indicator 16 wide with spacing 6 gives 16 + 6 + 4 = 26.
template <class Button>
int Wrapped<Button>::TextOffset() const {
  const QStyle* st = this->style();
  return st->pixelMetric(kRadio<Button> ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, this) +
         st->pixelMetric(kRadio<Button> ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr,
                         this) +
         4;
}

template <class Button>
int Wrapped<Button>::heightForWidth(int w) const {
  const int ind = this->style()->pixelMetric(
      kRadio<Button> ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, nullptr, this);
  // With an offset of 26, width 420 measures the caption at 394. A caption 32 high gives 36, and
  // resizeEvent takes the 4 off again.
  return qMax(ind + 4, label_->heightForWidth(qMax(40, w - TextOffset())) + 4);
}

template <class Button>
QSize Wrapped<Button>::sizeHint() const { return QSize(420, heightForWidth(420)); }
template <class Button>
QSize Wrapped<Button>::minimumSizeHint() const { return QSize(120, heightForWidth(120)); }

template <class Button>
void Wrapped<Button>::resizeEvent(QResizeEvent* e) {
  Button::resizeEvent(e);
  label_->setGeometry(TextOffset(), 2, qMax(0, this->width() - TextOffset()), qMax(0, this->height() - 4));
}

// With the button's own text empty, the base test would cover little more than the indicator.
template <class Button>
bool Wrapped<Button>::hitButton(const QPoint& pos) const { return this->rect().contains(pos); }

// The template bodies are in this .cpp, so both button types must be instantiated here for other
// files to link.
template class Wrapped<QCheckBox>;
template class Wrapped<QRadioButton>;

}  // namespace gleaner
