/*
 * Publishes changes in how long a read has stalled, and classifies and names event kinds, the
 * names coming from the same macro list as the enum.
 */
#include "engine/run_events.h"

#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

// Negative seconds count as 0. The exchange makes repeats silent: 5, 5, 0 publishes twice, the
// second time with empty text to say that data flows again.
void ReportStall(RunEvents& events, RunState& state, RunMode mode, int record, int32_t seconds) {
  if (seconds < 0) seconds = 0;
  if (state.StalledSeconds.exchange(seconds) == seconds) return;
  ev::ReadStalled stall{.seconds = seconds};
  if (seconds > 0) stall.text = FormatText(msg::ReadStalled, seconds);
  events.Publish({.what = std::move(stall), .mode = mode, .record = record});
}

bool IsProgressKind(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::BytesPassed:
    case RunEventKind::Exported:
    case RunEventKind::Totals:
    case RunEventKind::ExportTotal:
    case RunEventKind::ReadStalled:
    case RunEventKind::MapChanged:
      return true;
    default:
      return false;
  }
}

const char* RunEventKindName(RunEventKind kind) {
  switch (kind) {
#define GLEANER_KIND_NAME(name) \
  case RunEventKind::name: return #name;
    GLEANER_RUN_EVENT_KINDS(GLEANER_KIND_NAME)
#undef GLEANER_KIND_NAME
  }
  return "?";
}

}  // namespace gleaner
