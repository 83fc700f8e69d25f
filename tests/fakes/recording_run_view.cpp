/*
 * Records what a run publishes so that it can be looked up, or waited for, from another thread.
 * Publish takes the mutex, updates the latest progress values, turns the event into a line with
 * Describe and wakes the waiters. The queries take the same mutex and return copies or plain
 * values, so nothing they hand out changes under the caller. Lines and events are stored together,
 * so the two lists match index for index.
 */
#include "fakes/recording_run_view.h"

#include <string>

namespace gleaner::fakes {

std::string RecordingRunView::ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::Copy: return "copy";
    case RunMode::Network: return "network";
    case RunMode::Merge: return "merge";
    case RunMode::CD: return "cd";
  }
  // A value outside the enum still gets a name of its own, for example "mode9" for 9.
  return "mode" + std::to_string(static_cast<int>(mode));
}

std::string RecordingRunView::StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Complete: return "Complete";
    case FileStatus::Copying: return "Copying";
    case FileStatus::Paused: return "Paused";
    case FileStatus::Skipped: return "Skipped";
    case FileStatus::Waiting: return "Waiting";
    case FileStatus::Error: return "Error";
  }
  return "status" + std::to_string(static_cast<int>(status));
}

std::string RecordingRunView::Describe(const RunEvent& e) {
  using K = RunEventKind;
  const std::string kind = KindName(e.kind);
  const std::string r = std::to_string(e.record);
  auto n = [](int64_t v) { return std::to_string(v); };
  switch (e.kind) {
    case K::FileListed: return kind + " " + ModeName(e.mode) + " " + e.text + " " + StatusName(e.status) + " " + n(e.a);
    case K::FileStarted:
    // The text and its blank are added only when there is text, so a bare event reads "FileStarted
    // 2" with nothing trailing and can be matched whole with Has.
    case K::FileLeft: return kind + " " + r + (e.text.empty() ? "" : " " + e.text);
    case K::FileWorking:
    case K::FilePaused:
    case K::FileResumed: return kind + " " + r;
    // A row 2 at 40 with an overall value of 15 reads "BytesPassed 2 40 15"; a negative overall
    // value is printed as it is.
    case K::BytesPassed: return kind + " " + r + " " + n(e.a) + " " + n(e.b);
    case K::Exported: return kind + " " + r + " " + n(e.a);
    case K::BadRange:
      return kind + " " + r + " " + n(e.a) + " " + n(e.b) + " " + n(e.c) + "% " + n(e.count) + "/" + n(e.total) + " " +
             e.text;
    case K::AttemptFailed: return kind + " " + r + " " + n(e.count) + "/" + n(e.total);
    case K::AttemptLogged: return kind + " " + r + " " + e.text + "|" + e.text2;
    case K::FileFinished: return kind + " " + r + " " + StatusName(e.status);
    case K::ReadStalled: return kind + " " + r + " " + n(e.a) + (e.text.empty() ? "" : " " + e.text);
    case K::RunStarted: return kind + " " + ModeName(e.mode) + (e.text.empty() ? "" : " " + e.text);
    // The mark shows the withTime flag: without it, the text Done in copy mode reads "Note copy -
    // Done".
    case K::Note: return kind + " " + ModeName(e.mode) + " " + (e.withTime ? "T " : "- ") + e.text;
    case K::Totals: return kind + " " + ModeName(e.mode) + " " + e.text;
    case K::RunFinished: return kind + " " + ModeName(e.mode);
    case K::RunEnded: return kind + " " + ModeName(e.mode) + " " + e.text + "|" + e.text2;
    case K::ExportTotal: return kind + " " + n(e.a);
  }
  return kind;
}

void RecordingRunView::Publish(RunEvent e) {
  std::lock_guard lock(mutex_);
  if (e.kind == RunEventKind::BytesPassed) {
    // The latest values are stored before the early return below, so they stay current even when
    // progress events are not kept.
    rowPercent_[e.record] = e.a;
    // A negative b leaves the overall value alone: after 30, an event with b = -1 keeps 30.
    if (e.b >= 0) overall_ = e.b;
    if (!keepProgress_) return;
  }
  // The end of the run counts as 100 even if the last progress event stopped at, say, 97.
  if (e.kind == RunEventKind::RunFinished) overall_ = 100;
  if (e.kind == RunEventKind::Note) events_.push_back(e.text);
  entries_.push_back(Describe(e));
  // The move comes last because the lines above still read e.
  published_.push_back(std::move(e));
  cv_.notify_all();
}

std::vector<std::string> RecordingRunView::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<RecordingRunView::ListedRow> RecordingRunView::ListedRows() const {
  std::lock_guard lock(mutex_);
  std::vector<ListedRow> rows;
  for (const RunEvent& e : published_)
    if (e.kind == RunEventKind::FileListed) rows.push_back({e.mode, e.text, e.status, e.a});
  return rows;
}

std::vector<RunEvent> RecordingRunView::PublishedOf(RunEventKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<RunEvent> out;
  for (const RunEvent& e : published_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

FileStatus RecordingRunView::LastRowStatus(int record) const {
  std::lock_guard lock(mutex_);
  FileStatus status = FileStatus::Waiting;
  // The events are replayed in order and the last one that matters wins: working, finished with
  // Error, working again gives Copying. Pausing and resuming change nothing here, and a record
  // with no events stays Waiting.
  for (const RunEvent& e : published_) {
    if (e.record != record) continue;
    if (e.kind == RunEventKind::FileWorking) status = FileStatus::Copying;
    if (e.kind == RunEventKind::FileFinished) status = e.status;
  }
  return status;
}

std::vector<RunEvent> RecordingRunView::Published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

std::vector<std::string> RecordingRunView::EntriesStartingWith(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. An empty prefix matches every entry.
  for (const auto& e : entries_)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

bool RecordingRunView::Has(const std::string& entry) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e == entry) return true;
  return false;
}

std::vector<std::string> RecordingRunView::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void RecordingRunView::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  published_.clear();
  events_.clear();
  rowPercent_.clear();
  // Back to the starting value, which means that no overall progress has been seen.
  overall_ = -1;
}

int64_t RecordingRunView::LastRowPercent(int record) const {
  std::lock_guard lock(mutex_);
  auto it = rowPercent_.find(record);
  // The -1 tells a row without any progress from one that is at 0.
  return it == rowPercent_.end() ? -1 : it->second;
}

int64_t RecordingRunView::LastOverallProgress() const {
  std::lock_guard lock(mutex_);
  return overall_;
}

bool RecordingRunView::WaitForEntry(const std::string& prefix, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so an entry that is already there returns at
  // once. Older entries count too: to wait for a repeat of the same line, call Clear first. The
  // mutex is released while waiting, which lets Publish add entries, and after a timeout the
  // condition is tested once more for the result.
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& e : entries_)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

// These names open every line that Describe makes, so changing one changes what Has,
// EntriesStartingWith and WaitForEntry match.
const char* RecordingRunView::KindName(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::FileListed: return "FileListed";
    case RunEventKind::FileStarted: return "FileStarted";
    case RunEventKind::FileWorking: return "FileWorking";
    case RunEventKind::BytesPassed: return "BytesPassed";
    case RunEventKind::Exported: return "Exported";
    case RunEventKind::BadRange: return "BadRange";
    case RunEventKind::AttemptFailed: return "AttemptFailed";
    case RunEventKind::AttemptLogged: return "AttemptLogged";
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

}  // namespace gleaner::fakes
