/*
 * Builds the shared texts of a run from its counters and the message catalogue, and on a cancel
 * passes them line by line to the run log.
 */
#include "engine/run_lines.h"

#include <fmt/format.h>

#include "engine/run_log.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

// Each counter is loaded separately, so a line made while they change can mix figures from
// different moments.
std::string TotalsLine(RunMode mode, const RunState& s) {
  switch (mode) {
    case RunMode::Merge:
      return FormatText(msg::TotalMergeProgress, s.FilesTotal.load(), FormatSize(s.BytesTotal.load()),
                        s.MergeFilesLeft.load());
    case RunMode::Network:
      return FormatText(msg::TotalFilesProgress, s.FilesTotal.load(), FormatSize(s.BytesTotal.load()),
                        s.NetworkFilesLeft.load(), FormatSize(s.NetworkBytesLeft.load()));
    // Every mode without its own case shows the copy counters.
    default:
      return FormatText(msg::TotalFilesProgress, s.FilesTotal.load(), FormatSize(s.BytesTotal.load()),
                        s.CopyFilesLeft.load(), FormatSize(s.CopyBytesLeft.load()));
  }
}

const std::array<std::string, 4>& RunEndLines() {
  static const std::array<std::string, 4> lines{" ", std::string(56, '#'), " ", " "};
  return lines;
}

std::string ElapsedClockText(int64_t seconds) {
  // Division truncates toward zero, so a negative time would put minus signs into the parts.
  if (seconds < 0) seconds = 0;
  // 3725 s: 1 h, 62 % 60 = 2 min, 5 s, giving "1:02:05".
  const int64_t days = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, sec = seconds % 60;
  std::string hms = fmt::format("{}:{:02}:{:02}", h, m, sec);
  return days == 0 ? hms : std::to_string(days) + ":" + hms;
}

std::string CancelText() { return TranslatedText(msg::ProcessCancel); }

void WriteCancelLines(RunLog& log, RunMode mode) {
  if (mode == RunMode::Copy) log.WriteLine(" ");
  log.WriteLine(CancelText());
  // WriteLine locks per line, so another thread's line can land between these.
  for (const std::string& line : RunEndLines()) log.WriteLine(line);
}

}  // namespace gleaner
