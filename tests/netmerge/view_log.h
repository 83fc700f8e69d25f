#pragma once
// A RunView that keeps what the per-file operations showed, per row.
#include <map>
#include <string>
#include <vector>

#include "engine/services.h"

namespace gleaner::testing {

struct RowLog {
  std::vector<int64_t> percents;
  std::vector<std::string> statuses;  // keys
  std::vector<int> icons;
  std::vector<int64_t> counts;
  std::vector<int64_t> exports;
  std::vector<ChildRow> children;
};

class ViewLog : public RunView {
 public:
  std::map<int, RowLog> rows;
  std::vector<int64_t> overall;
  std::vector<std::string> totals;
  std::vector<int64_t> errorCounts;
  std::vector<int64_t> exportTotals;
  std::vector<std::string> events;

  std::string LastStatus(int row) {
    auto& s = rows[row].statuses;
    return s.empty() ? "" : s.back();
  }

  void AddFileRow(RunMode, const std::string&, FileStatus, int64_t) override {}
  void SetRowStatus(int r, const Message& m) override { rows[r].statuses.emplace_back(m.key); }
  void SetRowIcon(int r, int icon) override { rows[r].icons.push_back(icon); }
  void SetRowPercent(int r, int64_t p) override { rows[r].percents.push_back(p); }
  void SetRowCount(int r, int64_t n) override { rows[r].counts.push_back(n); }
  void SetRowExport(int r, int64_t b) override { rows[r].exports.push_back(b); }
  void RestyleRow(int) override {}
  void AddChildRow(int r, const ChildRow& c) override { rows[r].children.push_back(c); }
  void ScrollRowIntoView(int) override {}
  void SetOverallProgress(RunMode, int64_t p) override { overall.push_back(p); }
  void SetProgressLabel(RunMode, const std::string&) override {}
  void SetTotalsLine(RunMode, const std::string& t) override { totals.push_back(t); }
  void SetBadSectorsLine(const std::string&) override {}
  void SetErrorCount(int64_t n) override { errorCounts.push_back(n); }
  void SetExportTotal(int64_t b) override { exportTotals.push_back(b); }
  void ShowRunStarted(RunMode) override {}
  void ShowRunFinished(RunMode) override {}
  void SetTimeLine(RunMode, const std::string&) override {}
  void SetSpeedLine(RunMode, const std::string&) override {}
  void EnableButton(RunButton, bool) override {}
  void StartMeters() override {}
  void StopMeters() override {}
  void AddEvent(RunMode, const std::string& text, bool) override { events.push_back(text); }
};

}  // namespace gleaner::testing
