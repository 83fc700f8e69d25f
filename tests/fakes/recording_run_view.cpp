/*
 * Turns the events of a run into lines of text and keeps both, so a test can compare what was
 * published, and in which order. Publish sorts the events: maps and progress update the latest
 * values, and the others are appended to the text and event lists together. The queries take the
 * same mutex and return copies, so a test may ask while another thread publishes. WaitForEntry
 * sleeps on the condition variable that Publish signals.
 */
#include "fakes/recording_run_view.h"

#include <string>

namespace gleaner::fakes {

// These words become part of the entries, so changing one changes what tests must expect. A value
// outside the switch still gets a readable text, its number after "mode".
std::string RecordingRunView::ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::Copy: return "copy";
    case RunMode::Network: return "network";
    case RunMode::Merge: return "merge";
    case RunMode::CD: return "cd";
  }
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

// Builds one line: the kind's name, then the record number or the mode, then the details, parted
// by single spaces. Tests match these lines whole or by prefix, so the order and spacing of the
// fields are a contract.
std::string RecordingRunView::Describe(const RunEvent& e) {
  using K = RunEventKind;
  const std::string kind = KindName(e.Kind());
  const std::string r = std::to_string(e.record);
  auto n = [](int64_t v) { return std::to_string(v); };
  // Brings its own leading space, so an empty optional text leaves no blank at the end of the
  // line.
  auto opt = [](const std::string& t) { return t.empty() ? std::string() : " " + t; };
  switch (e.Kind()) {
    case K::FileListed: {
      const auto& row = e.As<ev::FileListed>();
      return kind + " " + ModeName(e.mode) + " " + row.name + " " + StatusName(row.status) + " " + n(row.size);
    }
    case K::FileStarted: return kind + " " + r + opt(e.As<ev::FileStarted>().text);
    case K::FileLeft: return kind + " " + r + opt(e.As<ev::FileLeft>().text);
    case K::FileWorking:
    case K::FilePaused:
    case K::FileResumed: return kind + " " + r;
    case K::BytesPassed: {
      const auto& passed = e.As<ev::BytesPassed>();
      return kind + " " + r + " " + n(passed.filePercent) + " " + n(passed.runPercent);
    }
    case K::Exported: return kind + " " + r + " " + n(e.As<ev::Exported>().bytes);
    // Record 1 with start 4096, length 512, 50 percent and counts 2 and 3 reads "1 4096 512 50%
    // 2/3 " after the kind, followed by the text. The space before the text stays even when the
    // text is empty.
    case K::BadRange: {
      const auto& bad = e.As<ev::BadRange>();
      return kind + " " + r + " " + n(bad.start) + " " + n(bad.length) + " " + n(bad.filePercent) + "% " +
             n(bad.rangesInFile) + "/" + n(bad.rangesInRun) + " " + bad.text;
    }
    case K::AttemptFailed: {
      const auto& failed = e.As<ev::AttemptFailed>();
      return kind + " " + r + " " + n(failed.ofFile) + "/" + n(failed.ofRun);
    }
    case K::AttemptLogged: {
      const auto& logged = e.As<ev::AttemptLogged>();
      return kind + " " + r + " " + logged.text + "|" + logged.time;
    }
    case K::FileFinished: return kind + " " + r + " " + StatusName(e.As<ev::FileFinished>().status);
    case K::ReadStalled: {
      const auto& stall = e.As<ev::ReadStalled>();
      return kind + " " + r + " " + n(stall.seconds) + opt(stall.text);
    }
    case K::FileDeferred: return kind + " " + r + " pass " + n(e.As<ev::FileDeferred>().pass);
    case K::RunStarted: return kind + " " + ModeName(e.mode) + opt(e.As<ev::RunStarted>().progressLabel);
    case K::PassStarted: {
      const auto& pass = e.As<ev::PassStarted>();
      return kind + " " + ModeName(e.mode) + " " + n(pass.pass) + "/" + n(pass.passes) + opt(pass.text);
    }
    case K::Note: {
      // "T" marks a note that carries the time and "-" one that does not, so tests can check the
      // flag without a real clock text.
      const auto& note = e.As<ev::Note>();
      return kind + " " + ModeName(e.mode) + " " + (note.withTime ? "T " : "- ") + note.text;
    }
    case K::Totals: return kind + " " + ModeName(e.mode) + " " + e.As<ev::Totals>().line;
    case K::RunFinished: return kind + " " + ModeName(e.mode);
    case K::RunEnded: {
      const auto& ended = e.As<ev::RunEnded>();
      return kind + " " + ModeName(e.mode) + " " + ended.timeLine + "|" + ended.speedLine;
    }
    case K::ExportTotal: return kind + " " + n(e.As<ev::ExportTotal>().bytes);
    // A null map gives just the kind and the record. Publish returns before describing this kind,
    // so such lines do not appear in Entries().
    case K::MapChanged: {
      const auto& m = e.As<ev::MapChanged>().map;
      return kind + " " + r + (m ? " " + n(static_cast<int64_t>(m->ranges.size())) + " ranges at " + n(m->position) : "");
    }
  }
  return kind;
}

// One lock covers the whole update, so entries_ and published_ grow in step and the same index
// means the same event in both.
void RecordingRunView::Publish(RunEvent e) {
  std::lock_guard lock(mutex_);
  // A live picture of a map, not a step of the run: only the latest is kept.
  if (const auto* live = std::get_if<ev::MapChanged>(&e.what)) {
    // Leaves without a notify: waiters look at entries_ alone, which has not changed.
    liveMaps_[e.record] = live->map;
    return;
  }
  if (const auto* passed = std::get_if<ev::BytesPassed>(&e.what)) {
    // The percentages are updated even when the event itself is not kept, so LastRowPercent works
    // without keepProgress_.
    rowPercent_[e.record] = passed->filePercent;
    // A negative run percentage means no new overall value: after 40, an event with -1 leaves 40
    // standing.
    if (passed->runPercent >= 0) overall_ = passed->runPercent;
    if (!keepProgress_) return;
  }
  if (e.Is<ev::RunFinished>()) overall_ = 100;
  if (const auto* note = std::get_if<ev::Note>(&e.what)) events_.push_back(note->text);
  entries_.push_back(Describe(e));
  // The move comes last because Describe and the note's text still read the event above.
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
    if (const auto* row = std::get_if<ev::FileListed>(&e.what)) rows.push_back({e.mode, row->name, row->status, row->size});
  return rows;
}

// Searches the kept events only: BytesPassed is found just when keepProgress_ is set, and
// MapChanged is not found.
std::vector<RunEvent> RecordingRunView::PublishedOf(RunEventKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<RunEvent> out;
  for (const RunEvent& e : published_)
    if (e.Kind() == kind) out.push_back(e);
  return out;
}

// Replays the record's events in order, and the last one that sets a status wins: working, then
// finished as Skipped, gives Skipped, while a later FileWorking turns it back to Copying. Pauses
// and deferrals do not change the result. A record without such events counts as Waiting.
FileStatus RecordingRunView::LastRowStatus(int record) const {
  std::lock_guard lock(mutex_);
  FileStatus status = FileStatus::Waiting;
  for (const RunEvent& e : published_) {
    if (e.record != record) continue;
    if (e.Is<ev::FileWorking>()) status = FileStatus::Copying;
    if (const auto* finished = std::get_if<ev::FileFinished>(&e.what)) status = finished->status;
  }
  return status;
}

std::vector<RunEvent> RecordingRunView::Published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

// rfind with position 0 tests the start of the entry alone, without searching the rest of it.
std::vector<std::string> RecordingRunView::EntriesStartingWith(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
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

// Holds the bare texts of the notes, without the kind, mode and time mark that their lines in
// Entries() carry.
std::vector<std::string> RecordingRunView::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Afterwards WaitForEntry can be met only by entries published later, so a test can wait for a
// second occurrence of the same line.
void RecordingRunView::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  published_.clear();
  events_.clear();
  rowPercent_.clear();
  overall_ = -1;
}

// -1 stands for no progress reported yet, which keeps it apart from a real 0 percent.
int64_t RecordingRunView::LastRowPercent(int record) const {
  std::lock_guard lock(mutex_);
  auto it = rowPercent_.find(record);
  return it == rowPercent_.end() ? -1 : it->second;
}

int64_t RecordingRunView::LastOverallProgress() const {
  std::lock_guard lock(mutex_);
  return overall_;
}

// The condition is checked before the first sleep, so an entry that is already there returns true
// at once. The wait releases the mutex, which lets Publish add entries meanwhile. On timeout the
// result is that of one last check.
bool RecordingRunView::WaitForEntry(const std::string& prefix, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& e : entries_)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

const char* RecordingRunView::KindName(RunEventKind kind) { return RunEventKindName(kind); }

}  // namespace gleaner::fakes
