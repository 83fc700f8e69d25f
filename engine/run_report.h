#pragma once
// The run report: what became of every file of a task, for people reading a
// summary and for scripts reading a file. Both front ends build it the same
// way: a RunReportCollector sits between the worker and the front end's own
// view, notes from the run events where each record's copy ended and which
// ranges were given up, and after the run Build() joins that with the job
// list (the final status of each record) and the maps on disk. ReportJson()
// is the one machine-readable form (schema below, kReportSchemaVersion).
//
// JSON, schema version 1 (keys are never renamed; new keys may be added, a
// change of meaning raises the version):
// {
//   "schema": "gleaner-run-report", "version": 1,
//   "program": "gleaner-cli 2.0.0.N", "run_id": "...", "pid": N,
//   "task": "copy" | "cd" | "net" | "merge" | "retry",
//   "started": "2027-01-02T21:41:40+01:00", "ended": "...",   (ISO 8601, local time)
//   "outcome": "finished" | "cancelled",
//   "exit_status": N,                   (the command line's; absent in the window's)
//   "destination": "DIR" | "FILE",      (merge: the output file; retry: absent)
//   "log": "FILE", "checksums": "FILE"  (SHA256SUMS; absent when none was written)
//   "totals": { "files", "clean", "damaged", "unchanged", "failed", "skipped",
//               "not_done", "left_out", "bytes", "bytes_saved", "bytes_lost",
//               "bad_ranges" },
//   "files": [ { "source", "copy", "map", "status", "size", "bytes_saved",
//                "bytes_lost", "bad_ranges" } ],
//   "left_out": [ { "path", "reason", "error" } ]
// }
// status: "clean" (complete, every byte read), "damaged" (complete with bad
// ranges: bytes_lost of them are zero or a gap, listed in "map" when one is
// kept), "unchanged" (skipped because its copy already exists with the
// source's size and modification time: nothing needed doing), "skipped" (an
// existing copy was kept as the user or --on-exists said), "failed",
// "not_done" (the run was cancelled before it ended). "copy" and "map" are
// absent when there is none. reason: "missing", "vanished", "special",
// "unlistable", "too_long", "unreadable", "link_loop", "broke_off" (a folder
// whose listing broke off part-way).
// Strings are UTF-8; a path whose bytes are not UTF-8 is written with U+FFFD
// in place of each bad byte and gets a "<key>_hex" twin with its exact bytes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_events.h"

namespace gleaner {

inline constexpr int kReportSchemaVersion = 1;

enum class ReportStatus { Clean, Damaged, Unchanged, Skipped, Failed, NotDone };
const char* ReportStatusName(ReportStatus s);

struct ReportFile {
  std::string source;
  std::string copy;  // empty: none
  std::string map;   // empty: none
  ReportStatus status = ReportStatus::NotDone;
  int64_t size = 0;
  int64_t bytesSaved = 0;
  int64_t bytesLost = 0;
  int64_t badRanges = 0;
};

struct ReportLeftOut {
  std::string path;
  LeftOutReason reason = LeftOutReason::Vanished;
  std::string error;  // the system's text, empty for none
};

struct ReportTotals {
  int64_t files = 0, clean = 0, damaged = 0, unchanged = 0, failed = 0, skipped = 0, notDone = 0, leftOut = 0;
  int64_t bytes = 0, bytesSaved = 0, bytesLost = 0, badRanges = 0;
};

struct RunReport {
  std::string program;  // "gleaner-cli 2.0.0.N"
  std::string runId;
  int64_t pid = 0;
  std::string task;     // copy, cd, net, merge, retry
  std::string started, ended;  // ISO 8601
  bool cancelled = false;
  int exitStatus = -1;  // -1: not given
  std::string destination, log, checksums;
  std::vector<ReportFile> files;
  std::vector<ReportLeftOut> leftOut;
  ReportTotals totals;

  // Files of one status, in list order.
  std::vector<const ReportFile*> With(ReportStatus s) const;
  // Everything needed doing is done, and the same as its source: every file
  // clean or unchanged, none left out, not cancelled.
  bool AllComplete() const;
};

// What the front end knows of the task that the events do not say.
struct ReportTask {
  std::string program, runId, task, started;
  int64_t pid = 0;
  RunMode mode = RunMode::Copy;
  std::string destination;  // copy folder, or the merge's output file
  std::string log;
  bool checksums = false;   // a SHA256SUMS list was asked for (copy, cd)
  // false: files lists only the files that are not clean or unchanged (what
  // a summary names), so a run of millions of files does not list them all
  // again in memory; the totals count every file either way.
  bool allFiles = true;
};

// Sits in front of the front end's RunEvents: forwards every event unchanged
// and notes what the report needs. Publish never blocks beyond a short lock.
class RunReportCollector : public RunEvents {
 public:
  // jobs, when given, lets it keep a copy's name only where it is not its
  // source's: what it notes stays a few bytes a file.
  explicit RunReportCollector(RunEvents* inner, const JobList* jobs = nullptr) : inner_(inner), jobs_(jobs) {}
  void Publish(RunEvent event) override;

  // After the run (no worker may publish any more): the report of the job
  // list as the run left it. files is asked about maps and existing copies.
  RunReport Build(const ReportTask& task, const JobList& jobs, const RunState& state, bool cancelled,
                  FileLayer& files) const;
  // Forgets what it noted: the next task's records are numbered anew.
  void Clear();

 private:
  // What few records have: ranges given up, what a merge copy gave.
  struct Noted {
    std::vector<std::pair<int64_t, int64_t>> lostRanges;  // (start, length) given up in this run
    int64_t ranges = 0;
    int64_t exported = 0;  // merge: what the copy gave to the output
  };
  // Every record the run left: where its copy is, its folder shared with the
  // copies before it (a run goes folder by folder).
  struct Left {
    std::shared_ptr<const std::string> folder;  // null: no copy known
    SparseText name;                            // the copy's name where it is not its source's
  };
  std::string CopyOf(int record) const;  // mutex_ held

  RunEvents* inner_;
  const JobList* jobs_;
  mutable std::mutex mutex_;
  std::unordered_map<int32_t, Noted> noted_;
  std::vector<Left> left_;  // by record
  std::vector<bool> seen_;  // by record: the run left it (its copy is known)
};

// True when `copy` already holds `source` as a finished copy would: the same
// size and the same modification time (to the second; within two seconds for
// the network task, whose copies keep even seconds), no rescue map beside it.
// The quick check of file synchronisers: contents are not read.
bool QuickCheckSame(FileLayer& files, const std::string& source, const std::string& copy, RunMode mode);

// The report as JSON text (ends with a newline).
std::string ReportJson(const RunReport& report);

// Writes text to path through a temporary beside it, renamed over the old
// file once complete; false with *err (errno) when it could not.
bool SaveReportFile(const std::string& path, const std::string& text, int* err);

// The current local time as ISO 8601 with its offset ("2027-01-02T21:41:40+01:00").
std::string IsoTimeNow();

}  // namespace gleaner
