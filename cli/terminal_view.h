#pragma once
// The command line's side of the run events. Publishing never blocks: event
// list rows go into a queue that an output thread prints on stdout in order,
// progress figures are atomics that the same thread turns into the progress
// line on stderr a few times per second (only when stderr is a terminal).
// Events about single rows of the window's file lists have no terminal form.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "cli/progress_line.h"
#include "engine/job_model.h"
#include "engine/services.h"

namespace gleaner::cli {

// The event list's time column: date and time, as the system writes them.
std::string EventTimeText();

class TerminalView : public RunEvents {
 public:
  // events: where event rows go (nullptr: none); progressOut: where the
  // progress line goes (nullptr: none).
  TerminalView(RunState& state, RunMode mode, std::FILE* events, std::FILE* progressOut);
  ~TerminalView() override;

  void StartOutput();
  // Prints every queued row, clears the progress line and ends the thread.
  void StopOutput();
  void Publish(RunEvent event) override;
  // An event row from the front end itself (cancel), in order with the worker's.
  void AddEvent(const std::string& text, bool withTime);
  // A line on the progress stream that does not tear the progress line.
  void Notice(const std::string& text);
  // While a question is asked on the terminal the progress line stays away.
  void SetPromptActive(bool active);
  // Rows that say why a file failed go to the error output as well (or
  // there alone when no event rows are printed).
  void SetErrorsToStderr(bool on) { errorsToStderr_ = on; }


 private:
  void StartMeters();
  void StopMeters();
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
  std::deque<std::string> errors_;
  bool errorsToStderr_ = false;
  bool stop_ = false;
  std::thread thread_;

  std::atomic<int64_t> percent_{0};
  std::mutex stallMutex_;
  std::string stalled_;  // the stall text while a read delivers nothing
  std::string pass_;     // the pass of a task that reads in passes
  std::atomic<bool> metering_{false};
  // Meters; touched by the output thread only (StartMeters only flags).
  std::atomic<bool> restartMeters_{false};
  ProgressMeter meter_;
  Clock::time_point lastDraw_{};
  std::mutex draw_;  // the progress stream: lineShown_, promptActive_
  bool promptActive_ = false;
  bool lineShown_ = false;
};

}  // namespace gleaner::cli
