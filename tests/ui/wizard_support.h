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
class RowRecorder : public RunView {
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
  void SetRowStatus(int, const Message&) override {}
  void SetRowIcon(int, int) override {}
  void SetRowPercent(int, int64_t) override {}
  void SetRowCount(int, int64_t) override {}
  void SetRowExport(int, int64_t) override {}
  void RestyleRow(int) override {}
  void AddChildRow(int, const ChildRow&) override {}
  void ScrollRowIntoView(int) override {}
  void SetOverallProgress(RunMode, int64_t) override {}
  void SetProgressLabel(RunMode, const std::string&) override {}
  void SetTotalsLine(RunMode, const std::string&) override {}
  void SetBadSectorsLine(const std::string&) override {}
  void SetErrorCount(int64_t) override {}
  void SetExportTotal(int64_t) override {}
  void ShowRunStarted(RunMode) override {}
  void ShowRunFinished(RunMode) override {}
  void SetTimeLine(RunMode, const std::string&) override {}
  void SetSpeedLine(RunMode, const std::string&) override {}
  void EnableButton(RunButton, bool) override {}
  void StartMeters() override {}
  void StopMeters() override {}
  void AddEvent(RunMode, const std::string&, bool) override {}
};

}  // namespace gleaner::test
