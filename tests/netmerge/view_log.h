/*
 * Takes run events through Publish and sorts them by kind into lists: what concerns one row goes
 * to that row's RowLog, run-wide figures and texts to the log's own lists. Entries stay in the
 * order they arrived, so a test can check whole sequences after a run.
 */
#pragma once
// Run events of the per-file operations, kept per row.
#include <map>
#include <string>
#include <vector>

#include "engine/run_events.h"

namespace gleaner::testing {

struct RowLog {
  std::vector<int64_t> percents;
  std::vector<FileStatus> statuses;  // FileWorking as FileStatus::Copying
  std::vector<int64_t> counts;
  std::vector<int64_t> exports;
};

class ViewLog : public RunEvents {
 public:
  std::map<int, RowLog> rows;
  std::vector<int64_t> overall;
  std::vector<std::string> totals;
  std::vector<int64_t> errorCounts;
  std::vector<int64_t> exportTotals;
  std::vector<std::string> events;

  // Looking up a row without events adds an empty entry to rows and gives Waiting.
  FileStatus LastStatus(int row) {
    auto& s = rows[row].statuses;
    return s.empty() ? FileStatus::Waiting : s.back();
  }

  void Publish(RunEvent e) override {
    using K = RunEventKind;
    RowLog& row = rows[e.record];
    switch (e.kind) {
      case K::FileWorking: row.statuses.push_back(FileStatus::Copying); break;
      case K::FileFinished: row.statuses.push_back(e.status); break;
      case K::BytesPassed:
        row.percents.push_back(e.a);
        // A negative b adds no overall entry, though the row's percent is still kept.
        if (e.b >= 0) overall.push_back(e.b);
        break;
      case K::Exported: row.exports.push_back(e.a); break;
      case K::AttemptFailed:
        row.counts.push_back(e.count);
        errorCounts.push_back(e.total);
        break;
      case K::Totals: totals.push_back(e.text); break;
      case K::ExportTotal: exportTotals.push_back(e.a); break;
      case K::Note: events.push_back(e.text); break;
      default: break;
    }
  }
};

}  // namespace gleaner::testing
