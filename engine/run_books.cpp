/*
 * Keeps a run's counters in the shared RunState and publishes an event for what the window or log
 * has to show. The mode picks which set of "left" counters a call changes. SetLeft comes before
 * the records, BeginFile opens each one, byte and bad-range calls follow, and Complete, Fail or
 * Skip ends it; Revoke takes a completion back. A record's DoneCounted holds how much of it has
 * been counted already, so reports of a position and reports of an amount can be mixed.
 */
#include "engine/run_books.h"

#include <algorithm>

#include "engine/run_lines.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

RunBooks::RunBooks(RunState& state, RunEvents& events, RunMode mode, std::function<void(const std::string&)> logLine)
    : s_(state), events_(events), mode_(mode), logLine_(std::move(logLine)) {}

void RunBooks::Publish(RunEventData what, int record) {
  events_.Publish({.what = std::move(what), .mode = mode_, .record = record});
}

// A retry sets weights to the bytes it must read again, so completing a record takes off what
// SetLeft put in for it. Records without a weight count with their full size.
int64_t RunBooks::WeightOf(int record, const FileRecord& rec) const {
  if (record >= 0 && static_cast<std::size_t>(record) < weights_.size()) return weights_[static_cast<std::size_t>(record)];
  return rec.Size;
}

std::atomic<int32_t>& RunBooks::FilesLeft() {
  switch (mode_) {
    case RunMode::Network: return s_.NetworkFilesLeft;
    case RunMode::Merge: return s_.MergeFilesLeft;
    default: return s_.CopyFilesLeft;
  }
}

// Null for a merge, which keeps no count of bytes left; callers test for it.
std::atomic<int64_t>* RunBooks::BytesLeft() {
  switch (mode_) {
    case RunMode::Network: return &s_.NetworkBytesLeft;
    case RunMode::Merge: return nullptr;
    default: return &s_.CopyBytesLeft;
  }
}

void RunBooks::SetLeft(int32_t files, int64_t bytes) {
  FilesLeft() = files;
  if (std::atomic<int64_t>* left = BytesLeft()) *left = bytes;
}

void RunBooks::Totals() { Publish(ev::Totals{TotalsLine(mode_, s_)}); }

// ---- bytes ----

void RunBooks::Held(FileRecord& rec, int64_t upTo) {
  // Only the difference is added: from 300 counted, upTo 1000 adds 700, while upTo 200 takes 100
  // back.
  s_.BytesDone += upTo - rec.DoneCounted.load();
  rec.DoneCounted = upTo;
}

void RunBooks::Passed(FileRecord& rec, int64_t n) {
  s_.AddMoved(n);
  rec.DoneCounted += n;
}

void RunBooks::Passed(int64_t n) { s_.AddMoved(n); }

void RunBooks::Moved(int64_t n) {
  if (n > 0) s_.BytesMoved += n;
}

void RunBooks::Progress(int record, int64_t filePercent) {
  const int64_t total = s_.BytesTotal.load();
  // A run with nothing to do shows 100 percent instead of dividing by zero, and the clamp holds
  // when BytesDone passes the total.
  const int64_t run = total > 0 ? std::clamp<int64_t>(s_.BytesDone.load() * 100 / total, 0, 100) : 100;
  Publish(ev::BytesPassed{.filePercent = filePercent, .runPercent = run}, record);
}

void RunBooks::FileProgress(int record, int64_t filePercent) {
  Publish(ev::BytesPassed{.filePercent = filePercent}, record);
}

void RunBooks::Received(FileRecord& rec, int64_t received, int64_t held) {
  // An absolute figure that replaces the old one, whereas Arrived adds to it.
  s_.FileNetworkReceived = received;
  Held(rec, held);
}

void RunBooks::Arrived(FileRecord& rec, int64_t n, int64_t fresh, int64_t upTo) {
  if (fresh > 0) s_.FileNetworkReceived += fresh;
  // Blocks may be reported out of order, so the position only rises here: with 4096 counted, upTo
  // 2048 changes nothing and 6144 adds 2048.
  if (upTo > rec.DoneCounted.load()) Held(rec, upTo);
  s_.BytesMoved += n;
}

void RunBooks::Exported(int64_t n) {
  s_.ExportBytes += n;
  s_.RunExportBytes += n;
}

void RunBooks::MergeSkipped(int64_t n) { s_.MergeSkippedBytes += n; }

void RunBooks::ShowExported(int record, int64_t bytes) { Publish(ev::Exported{bytes}, record); }

// ---- bad ranges ----

void RunBooks::BeginFile(int record) {
  // A record taken up again numbers its bad ranges from 1.
  ranges_.erase(record);
  EndFile();
}

// Clears the current file's figures but not ranges_, so RangesOf still answers after the file has
// ended.
void RunBooks::EndFile() {
  s_.FileHadBadSectors = false;
  s_.FileNetworkErrors = 0;
  s_.FileNetworkReceived = 0;
}

int32_t RunBooks::RangesOf(int record) const {
  auto it = ranges_.find(record);
  return it == ranges_.end() ? 0 : it->second;
}

void RunBooks::BadRange(int record, FileRecord& rec, ev::BadRange range) {
  range.rangesInFile = ++ranges_[record];
  rec.HadBadRanges = true;
  s_.RunBadSectors += 1;
  s_.BadSectors += 1;
  range.rangesInRun = s_.RunBadSectors.load();
  // Built before the range is moved into its event below, which takes the text with it.
  const std::string line = "   # " + range.text;
  Publish(ev::Note{.text = range.text, .withTime = true});
  Publish(std::move(range), record);
  if (logLine_) logLine_(line);
}

void RunBooks::BadAreas(int record, FileRecord& rec, const RescueMap& map, int64_t sectorSize,
                        const std::vector<MapRange>& known) {
  MapRange a;
  // Untried bytes are not reported. Neighbouring runs of the three statuses come as one area, and
  // an empty map never reaches the division by its size.
  for (int64_t at = 0; map.Size() > 0 && map.NextArea(at, "-*/", &a); at = a.pos + a.size) {
    const bool before = std::any_of(known.begin(), known.end(), [&](const MapRange& r) {
      // The area must lie within a single known range: with 1000 to 3000 known, 1024 to 2048 is
      // known but 2048 to 4096 is reported as new.
      return r.pos <= a.pos && a.pos + a.size <= r.pos + r.size;
    });
    BadRange(record, rec,
             {.start = a.pos,
              .length = a.size,
              .filePercent = (a.pos + a.size) * 100 / map.Size(),
              .text = FormatText(before ? msg::MapKnownBad : msg::BadSector, a.pos, a.pos + a.size),
              .sectorSize = sectorSize});
  }
}

void RunBooks::DamagedFile() {
  s_.FileHadBadSectors = true;
  s_.FilesWithBadSectors += 1;
}

// ---- network attempts ----

void RunBooks::AttemptFailed(int record) {
  ++s_.FileNetworkErrors;
  ++s_.NetworkErrors;
  ++s_.RunNetworkErrors;
  Publish(ev::AttemptFailed{.ofFile = s_.FileNetworkErrors.load(), .ofRun = s_.RunNetworkErrors.load()}, record);
}

// ---- a record finishes ----

void RunBooks::Complete(int record, FileRecord& rec, bool damaged, bool counted) {
  rec.Status = FileStatus::Complete;
  // With counted false the file is not added to the done figure, yet it still leaves the files and
  // bytes left.
  if (counted) ++(mode_ == RunMode::Merge ? s_.FilesMerged : s_.FilesCopied);
  --FilesLeft();
  if (std::atomic<int64_t>* left = BytesLeft()) *left -= WeightOf(record, rec);
  if (damaged) DamagedFile();
  // Comes after the counters have changed, because the line is made from their present values.
  Totals();
  FileProgress(record, 100);
  Publish(ev::FileFinished{FileStatus::Complete}, record);
  if (mode_ == RunMode::Merge) Publish(ev::ExportTotal{s_.RunExportBytes.load()});
}

// The left counters stay as they are: a failed record still counts as left, and so does a skipped
// one.
void RunBooks::Fail(int record, FileRecord& rec) {
  rec.Status = FileStatus::Error;
  Publish(ev::FileFinished{FileStatus::Error}, record);
}

void RunBooks::Skip(int record, FileRecord& rec) {
  rec.Status = FileStatus::Skipped;
  Publish(ev::FileFinished{FileStatus::Skipped}, record);
}

// Reverses a Complete: one file fewer done, though never below zero, and the same weight put back
// as left, before the record is marked failed.
void RunBooks::Revoke(int record, FileRecord& rec) {
  std::atomic<int32_t>& done = mode_ == RunMode::Merge ? s_.FilesMerged : s_.FilesCopied;
  if (done.load() > 0) --done;
  ++FilesLeft();
  if (std::atomic<int64_t>* left = BytesLeft()) *left += WeightOf(record, rec);
  Fail(record, rec);
}

}  // namespace gleaner
