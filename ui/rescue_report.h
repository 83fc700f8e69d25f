#pragma once
// The rescue report as the window shows and keeps it: the summary page's
// panel (every damaged, failed or unfinished file with the share saved, the
// bytes lost and its map, a button to open its folder or retry it; the
// counts; where the log, the maps, SHA256SUMS and the report lie) and the
// report files beside the run log: JSON in the command line's schema for
// programs, HTML for people.
#include <QWidget>

#include <functional>
#include <string>

#include "engine/rescue_map.h"
#include "engine/run_report.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace gleaner {

// The report as a page of HTML (UTF-8, self-contained).
std::string ReportHtml(const RunReport& report);

// Writes "<folder>/report_<stamp>.json" and ".html" (stamp from the report's
// start time); the paths written, empty ones for what failed.
struct SavedReport {
  std::string json, html;
};
SavedReport SaveReport(const RunReport& report, const std::string& folder);

class ReportPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ReportPanel(QWidget* parent);
  // Shows report and where its files were saved.
  void Show(const RunReport& report, const SavedReport& saved);
  void Clear();

  QTreeWidget* List() const { return list_; }
  QPushButton* OpenFolderButton() const { return openFolder_; }
  QPushButton* RetryButton() const { return retry_; }
  QLabel* CountsLabel() const { return counts_; }
  QLabel* WhereLabel() const { return where_; }

  // A path to open in the file manager (the selected copy's folder, the report).
  std::function<void(const std::string& path)> open;
  // Retry the selected damaged copy.
  std::function<void(const std::string& copy)> retry;

 private:
  void UpdateButtons();
  QLabel* counts_;
  QTreeWidget* list_;
  QPushButton* openFolder_;
  QPushButton* retry_;
  QPushButton* openReport_;
  QLabel* where_;
  std::string reportHtml_;
 public:
  // Each listed file's map as read at Show (empty: none): the list draws it as a strip.
  struct Strip {
    std::vector<MapRange> ranges;
    int64_t size = 0;
  };
  const Strip& StripOf(int row) const;

 private:
  std::vector<Strip> strips_;
};

}  // namespace gleaner
