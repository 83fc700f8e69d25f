/*
 * Turns the run's byte counters into speeds and a remaining time, and formats them as one line of
 * text. Restart sets the baselines that Sample subtracts, so it has to come first; the caller then
 * adds mode, percent, pass and stall text before ProgressLine formats the figures.
 */
#include "cli/progress_line.h"

#include <fmt/format.h>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner::cli {

// 3725 seconds give "1:02:05"; a negative value counts as zero.
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void ProgressMeter::Restart(Clock::time_point now, const RunState& state) {
  start_ = lastTick_ = now;
  startBytes_ = lastBytes_ = state.BytesMoved.load();
  currentSpeed_ = 0;
}

ProgressFigures ProgressMeter::Sample(Clock::time_point now, const RunState& state) {
  const int64_t moved = state.BytesMoved.load();
  const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  const int64_t sinceTick = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_).count();
  // Until a full second has passed the previous speed is kept, so frequent sampling does not make
  // it jump. 3000000 bytes in 1500 ms give 2000000 bytes per second.
  if (sinceTick >= 1000) {
    currentSpeed_ = (moved - lastBytes_) * 1000 / sinceTick;
    lastTick_ = now;
    lastBytes_ = moved;
  }
  ProgressFigures f;
  f.elapsedMs = elapsedMs;
  f.bytesMoved = moved - startBytes_;
  // The guard avoids a division by zero when sampled within the first millisecond.
  f.averageSpeed = elapsedMs > 0 ? f.bytesMoved * 1000 / elapsedMs : 0;
  if (f.averageSpeed < 0) f.averageSpeed = 0;
  f.currentSpeed = currentSpeed_ < 0 ? 0 : currentSpeed_;
  const int64_t total = state.BytesTotal.load();
  f.bytesLeft = total > 0 ? total - state.BytesDone.load() : -1;  // unknown until the run has counted its files
  f.badRanges = state.RunBadSectors.load();
  f.networkErrors = state.RunNetworkErrors.load();
  return f;
}

std::string ProgressLine(const ProgressFigures& f) {
  std::string remain = "-";
  // The division below rounds up, so 1001 bytes left at 1000 per second show 2 seconds, and zero
  // appears only when nothing is left. With the amount unknown or no speed yet, the "-" stays.
  if (f.bytesLeft == 0)
    remain = DurationText(0);
  else if (f.bytesLeft > 0 && f.averageSpeed > 0)
    remain = DurationText((f.bytesLeft + f.averageSpeed - 1) / f.averageSpeed);
  std::string line = TranslatedText(msg::ProgressPrefix) + "[" + std::to_string(f.percent) + "%]  " +
                     (f.pass.empty() ? std::string() : f.pass + "  ") +
                     FormatText(msg::TimeCountProgress, DurationText(f.elapsedMs / 1000), remain);
  // A merge shows neither speeds nor an error count.
  if (f.mode != RunMode::Merge)
    line += "  " + FormatText(msg::TransferSpeed, FormatSize(f.averageSpeed), FormatSize(f.currentSpeed));
  if (f.mode == RunMode::Copy)
    line += "  " + FormatText(msg::BadSectors, static_cast<int>(f.badRanges));
  else if (f.mode == RunMode::Network)
    line += "  " + FormatText(msg::LanErrors, static_cast<int>(f.networkErrors));
  if (!f.stalled.empty()) line += "  " + f.stalled;
  return line;
}

}  // namespace gleaner::cli
