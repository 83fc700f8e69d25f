/*
 * Reports changes in how long a read has stalled, and tells progress events apart from the rest.
 */
#include "engine/run_events.h"

#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

void ReportStall(RunEvents& events, RunState& state, RunMode mode, int record, int32_t seconds) {
  if (seconds < 0) seconds = 0;
  // Swapping the value in one step gives one event per change; a repeated value ends here. Zero
  // still publishes, without text.
  if (state.StalledSeconds.exchange(seconds) == seconds) return;
  RunEvent e{.kind = RunEventKind::ReadStalled, .mode = mode, .record = record, .a = seconds};
  if (seconds > 0) e.text = FormatText(msg::ReadStalled, seconds);
  events.Publish(std::move(e));
}

bool IsProgressKind(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::BytesPassed:
    case RunEventKind::Exported:
    case RunEventKind::Totals:
    case RunEventKind::ExportTotal:
    case RunEventKind::ReadStalled:
      return true;
    default:
      return false;
  }
}

}  // namespace gleaner
