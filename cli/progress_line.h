#pragma once
// The live progress line of the terminal: percent, time passed and left,
// speed, and the bad ranges (copy) or failed network attempts (network).
#include <cstdint>
#include <string>

#include "engine/job_model.h"

namespace gleaner::cli {

struct ProgressFigures {
  RunMode mode = RunMode::Copy;
  int64_t percent = 0;
  int64_t elapsedMs = 0;
  int64_t bytesDone = 0;     // since the meters started
  int64_t bytesLeft = 0;     // negative: not known yet
  int64_t averageSpeed = 0;  // bytes per second
  int64_t currentSpeed = 0;
  int64_t badRanges = 0;
  int64_t networkErrors = 0;
  std::string stalled;  // "Read stalled for N seconds" while a read delivers nothing
};

// "0:00:05" (hours without padding).
std::string DurationText(int64_t seconds);

// One line, no line break.
std::string ProgressLine(const ProgressFigures& f);

}  // namespace gleaner::cli
