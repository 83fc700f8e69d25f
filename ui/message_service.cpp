#include "ui/message_service.h"

#include <QMessageBox>

namespace gleaner {
namespace {

class BoxService : public MessageService {
 public:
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
    return box.exec() == QMessageBox::Ok;
  }
};

BoxService g_default;
MessageService* g_current = &g_default;

}  // namespace

MessageService& Messages() { return *g_current; }
void SetMessageService(MessageService* service) { g_current = service ? service : &g_default; }

}  // namespace gleaner
