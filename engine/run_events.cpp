#include "engine/run_events.h"

#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

void ReportStall(RunEvents& events, RunState& state, RunMode mode, int record, int32_t seconds) {
  if (seconds < 0) seconds = 0;
  if (state.StalledSeconds.exchange(seconds) == seconds) return;
  RunEvent e{.kind = RunEventKind::ReadStalled, .mode = mode, .record = record, .a = seconds};
  if (seconds > 0) e.text = FormatText(msg::strReadStalled, seconds);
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

const char* KindName(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::FileListed: return "FileListed";
    case RunEventKind::FileStarted: return "FileStarted";
    case RunEventKind::FileWorking: return "FileWorking";
    case RunEventKind::BytesPassed: return "BytesPassed";
    case RunEventKind::Exported: return "Exported";
    case RunEventKind::BadRange: return "BadRange";
    case RunEventKind::AttemptFailed: return "AttemptFailed";
    case RunEventKind::AttemptLogged: return "AttemptLogged";
    case RunEventKind::FileFoundWhole: return "FileFoundWhole";
    case RunEventKind::FileFinished: return "FileFinished";
    case RunEventKind::FilePaused: return "FilePaused";
    case RunEventKind::FileResumed: return "FileResumed";
    case RunEventKind::FileLeft: return "FileLeft";
    case RunEventKind::ReadStalled: return "ReadStalled";
    case RunEventKind::RunStarted: return "RunStarted";
    case RunEventKind::Note: return "Note";
    case RunEventKind::Totals: return "Totals";
    case RunEventKind::RunFinished: return "RunFinished";
    case RunEventKind::RunEnded: return "RunEnded";
    case RunEventKind::ExportTotal: return "ExportTotal";
  }
  return "?";
}

}  // namespace gleaner
