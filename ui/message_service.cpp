/*
 * Modal message boxes built with QMessageBox, behind a replaceable pointer. Messages() hands out
 * whatever g_current points to: the built-in BoxService at first, or the object last given to
 * SetMessageService. Both box methods block in exec() and turn the button used into a plain
 * result, so callers never see Qt's button values.
 */
#include "ui/message_service.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace gleaner {
namespace {

// Used by Choose; Show has its own copy of this mapping, so a new Icon value needs a case in both.
// None leaves the box without a picture.
void SetIcon(QMessageBox& box, MessageService::Icon icon) {
  switch (icon) {
    case MessageService::Icon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageService::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageService::Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageService::Icon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageService::Icon::None: break;
  }
}

class BoxService : public MessageService {
 public:
  int Choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
             Icon icon) override {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    SetIcon(box, icon);
    std::vector<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
      // Roles only place the buttons; the answer is the button clicked.
      const auto role = i == 0 ? QMessageBox::AcceptRole
                               : (i + 1 == buttons.size() ? QMessageBox::DestructiveRole : QMessageBox::RejectRole);
      QPushButton* b = box.addButton(buttons[i], role);
      // The & marks the shortcut letter, so it is dropped from the name screen readers get:
      // "&Resume" becomes "Resume". remove() edits in place, hence the copy of the const list's
      // string.
      b->setAccessibleName(QString(buttons[i]).remove(QLatin1Char('&')));
      made.push_back(b);
    }
    if (!made.empty()) box.setDefaultButton(static_cast<QPushButton*>(made.front()));
    // Escape is the cautious answer: the middle one (keep everything, ask again later).
    if (made.size() > 1) box.setEscapeButton(made[made.size() > 2 ? 1 : made.size() - 1]);
    box.exec();
    for (size_t i = 0; i < made.size(); ++i)
      if (box.clickedButton() == made[i]) return static_cast<int>(i);
    // Reached when no listed button was clicked. An empty list yields -1.
    return made.size() > 2 ? 1 : static_cast<int>(made.size()) - 1;
  }

  bool Show(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
            Icon icon) override {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
      case Icon::Information: box.setIcon(QMessageBox::Information); break;
      case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
      case Icon::Error: box.setIcon(QMessageBox::Critical); break;
      case Icon::Question: box.setIcon(QMessageBox::Question); break;
      case Icon::None: break;
    }
    if (buttons == Buttons::OkCancel) {
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
    }
    // With OkCancel, Escape counts as Cancel and gives false. With OK alone, Qt treats closing the
    // box as OK, so the result is true.
    return box.exec() == QMessageBox::Ok;
  }
};

BoxService g_default;
MessageService* g_current = &g_default;

}  // namespace

MessageService& Messages() { return *g_current; }
// The pointer is borrowed, not owned: a replacement must stay alive until another one or nullptr
// is set.
void SetMessageService(MessageService* service) { g_current = service ? service : &g_default; }

}  // namespace gleaner
