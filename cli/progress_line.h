#pragma once
// The live progress line of the terminal: percent, time passed and left,
// speed, and the bad ranges (copy) or failed network attempts (network).
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/job_model.h"

namespace gleaner::cli {

struct ProgressFigures {
  RunMode mode = RunMode::Copy;
  int64_t percent = 0;
  int64_t elapsedMs = 0;
  int64_t bytesMoved = 0;    // read by the run since the meters started
  int64_t bytesLeft = 0;     // negative: not known yet
  int64_t averageSpeed = 0;  // bytes per second
  int64_t currentSpeed = 0;
  int64_t badRanges = 0;
  int64_t networkErrors = 0;
  std::string stalled;  // "Read stalled for N seconds" while a read delivers nothing
  std::string pass;     // "Pass 2 of 3" while a task reads in passes
};

// The meters of one run, sampled by the terminal's output thread. The speeds
// count what the run read itself (RunState::BytesMoved): a continued copy's
// first bytes and the files a resumed task completed before are not read in
// its first second. What is left is what the copies still lack (BytesDone).
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // The run starts at now.
  void Restart(Clock::time_point now, const RunState& state);
  bool Started() const { return start_ != Clock::time_point{}; }
  // The figures at now (mode, percent and stall text are the caller's); the
  // current speed is taken over a second at least.
  ProgressFigures Sample(Clock::time_point now, const RunState& state);

 private:
  Clock::time_point start_{};
  Clock::time_point lastTick_{};
  int64_t startBytes_ = 0;
  int64_t lastBytes_ = 0;
  int64_t currentSpeed_ = 0;
};

// "0:00:05" (hours without padding).
std::string DurationText(int64_t seconds);

// One line, no line break.
std::string ProgressLine(const ProgressFigures& f);

}  // namespace gleaner::cli
