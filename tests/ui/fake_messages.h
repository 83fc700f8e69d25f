#pragma once
// A message-box service for tests: records every box and answers from a script.
#include <QString>

#include <deque>
#include <functional>
#include <vector>

#include "ui/message_service.h"

namespace gleaner::test {

struct ShownBox {
  QString title;
  QString text;
  MessageService::Buttons buttons;
};

class FakeMessages : public MessageService {
 public:
  FakeMessages() { SetMessageService(this); }
  ~FakeMessages() override { SetMessageService(nullptr); }
  bool Show(QWidget*, const QString& title, const QString& text, Buttons buttons, Icon) override {
    shown.push_back({title, text, buttons});
    if (onShow) onShow();
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  int Choose(QWidget*, const QString& title, const QString& text, const QStringList& buttons, Icon) override {
    shown.push_back({title, text, Buttons::OkCancel});
    chosenFrom.push_back(buttons);
    if (onShow) onShow();
    if (choices.empty()) return 0;
    const int c = choices.front();
    choices.pop_front();
    return c;
  }
  std::vector<ShownBox> shown;
  std::vector<QStringList> chosenFrom;  // the buttons of each Choose box
  std::deque<int> choices;              // button index per Choose box; empty script picks the first
  std::deque<bool> answers;  // OK = true; empty script answers OK
  std::function<void()> onShow;  // runs while the box would be open
};

}  // namespace gleaner::test
