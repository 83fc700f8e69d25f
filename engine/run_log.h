#pragma once
// The launch's plain-text log file. Lines are appended as they are written
// (an earlier launch of the same day is kept); writes from both threads are
// serialised. A failure to write is ignored and retried with the next line.
#include <mutex>
#include <string>
#include <vector>

namespace gleaner {

class RunLog {
 public:
  // Fixes the log file path and writes the launch header:
  // "### Gleaner v" + versionLine, "### Run " + date + "  " + time, " ".
  void Open(const std::string& path, const std::string& versionLine);
  // Appends one line (CR LF). Dropped after Close().
  void WriteLine(const std::string& text);
  // Writes "### End " + date + "  " + time and ends the log.
  void Close();

  std::string Path() const;

  // Default file name for today: "log_" + short date with "." separators + ".txt".
  static std::string TodayFileName();

 private:
  void FlushPendingLocked();
  mutable std::mutex mutex_;
  std::string path_;
  std::vector<std::string> pending_;  // lines not yet on disk (write failed)
  bool open_ = false;
  bool closed_ = false;
};

}  // namespace gleaner
