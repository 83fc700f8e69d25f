#pragma once
// Pieces every wizard page shares: the bold title on top, the hint at the
// bottom, and a check box whose long caption wraps.
#include <QCheckBox>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace gleaner {

// Lays out page with a bold title label (objectName titleName) and returns
// the layout to fill.
QVBoxLayout* MakePageFrame(QWidget* page, const char* titleName, const QString& title);
// "Click Next to continue..." (or another hint) at the bottom of a page.
QLabel* AddBottomHint(QWidget* page, QVBoxLayout* layout, const char* name, const QString& text);
// The text of a page's title label.
QString PageTitle(const QWidget* page);

// A check box whose caption wraps to the width it gets. Its "text" property is
// the caption, so the language files can replace it by name as usual.
class WrapCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(QString text READ WrappedText WRITE SetWrappedText)
 public:
  WrapCheckBox(const QString& text, QWidget* parent);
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

}  // namespace gleaner
