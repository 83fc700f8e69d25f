#pragma once
// The services through which the engine reaches the rest of the program. The
// engine never touches a window: every visible effect is a RunView request,
// applied by the front end in the order issued. Posting a request never
// blocks the worker.
#include <cstdint>
#include <string>

#include "engine/job_model.h"
#include "i18n/message.h"

namespace gleaner {

enum class RunButton { Next, Back, CancelCopy, CancelLan, CancelSplit };

// Columns of a child row under a file row (bad ranges, "Started:", "Error %d").
struct ChildRow {
  std::string name;      // column 1
  std::string percent;   // column 2 (may be empty)
  std::string size;      // column 3 (may be empty)
};

// File rows are addressed by record index: the front end maps an index to its
// row in its tree (child rows are the view's business).
class RunView {
 public:
  virtual ~RunView() = default;

  // Rows of the list of `mode` (copy tree, network tree, merge list).
  virtual void AddFileRow(RunMode mode, const std::string& name, FileStatus state, int64_t size) = 0;
  virtual void SetRowStatus(int record, const Message& status) = 0;
  virtual void SetRowIcon(int record, int icon) = 0;
  virtual void SetRowPercent(int record, int64_t percent) = 0;
  virtual void SetRowCount(int record, int64_t n) = 0;
  virtual void SetRowExport(int record, int64_t bytes) = 0;
  virtual void RestyleRow(int record) = 0;
  virtual void AddChildRow(int record, const ChildRow& row) = 0;
  virtual void ScrollRowIntoView(int record) = 0;

  // Page-wide texts of the page of `mode`.
  // Progress label "Progress [p%]", bar p, caption and title "Gleaner 2   [p%]".
  virtual void SetOverallProgress(RunMode mode, int64_t percent) = 0;
  virtual void SetProgressLabel(RunMode mode, const std::string& text) = 0;
  virtual void SetTotalsLine(RunMode mode, const std::string& text) = 0;
  virtual void SetBadSectorsLine(const std::string& text) = 0;
  virtual void SetErrorCount(int64_t n) = 0;
  virtual void SetExportTotal(int64_t bytes) = 0;
  virtual void ShowRunStarted(RunMode mode) = 0;
  virtual void ShowRunFinished(RunMode mode) = 0;
  virtual void SetTimeLine(RunMode mode, const std::string& text) = 0;
  virtual void SetSpeedLine(RunMode mode, const std::string& text) = 0;
  virtual void EnableButton(RunButton button, bool enabled) = 0;
  virtual void StartMeters() = 0;
  virtual void StopMeters() = 0;

  // A row (time, text) in the event list of `mode`; the time column holds the
  // date and time when withTime is set, else a single blank.
  virtual void AddEvent(RunMode mode, const std::string& text, bool withTime) = 0;
};

// A view that shows nothing. Benchmarks and tests derive from it and
// override only the requests they watch.
class NullRunView : public RunView {
 public:
  void AddFileRow(RunMode, const std::string&, FileStatus, int64_t) override {}
  void SetRowStatus(int, const Message&) override {}
  void SetRowIcon(int, int) override {}
  void SetRowPercent(int, int64_t) override {}
  void SetRowCount(int, int64_t) override {}
  void SetRowExport(int, int64_t) override {}
  void RestyleRow(int) override {}
  void AddChildRow(int, const ChildRow&) override {}
  void ScrollRowIntoView(int) override {}
  void SetOverallProgress(RunMode, int64_t) override {}
  void SetProgressLabel(RunMode, const std::string&) override {}
  void SetTotalsLine(RunMode, const std::string&) override {}
  void SetBadSectorsLine(const std::string&) override {}
  void SetErrorCount(int64_t) override {}
  void SetExportTotal(int64_t) override {}
  void ShowRunStarted(RunMode) override {}
  void ShowRunFinished(RunMode) override {}
  void SetTimeLine(RunMode, const std::string&) override {}
  void SetSpeedLine(RunMode, const std::string&) override {}
  void EnableButton(RunButton, bool) override {}
  void StartMeters() override {}
  void StopMeters() override {}
  void AddEvent(RunMode, const std::string&, bool) override {}
};

// Shows the destination-conflict question. Called on the worker thread; it
// must not block: the front end answers later through ConflictHandshake.
class ConflictPresenter {
 public:
  virtual ~ConflictPresenter() = default;
  virtual void PresentConflict(const std::string& destination, const std::string& source) = 0;
};

}  // namespace gleaner
