#pragma once
// What a run tells the front ends: typed events, published in the order they
// happen. The engine says what happened (a file started, a bad range was
// declared, the run finished...) and makes the texts that the run log and the
// event lists show; each front end decides from the event's kind and status
// how to show it (icons, colours, buttons, scrolling). The counters and run
// figures themselves stay in RunState, which front ends read when they draw.
//
// Each kind is a small struct of its own named fields (namespace ev); a
// RunEvent holds one of them and the row and page it belongs to. A front end
// switches on Kind() and reads the fields with As<ev::Kind>().
//
// Publishing never blocks the worker. A front end may coalesce the progress
// kinds (IsProgressKind) to their latest value and drop them after a cancel;
// every other kind is applied in the order published.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include <memory>
#include <vector>

#include "engine/job_model.h"
#include "engine/rescue_map.h"

namespace gleaner {

// The map of a record's copy as the read core holds it in memory, for a
// front end to draw while the run goes (the saved map lags by seconds).
struct LiveMap {
  std::vector<MapRange> ranges;  // from 0 to size, neighbours of one status joined
  int64_t size = 0;
  int64_t position = -1;         // where reading stands (-1: not reading)
};

// Every kind, in the order of RunEventKind and of the variant's alternatives:
// adding one here gives it an enum value and its name; RunEventData lists its
// struct in the same place.
#define GLEANER_RUN_EVENT_KINDS(X) \
  X(FileListed)                    \
  X(FileStarted)                   \
  X(FileWorking)                   \
  X(BytesPassed)                   \
  X(Exported)                      \
  X(BadRange)                      \
  X(AttemptFailed)                 \
  X(AttemptLogged)                 \
  X(FileFinished)                  \
  X(FilePaused)                    \
  X(FileResumed)                   \
  X(FileLeft)                      \
  X(ReadStalled)                   \
  X(FileDeferred)                  \
  X(RunStarted)                    \
  X(PassStarted)                   \
  X(Note)                          \
  X(Totals)                        \
  X(RunFinished)                   \
  X(RunEnded)                      \
  X(ExportTotal)                   \
  X(MapChanged)

namespace ev {

// ---- rows of the file list ----

// A record added to the list.
struct FileListed {
  FileStatus status = FileStatus::Waiting;
  int64_t size = 0;
  std::string name{};
};
// The walk begins a waiting record.
struct FileStarted {
  std::string text{};  // "Started:" + time; empty for none
};
// A copy or merge attempt of the record begins.
struct FileWorking {};
// How far the record (and the run) is.
struct BytesPassed {
  int64_t filePercent = 0;
  int64_t runPercent = -1;  // -1: unchanged
};
// Merge: what the copy gave to the output so far.
struct Exported {
  int64_t bytes = 0;
};
// A range declared bad (or carried over from an earlier copy's map).
struct BadRange {
  int64_t start = 0;
  int64_t length = 0;
  int64_t filePercent = 0;   // where in the record the range ends
  int64_t rangesInFile = 0;  // bad ranges of the record so far, this one included
  int64_t rangesInRun = 0;   // of the run
  std::string text{};        // the range's event text
  int64_t sectorSize = 0;    // of the medium (0: not known), so a front end can count sectors, not ranges
};
// Network: a failed attempt.
struct AttemptFailed {
  int64_t ofFile = 0;  // failed attempts of the file so far
  int64_t ofRun = 0;   // of the run
};
// Network: a failed attempt worth a row of its own.
struct AttemptLogged {
  std::string text{};
  std::string time{};
};
struct FileFinished {
  FileStatus status = FileStatus::Complete;  // Complete, Error or Skipped
};
struct FilePaused {};   // by the user
struct FileResumed {};  // by the user: waiting again
// The walk leaves the record.
struct FileLeft {
  std::string text{};  // "Finished:" + time, or empty
  // Where the record's copy is now: the file it wrote, under its final name
  // (after a "!_" mark or its removal), for a skipped record the existing
  // file it was skipped for; empty for none.
  std::string copy{};
};
struct ReadStalled {
  int32_t seconds = 0;  // the current read has delivered nothing for so long (0: data flows again)
  std::string text{};   // "Read stalled for N seconds"; empty for 0
};
// The record's easy data is saved; the rest waits for a later pass of the
// task. The row shows it waiting, never complete.
struct FileDeferred {
  int32_t pass = 0;  // the pass that comes back for it
};

// ---- the run ----

struct RunStarted {
  std::string progressLabel{};  // "Progress [0%]"; empty for none
};
// A pass over the task's files begins (passes count from 1).
struct PassStarted {
  int32_t pass = 1;
  int32_t passes = 1;
  std::string text{};  // what the log and the progress line call it
};
// A row of the event list.
struct Note {
  std::string text{};
  bool withTime = false;
  bool error = false;  // it says why the event's record failed
};
struct Totals {
  std::string line{};
};
// The walk's closing: the run reached its end.
struct RunFinished {};
// After every run that was not cancelled.
struct RunEnded {
  std::string timeLine{};
  std::string speedLine{};  // empty for none
};
// Merge: bytes taken in this run.
struct ExportTotal {
  int64_t bytes = 0;
};
// The record's map as it stands (at most a few times a second while it is
// read, and when its reading stops or ends).
struct MapChanged {
  std::shared_ptr<const LiveMap> map{};
};

}  // namespace ev

enum class RunEventKind : uint8_t {
#define GLEANER_KIND_ENUM(name) name,
  GLEANER_RUN_EVENT_KINDS(GLEANER_KIND_ENUM)
#undef GLEANER_KIND_ENUM
};

// The alternatives in the order of RunEventKind (checked below).
using RunEventData =
    std::variant<ev::FileListed, ev::FileStarted, ev::FileWorking, ev::BytesPassed, ev::Exported, ev::BadRange,
                 ev::AttemptFailed, ev::AttemptLogged, ev::FileFinished, ev::FilePaused, ev::FileResumed, ev::FileLeft,
                 ev::ReadStalled, ev::FileDeferred, ev::RunStarted, ev::PassStarted, ev::Note, ev::Totals,
                 ev::RunFinished, ev::RunEnded, ev::ExportTotal, ev::MapChanged>;
#define GLEANER_KIND_CHECK(name)                                                                               \
  static_assert(std::is_same_v<std::variant_alternative_t<static_cast<size_t>(RunEventKind::name), RunEventData>, \
                               ev::name>);
GLEANER_RUN_EVENT_KINDS(GLEANER_KIND_CHECK)
#undef GLEANER_KIND_CHECK
#define GLEANER_KIND_COUNT(name) +1
static_assert(std::variant_size_v<RunEventData> == 0 GLEANER_RUN_EVENT_KINDS(GLEANER_KIND_COUNT));
#undef GLEANER_KIND_COUNT

struct RunEvent {
  RunEventData what{};
  RunMode mode = RunMode::Copy;
  int32_t record = -1;

  RunEventKind Kind() const { return static_cast<RunEventKind>(what.index()); }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(what);
  }
  // The fields of the event's kind (which must be T).
  template <class T>
  const T& As() const {
    return *std::get_if<T>(&what);
  }
  template <class T>
  T& As() {
    return *std::get_if<T>(&what);
  }
};

// Progress kinds: a newer one for the same record (or the run) replaces a
// queued older one, and they may be dropped once a run is cancelled.
bool IsProgressKind(RunEventKind kind);

// "BadRange"...
const char* RunEventKindName(RunEventKind kind);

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
