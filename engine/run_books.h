#pragma once
// The books of one run: the one writer of a record's and the run's counters
// while the run goes (RunState's task counters, run figures and current-file
// figures; a record's Status once it is worked on, DoneCounted, HadBadRanges)
// and the one publisher of what they say: bytes passed, bad ranges, failed
// network attempts, a file finished and the totals line. Every task (damaged
// copy, retry, link copy, network copy, merge) finishes a record through
// Complete, Fail or Skip, so "a file finished" means the same everywhere: the
// same counters move, and the same events go out in the same order.
//
// One thread at a time (the run's worker). The counters are atomic, so the
// front ends read them whenever they draw.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/job_model.h"
#include "engine/rescue_map.h"
#include "engine/run_events.h"

namespace gleaner {

class RunBooks {
 public:
  // events are published as the mode's (a worker passes its stopping gate);
  // logLine writes a line of the run log (none when empty).
  RunBooks(RunState& state, RunEvents& events, RunMode mode, std::function<void(const std::string&)> logLine = {});

  RunMode Mode() const { return mode_; }

  // ---- the task's figures ----
  // At the task's start: the files and bytes left of the mode (what a
  // resumed task completed before is not left).
  void SetLeft(int32_t files, int64_t bytes);
  // What each record weighs in the bytes-left figure of the totals line, by
  // record (the retry task: the bytes its copy's map lacks); its size where
  // none is given.
  void SetWeights(std::vector<int64_t> weights) { weights_ = std::move(weights); }
  int64_t WeightOf(int record, const FileRecord& rec) const;
  // The totals line as a Totals event.
  void Totals();

  // ---- bytes ----
  // A copy continues: what it holds up to `upTo` is done, though this run did
  // not read it; what this task counted of it before (a pause) is not counted
  // again.
  void Held(FileRecord& rec, int64_t upTo);
  // Bytes the record's copy got through in this run (read, or given up as
  // bad): done and moved.
  void Passed(FileRecord& rec, int64_t n);
  // The same for bytes no one record's copy holds (a merge of all copies at once).
  void Passed(int64_t n);
  // Read from the medium only to compare or check: the speed counts them, how
  // far the task is does not.
  void Moved(int64_t n);
  // How far the record is (a percent of its own measure), with the run's percent.
  void Progress(int record, int64_t filePercent);
  // How far the record is, the run's percent unchanged.
  void FileProgress(int record, int64_t filePercent);
  // Network: a file's attempt begins with `received` bytes at the
  // destination, the first `held` of them the record's (an Append's offset,
  // what its earlier attempts or the interrupted run wrote): those are done,
  // counted once however many attempts find them (Held).
  void Received(FileRecord& rec, int64_t received, int64_t held);
  // Network: n bytes came over the link, `fresh` of them past what had
  // arrived before, and the copy now holds the source up to `upTo` (done,
  // each byte once: Held).
  void Arrived(FileRecord& rec, int64_t n, int64_t fresh, int64_t upTo);
  // Network: what the current file's destination holds so far.
  int64_t FileReceived() const { return s_.FileNetworkReceived.load(); }
  // Merge: bytes a copy gave to the output; bytes of a copy that did not
  // read even sector by sector.
  void Exported(int64_t n);
  void MergeSkipped(int64_t n);
  // Merge: what the record's copy has given to the output so far.
  void ShowExported(int record, int64_t bytes);

  // ---- the current file ----
  // The walk (or a copy call) begins the record: the current file's figures
  // start from nothing, and so does its count of bad ranges (a copy call
  // that reports the ranges its map carries from before counts them anew).
  void BeginFile(int record);
  // The walk is done with the current file.
  void EndFile();

  // ---- bad ranges ----
  // A range given up: the counters, the event-list row, BadRange and the
  // "   # " log line. The caller says what the range is (its start, length,
  // text, how far the record is with it...); the books fill in the counts.
  void BadRange(int record, FileRecord& rec, ev::BadRange range);
  // A copy read in several passes (or retried) whose map is final: each
  // bad area of the map ('-', '*' or '/' runs) told once as a bad range,
  // those inside `known` (carried from an earlier copy's map) saying so.
  void BadAreas(int record, FileRecord& rec, const RescueMap& map, int64_t sectorSize,
                const std::vector<MapRange>& known = {});
  // Bad ranges of the record since BeginFile.
  int32_t RangesOf(int record) const;
  // A file of the task holds bad ranges (the current one): counted once.
  void DamagedFile();

  // ---- network attempts ----
  // A failed attempt of the record: counted for the file, the task and the
  // run, and published.
  void AttemptFailed(int record);

  // ---- a record finishes ----
  // The record's copy (or merge) is complete. damaged: it holds bad ranges (a
  // file with bad sectors). counted: it counts among the task's copied or
  // merged files (a merge that took nothing from an empty copy does not).
  void Complete(int record, FileRecord& rec, bool damaged, bool counted = true);
  // The record failed (the caller logs why).
  void Fail(int record, FileRecord& rec);
  // The record was passed over (a conflict answered Skip).
  void Skip(int record, FileRecord& rec);
  // A completed record whose data did not reach its disk: an error now, and
  // left again.
  void Revoke(int record, FileRecord& rec);

 private:
  void Publish(RunEventData what, int record = -1);
  std::atomic<int32_t>& FilesLeft();
  std::atomic<int64_t>* BytesLeft();  // none for the merge task

  RunState& s_;
  RunEvents& events_;
  RunMode mode_;
  std::function<void(const std::string&)> logLine_;
  std::vector<int64_t> weights_;
  std::unordered_map<int, int32_t> ranges_;  // only records with bad ranges take room
};

}  // namespace gleaner
