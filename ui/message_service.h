#pragma once
// Every message box of the program goes through this service, so tests can
// answer them without a modal loop.
#include <QString>
#include <QStringList>

class QWidget;

namespace gleaner {

class MessageService {
 public:
  enum class Buttons { Ok, OkCancel };
  enum class Icon { None, Information, Warning, Error, Question };
  virtual ~MessageService() = default;
  // Shows a modal box; returns true when the user chose OK.
  virtual bool Show(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                    Icon icon) = 0;
  // A box with the given buttons (the first is the default, the last the
  // one Escape gives); returns the index of the button chosen.
  virtual int Choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                     Icon icon) = 0;
};

// The service in use (QMessageBox unless a test installed another one).
MessageService& Messages();
// Installs a replacement (nullptr restores the default). For tests.
void SetMessageService(MessageService* service);

}  // namespace gleaner
