// Stand-in for the run log until the engine lands: lines are appended to the file.
#include <cstdio>
#include <ctime>

#include "engine/run_log.h"

namespace gleaner {

namespace {
// The file is opened and closed again for each line, so a written line doesn't wait for Close to
// reach it. A file that can't be opened drops the line silently. Binary append keeps the "\r\n"
// ending exactly as given.
void Append(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fputs((line + "\r\n").c_str(), f);
    std::fclose(f);
  }
}
std::string Now(const char* fmt) {
  char buf[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}
}  // namespace

void RunLog::Open(const std::string& path, const std::string& versionLine) {
  std::lock_guard lock(mutex_);
  path_ = path;
  open_ = true;
  Append(path_, "### Gleaner v" + versionLine);
  Append(path_, "### Run " + Now("%d.%m.%Y  %H:%M:%S"));
  Append(path_, " ");
}
// Lines that come before Open or after Close are dropped without an error.
void RunLog::WriteLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (open_ && !closed_) Append(path_, text);
}
void RunLog::Close() {
  std::lock_guard lock(mutex_);
  if (open_ && !closed_) Append(path_, "### End " + Now("%d.%m.%Y  %H:%M:%S"));
  // With this flag set, a second Close adds no second end line.
  closed_ = true;
}
std::string RunLog::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}
// The date goes day first, so 5 March 2024 gives "log_05.03.2024.txt".
std::string RunLog::TodayFileName() { return "log_" + Now("%d.%m.%Y") + ".txt"; }
void RunLog::FlushPendingLocked() {}

}  // namespace gleaner
