#pragma once
// Pieces every wizard page shares: the bold title on top, the hint at the
// bottom, and a check box whose long caption wraps.
#include <QCheckBox>
#include <QRadioButton>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace gleaner {

// Lays out page with a bold title label (objectName titleName) and returns
// the layout to fill. The page's contents sit in a frameless scroll area: at
// the window's smallest size, with longer texts (German, Russian) or larger
// fonts, a page scrolls instead of squeezing its controls over each other.
QVBoxLayout* MakePageFrame(QWidget* page, const char* titleName, const QString& title);
// "Click Next to continue..." (or another hint) at the bottom of a page.
QLabel* AddBottomHint(QWidget* page, QVBoxLayout* layout, const char* name, const QString& text);
// The text of a page's title label.
QString PageTitle(const QWidget* page);

// A check box or radio button whose caption wraps to the width it gets. Its
// "text" property is the caption, so the language files replace it by name as usual.
template <class Button>
class Wrapped : public Button {
 public:
  Wrapped(const QString& text, QWidget* parent);
  QString WrappedText() const;
  void SetWrappedText(const QString& text);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  int TextOffset() const;
  QLabel* label_;
};

class WrapCheckBox : public Wrapped<QCheckBox> {
  Q_OBJECT
  Q_PROPERTY(QString text READ WrappedText WRITE SetWrappedText)
 public:
  using Wrapped::Wrapped;
};

class WrapRadioButton : public Wrapped<QRadioButton> {
  Q_OBJECT
  Q_PROPERTY(QString text READ WrappedText WRITE SetWrappedText)
 public:
  using Wrapped::Wrapped;
};

}  // namespace gleaner
