#include "fakes/recording_run_view.h"

#include <string>

namespace gleaner::fakes {

std::string RecordingRunView::ModeName(RunMode mode) {
  switch (mode) {
    case rmCopy:
      return "copy";
    case rmNetwork:
      return "network";
    case rmMerge:
      return "merge";
    case rmCD:
      return "cd";
  }
  return "mode" + std::to_string(static_cast<int>(mode));
}

namespace {
std::string ButtonName(RunButton b) {
  switch (b) {
    case RunButton::Next:
      return "Next";
    case RunButton::Back:
      return "Back";
    case RunButton::CancelCopy:
      return "CancelCopy";
    case RunButton::CancelLan:
      return "CancelLan";
    case RunButton::CancelSplit:
      return "CancelSplit";
  }
  return "?";
}
}  // namespace

void RecordingRunView::Add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  cv_.notify_all();
}

std::vector<std::string> RecordingRunView::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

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

std::vector<std::string> RecordingRunView::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void RecordingRunView::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  events_.clear();
  rowPercent_.clear();
  overall_ = -1;
}

int64_t RecordingRunView::LastRowPercent(int record) const {
  std::lock_guard lock(mutex_);
  auto it = rowPercent_.find(record);
  return it == rowPercent_.end() ? -1 : it->second;
}

int64_t RecordingRunView::LastOverallProgress() const {
  std::lock_guard lock(mutex_);
  return overall_;
}

bool RecordingRunView::WaitForEntry(const std::string& prefix, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& e : entries_)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

void RecordingRunView::AddFileRow(RunMode mode, const std::string& name, FileStatus state, int64_t size) {
  Add("AddFileRow " + ModeName(mode) + " " + name + " " + std::to_string(state) + " " + std::to_string(size));
}
void RecordingRunView::SetRowStatus(int record, const Message& status) {
  Add("SetRowStatus " + std::to_string(record) + " " + std::string(status.text));
}
void RecordingRunView::SetRowIcon(int record, int icon) {
  Add("SetRowIcon " + std::to_string(record) + " " + std::to_string(icon));
}
void RecordingRunView::SetRowPercent(int record, int64_t percent) {
  {
    std::lock_guard lock(mutex_);
    rowPercent_[record] = percent;
  }
  if (keepProgress_) Add("SetRowPercent " + std::to_string(record) + " " + std::to_string(percent));
}
void RecordingRunView::SetRowCount(int record, int64_t n) {
  Add("SetRowCount " + std::to_string(record) + " " + std::to_string(n));
}
void RecordingRunView::SetRowExport(int record, int64_t bytes) {
  Add("SetRowExport " + std::to_string(record) + " " + std::to_string(bytes));
}
void RecordingRunView::RestyleRow(int record) { Add("RestyleRow " + std::to_string(record)); }
void RecordingRunView::AddChildRow(int record, const ChildRow& row) {
  Add("AddChildRow " + std::to_string(record) + " " + row.name + "|" + row.percent + "|" + row.size);
}
void RecordingRunView::ScrollRowIntoView(int record) { Add("ScrollRowIntoView " + std::to_string(record)); }
void RecordingRunView::SetOverallProgress(RunMode mode, int64_t percent) {
  {
    std::lock_guard lock(mutex_);
    overall_ = percent;
  }
  if (keepProgress_) Add("SetOverallProgress " + ModeName(mode) + " " + std::to_string(percent));
}
void RecordingRunView::SetProgressLabel(RunMode mode, const std::string& text) {
  Add("SetProgressLabel " + ModeName(mode) + " " + text);
}
void RecordingRunView::SetTotalsLine(RunMode mode, const std::string& text) {
  Add("SetTotalsLine " + ModeName(mode) + " " + text);
}
void RecordingRunView::SetBadSectorsLine(const std::string& text) { Add("SetBadSectorsLine " + text); }
void RecordingRunView::SetErrorCount(int64_t n) { Add("SetErrorCount " + std::to_string(n)); }
void RecordingRunView::SetExportTotal(int64_t bytes) { Add("SetExportTotal " + std::to_string(bytes)); }
void RecordingRunView::ShowRunStarted(RunMode mode) { Add("ShowRunStarted " + ModeName(mode)); }
void RecordingRunView::ShowRunFinished(RunMode mode) { Add("ShowRunFinished " + ModeName(mode)); }
void RecordingRunView::SetTimeLine(RunMode mode, const std::string& text) {
  Add("SetTimeLine " + ModeName(mode) + " " + text);
}
void RecordingRunView::SetSpeedLine(RunMode mode, const std::string& text) {
  Add("SetSpeedLine " + ModeName(mode) + " " + text);
}
void RecordingRunView::EnableButton(RunButton button, bool enabled) {
  Add("EnableButton " + ButtonName(button) + " " + (enabled ? "1" : "0"));
}
void RecordingRunView::StartMeters() { Add("StartMeters"); }
void RecordingRunView::StopMeters() { Add("StopMeters"); }
void RecordingRunView::AddEvent(RunMode mode, const std::string& text, bool withTime) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(text);
  }
  Add("AddEvent " + ModeName(mode) + " " + (withTime ? "T " : "- ") + text);
}

}  // namespace gleaner::fakes
