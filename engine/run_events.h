#pragma once
// What a run tells the front ends: typed events, published in the order they
// happen. The engine says what happened (a file started, a bad range was
// declared, the run finished...) and makes the texts that the run log and the
// event lists show; each front end decides from the event's kind and status
// how to show it (icons, colours, buttons, scrolling). The counters and run
// figures themselves stay in RunState, which front ends read when they draw.
//
// Publishing never blocks the worker. A front end may coalesce the progress
// kinds (IsProgressKind) to their latest value and drop them after a cancel;
// every other kind is applied in the order published.
#include <cstdint>
#include <string>

#include "engine/job_model.h"

namespace gleaner {

enum class RunEventKind : uint8_t {
  // Rows of the file list.
  FileListed,      // record added: text = name, status, a = size
  FileStarted,     // the walk begins a waiting record: text = "Started:" + time
  FileWorking,     // a copy or merge attempt of the record begins
  BytesPassed,     // a = the record's percent; b = the run's percent (-1: unchanged)
  Exported,        // merge: a = bytes the copy gave to the output
  BadRange,        // a = start, b = length, c = the record's percent, count = ranges in
                   // the file, total = ranges in the run; text = the range's event text
  AttemptFailed,   // network: count = failed attempts of the file, total = of the run
  AttemptLogged,   // network: a failed attempt worth a row: text, text2 = time
  FileFinished,    // status = FileStatus::Complete, FileStatus::Error or FileStatus::Skipped
  FilePaused,      // by the user
  FileResumed,     // by the user: waiting again
  FileLeft,        // the walk leaves the record: text = "Finished:" + time, or empty;
                   // text2 = where its copy is now (the file it wrote, under its final
                   // name; for a skipped record the existing file), empty for none
  ReadStalled,     // a = seconds the current read has delivered nothing (0: data flows again)

  // The run.
  RunStarted,      // text = progress label ("Progress [0%]"), empty for none
  Note,            // a row of the event list: text; withTime; status = FileStatus::Error
                   // (and record) when it says why a file failed
  Totals,          // text = the totals line
  RunFinished,     // the walk's closing: the run reached its end
  RunEnded,        // after every run that was not cancelled: text = time line,
                   // text2 = speed line (empty for none)
  ExportTotal,     // merge: a = bytes taken in this run
};

struct RunEvent {
  RunEventKind kind{};
  RunMode mode = RunMode::Copy;
  int32_t record = -1;
  FileStatus status = FileStatus::Waiting;
  bool withTime = false;
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
  int64_t count = 0;
  int64_t total = 0;
  std::string text{};
  std::string text2{};
};

// Progress kinds: a newer one for the same record (or the run) replaces a
// queued older one, and they may be dropped once a run is cancelled.
bool IsProgressKind(RunEventKind kind);

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // Any thread. Must not block.
  virtual void Publish(RunEvent event) = 0;
};

// Sets RunState::StalledSeconds and, when the value changed, publishes
// ReadStalled with its text ("Read stalled for N seconds"; none for 0).
// Any thread (a watchdog of the read may call it while the worker waits).
void ReportStall(RunEvents& events, RunState& state, RunMode mode, int record, int32_t seconds);

// Drops every event (benchmarks, and runs nobody watches).
class NullRunEvents : public RunEvents {
 public:
  void Publish(RunEvent) override {}
};

}  // namespace gleaner
