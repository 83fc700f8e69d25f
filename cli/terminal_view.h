#pragma once
// The run view of the command line. The worker's requests never block it:
// event rows go into a queue that an output thread prints on stdout in order,
// progress figures are atomics that the same thread turns into the progress
// line on stderr a few times per second (only when stderr is a terminal).
// Row-level requests have no terminal form and are dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/job_model.h"
#include "engine/services.h"

namespace gleaner::cli {

// The event list's time column: date and time, as the system writes them.
std::string EventTimeText();

class TerminalView : public RunView {
 public:
  // progressOut: where the progress line goes (nullptr: none).
  TerminalView(RunState& state, RunMode mode, std::FILE* events, std::FILE* progressOut);
  ~TerminalView() override;

  void StartOutput();
  // Prints every queued row, clears the progress line and ends the thread.
  void StopOutput();
  // An event row from the front end itself (cancel), in order with the worker's.
  void AddEvent(RunMode mode, const std::string& text, bool withTime) override;
  // A line on the progress stream that does not tear the progress line.
  void Notice(const std::string& text);
  // While a question is asked on the terminal the progress line stays away.
  void SetPromptActive(bool active);

  void AddFileRow(RunMode, const std::string&, FileStatus, int64_t) override {}
  void SetRowStatus(int, const Message&) override {}
  void SetRowIcon(int, int) override {}
  void SetRowPercent(int, int64_t) override {}
  void SetRowCount(int, int64_t) override {}
  void SetRowExport(int, int64_t) override {}
  void RestyleRow(int) override {}
  void AddChildRow(int, const ChildRow&) override {}
  void ScrollRowIntoView(int) override {}
  void SetOverallProgress(RunMode, int64_t percent) override { percent_ = percent; }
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
  void StartMeters() override;
  void StopMeters() override;

 private:
  using Clock = std::chrono::steady_clock;
  void Run();
  void Tick(bool draw);  // meters and the progress line
  void ClearProgressLocked();  // draw_ held

  RunState& state_;
  RunMode mode_;
  std::FILE* events_;
  std::FILE* progress_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> rows_;
  std::deque<std::string> notices_;
  bool stop_ = false;
  std::thread thread_;

  std::atomic<int64_t> percent_{0};
  std::atomic<bool> metering_{false};
  // Meters; touched by the output thread only (StartMeters only flags).
  std::atomic<bool> restartMeters_{false};
  Clock::time_point start_{};
  int64_t startBytes_ = 0;
  Clock::time_point lastTick_{};
  int64_t lastBytes_ = 0;
  int64_t currentSpeed_ = 0;
  Clock::time_point lastDraw_{};
  std::mutex draw_;  // the progress stream: lineShown_, promptActive_
  bool promptActive_ = false;
  bool lineShown_ = false;
};

}  // namespace gleaner::cli
