#pragma once
// Helpers for the window tests: scripted message boxes, screenshots, fixture
// files and a run view that records the rows it is given.
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

#include "engine/services.h"
#include "ui/message_service.h"

namespace gleaner::test {

// Records every message box and answers from a script (OK when it runs out).
class ScriptedMessages : public MessageService {
 public:
  struct Shown {
    QString title;
    QString text;
    Buttons buttons;
  };
  ScriptedMessages() { SetMessageService(this); }
  ~ScriptedMessages() override { SetMessageService(nullptr); }
  bool Show(QWidget*, const QString& title, const QString& text, Buttons buttons, Icon) override {
    shown.push_back({title, text, buttons});
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<Shown> shown;
  std::deque<bool> answers;
};

// Saves a PNG of w into $GLEANER_SCREENSHOT_DIR (when set).
void SaveShot(QWidget* w, const QString& name);
// Creates path (and its folders) holding content.
void MakeFile(const QString& path, const QByteArray& content = "x");

// A run view that keeps the rows added by the list builders.
class RowRecorder : public NullRunView {
 public:
  struct Row {
    RunMode mode;
    std::string name;
    FileStatus state;
    int64_t size;
  };
  std::vector<Row> rows;
  void AddFileRow(RunMode mode, const std::string& name, FileStatus state, int64_t size) override {
    rows.push_back({mode, name, state, size});
  }
};

}  // namespace gleaner::test
