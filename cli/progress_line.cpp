/*
 * Formats one snapshot of the figures as text, keeping no state; DurationText serves both the
 * elapsed and the remaining time.
 */
#include "cli/progress_line.h"

#include <fmt/format.h>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner::cli {

// 3725 seconds give "1:02:05"; a negative count is shown as zero.
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string ProgressLine(const ProgressFigures& f) {
  std::string remain = "-";
  // The time left is rounded up, so 1001 bytes at 1000 per second give 2 seconds, not 1. An
  // unknown amount or a zero speed keeps the "-", which also avoids dividing by zero.
  if (f.bytesLeft == 0)
    remain = DurationText(0);
  else if (f.bytesLeft > 0 && f.averageSpeed > 0)
    remain = DurationText((f.bytesLeft + f.averageSpeed - 1) / f.averageSpeed);
  std::string line = TranslatedText(msg::ProgressPrefix) + "[" + std::to_string(f.percent) + "%]  " +
                     FormatText(msg::TimeCountProgress, DurationText(f.elapsedMs / 1000), remain);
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
