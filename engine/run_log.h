#pragma once
// The launch's plain-text log file. Lines are appended as they are written
// (an earlier launch of the same day is kept) to the file opened once; writes
// from both threads are serialised. A failure to write is ignored and retried
// with the next line.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace gleaner {

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Fixes the log file path and writes the launch header:
  // "### Gleaner v" + versionLine, "### Run " + date + "  " + time + "  id " +
  // run id + " (process " + pid + ")", " ". Several processes may append to
  // one day's log at once: the id names each one's lines' run. An empty
  // runId gets NewRunId().
  void Open(const std::string& path, const std::string& versionLine, const std::string& runId = {});
  // Appends one line (CR LF). Dropped before Open() and after Close().
  void WriteLine(const std::string& text);
  // Writes "### End " + date + "  " + time and ends the log.
  void Close();

  std::string Path() const;
  std::string RunId() const;
  bool IsOpen() const;

  // A log file that cannot be opened (or is no regular file) is said once per
  // Open(): the hook gets the text at once (the error output), and the next
  // run takes it once for its event list. The run goes on without the file.
  void SetFailureHook(std::function<void(const std::string&)> hook);
  std::string TakeFailureNotice();

  // Default file name for today: "log_YYYY-MM-DD.txt" (ISO 8601: the same in
  // every locale, and the names sort by date).
  static std::string TodayFileName();
  // A name for one run of one process, unique on this machine and sortable:
  // "YYYYMMDD-HHMMSS-PID" of the local time it is asked at.
  static std::string NewRunId();
  // The short date and the time of day as the log lines show them.
  static std::string DateText();
  static std::string TimeText();

  // Text kept in memory while the file cannot be written; beyond this the
  // oldest unwritten lines are dropped so a log that never gets written
  // cannot exhaust memory.
  static constexpr std::size_t kMaxPendingBytes = 8u << 20;

 private:
  void AppendLocked(const std::string& text);
  void FlushPendingLocked();
  void CloseFileLocked();
  int fd_ = -1;  // the log file, kept open between lines
  mutable std::mutex mutex_;
  std::string path_;
  std::string runId_;
  std::string pending_;  // text not yet on disk (a write failed or was short)
  bool open_ = false;
  bool closed_ = false;
  bool failureSaid_ = false;
  std::string failureNotice_;  // not yet shown in an event list
  std::function<void(const std::string&)> failureHook_;
};

}  // namespace gleaner
