/*
 * Turns the byte counters of a run into elapsed, remaining and speed texts. A one-second timer
 * calls Tick, which advances the clock and then samples the shared RunState; results go back into
 * that state and out through the callbacks. Time is counted in ticks and not read from a system
 * clock, so a missed tick makes the figures lag.
 */
#include "ui/run_meters.h"

#include <fmt/format.h>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {
namespace {
std::string TwoDigits(int32_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }
}  // namespace

std::string FormatElapsed(int32_t days, int32_t hours, int32_t minutes, int32_t seconds) {
  std::string hms = std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
  return days == 0 ? hms : std::to_string(days) + ":" + hms;
}

std::string FormatRemaining(int64_t seconds) {
  if (seconds / 3600 > 24) return "???";
  if (seconds < 0) seconds = 0;
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

RunMeters::RunMeters(RunState& state, QObject* parent) : QObject(parent), state_(state) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &RunMeters::Tick);
}

void RunMeters::Start() { timer_.start(); }
void RunMeters::Stop() { timer_.stop(); }

RunMode RunMeters::CurrentMode() const {
  // Without a mode callback the meters write for the Copy page.
  const RunMode m = mode ? mode() : RunMode::Copy;
  return m == RunMode::CD ? RunMode::Copy : m;
}

void RunMeters::EmitTimeLine(RunMode m) {
  if (onTimeLine)
    onTimeLine(m, QString::fromStdString(FormatText(msg::TimeCountProgress, elapsed_, remaining_)));
}

void RunMeters::Tick() {
  // The clock goes first, so its time line carries the remaining time of the previous sample.
  ClockTick();
  SamplerTick();
}

void RunMeters::ClockTick() {
  try {
    if (++seconds_ >= 60) {
      seconds_ = 0;
      if (++minutes_ >= 60) {
        minutes_ = 0;
        if (++hours_ >= 24) {
          hours_ = 0;
          ++days_;
        }
      }
    }
    elapsed_ = FormatElapsed(days_, hours_, minutes_, seconds_);
    state_.SetElapsedText(elapsed_);
    EmitTimeLine(CurrentMode());
  } catch (...) {
    // A failed tick is skipped; the next one runs normally.
  }
}

void RunMeters::SamplerTick() {
  try {
    ++ticks_;
    const bool running = state_.JobRunning.load();
    // A second spent on a conflict question reads nothing: the speed leaves it out.
    if (running && !state_.AwaitingAnswer.load()) ++runningSeconds_;
    if (elapsed_.empty()) {
      elapsed_ = "0:00:00";
      state_.SetElapsedText(elapsed_);
    }
    // The speed counts what the runs read themselves; what is left is what
    // the copies still lack, so a resumed task's finished part is not left.
    const int64_t moved = state_.BytesMoved.load();
    const int64_t done = state_.BytesDone.load();
    const int64_t total = state_.BytesTotal.load();
    // Without this a counter that fell back would give a negative current speed.
    if (moved < previousMoved_) previousMoved_ = moved;  // a new task started
    int64_t current = moved - previousMoved_;
    // The 1 marks a second without movement and is turned back into 0 for display.
    if (current == 0) current = 1;
    if (runningSeconds_ == 0) runningSeconds_ = 1;
    const int64_t average = moved > 0 ? moved / runningSeconds_ : 0;
    state_.AverageSpeed = average;
    // With 10,000,000 bytes in total, 4,000,000 done and an average of 100,000 this gives 60
    // seconds. A zero average divides by 1 instead.
    const int64_t remaining = running ? (total - done) / (average > 0 ? average : 1) : 0;
    remaining_ = FormatRemaining(remaining);

    const RunMode m = CurrentMode();
    const int64_t shownCurrent = current == 1 ? 0 : current;
    if ((m == RunMode::Copy || m == RunMode::Network) && onSpeedLine) {
      onSpeedLine(m, QString::fromStdString(
                         FormatText(msg::TransferSpeed, FormatSize(average), FormatSize(shownCurrent))));
    }
    // ClockTick has already sent one line this second; Network gets another with the new remaining
    // time at each tick, other modes at every sixth.
    if (m == RunMode::Network || ticks_ > 5) EmitTimeLine(m);
    previousMoved_ = moved;
    if (ticks_ > 5) ticks_ = 0;
  } catch (...) {
  }
}

void RunMeters::Reset() {
  // The timer is left as it is: Reset neither starts nor stops it.
  days_ = hours_ = minutes_ = seconds_ = 0;
  elapsed_.clear();
  remaining_ = "0:00:00";
  runningSeconds_ = 0;
  ticks_ = 0;
  previousMoved_ = 0;
  state_.AverageSpeed = 0;
  state_.SetElapsedText({});
}

}  // namespace gleaner
