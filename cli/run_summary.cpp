/*
 * Turns a finished run's report into its closing text: a line of counts, up to two more counts
 * when they are above zero, then the damaged files and after them the failed ones.
 */
#include "cli/run_summary.h"

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner::cli {

std::string ClosingLines(const RunReport& r) {
  const ReportTotals& t = r.totals;
  // Counts stand indented like the totals lines above them; the names below are a list.
  const std::string indent = " \t";
  std::string out = indent + FormatText(msg::CliOutcomeCounts, t.failed, t.skipped, t.leftOut) + "\n";
  if (t.unchanged > 0) out += indent + FormatText(msg::CliUnchangedCount, t.unchanged) + "\n";
  if (t.notDone > 0) out += indent + FormatText(msg::CliNotDoneCount, t.notDone) + "\n";
  // The newline is added after EscapeControls, so it stays a real line break while one inside a
  // name does not.
  for (const ReportFile* f : r.With(ReportStatus::Damaged))
    out += EscapeControls(FormatText(msg::CliDamagedFile, f->copy.empty() ? f->source : f->copy,
                                     FormatSize(f->bytesLost))) + "\n";
  for (const ReportFile* f : r.With(ReportStatus::Failed))
    out += EscapeControls(FormatText(msg::CliFailedFile, f->source)) + "\n";
  return out;
}

}  // namespace gleaner::cli
