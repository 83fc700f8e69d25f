#include "engine/run_log.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <ctime>

#include "engine/file_error.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

std::string Strftime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[128];
  // A result that does not fit in buf gives 0, and so an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string RunLog::DateText() {
  const char* fmt = nl_langinfo(D_FMT);
  if (!fmt || !*fmt) fmt = "%d.%m.%Y";
  return Strftime(fmt);
}

std::string RunLog::TimeText() { return Strftime("%H:%M:%S"); }

std::string RunLog::NewRunId() { return Strftime("%Y%m%d-%H%M%S-") + std::to_string(::getpid()); }

std::string RunLog::TodayFileName() { return "log_" + Strftime("%Y-%m-%d") + ".txt"; }

void RunLog::Open(const std::string& path, const std::string& versionLine, const std::string& runId) {
  std::lock_guard lock(mutex_);
  CloseFileLocked();
  path_ = path;
  runId_ = runId.empty() ? NewRunId() : runId;
  pending_.clear();
  open_ = true;
  closed_ = false;
  failureSaid_ = false;
  failureNotice_.clear();
  AppendLocked("### Gleaner v" + versionLine);
  AppendLocked("### Run " + DateText() + "  " + TimeText() + "  id " + runId_ + " (process " +
               std::to_string(::getpid()) + ")");
  AppendLocked(" ");
}

void RunLog::WriteLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!open_ || closed_) return;
  // One line stays one line, whatever a file name holds.
  AppendLocked(EscapeControls(text));
}

void RunLog::Close() {
  std::lock_guard lock(mutex_);
  if (!open_ || closed_) return;
  closed_ = true;  // the file is let go once this last line is written
  AppendLocked("### End " + DateText() + "  " + TimeText());
  CloseFileLocked();
}

std::string RunLog::RunId() const {
  std::lock_guard lock(mutex_);
  return runId_;
}

std::string RunLog::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

bool RunLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_ && !closed_;
}

void RunLog::SetFailureHook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  failureHook_ = std::move(hook);
}

std::string RunLog::TakeFailureNotice() {
  std::lock_guard lock(mutex_);
  return std::exchange(failureNotice_, std::string());
}

// The caller must hold mutex_, which is not recursive: calling WriteLine from here would deadlock.
void RunLog::AppendLocked(const std::string& text) {
  pending_ += text;
  pending_ += "\r\n";
  if (pending_.size() > kMaxPendingBytes) {
    // Keep whole lines: cut at the first line end after the excess.
    std::size_t cut = pending_.find("\r\n", pending_.size() - kMaxPendingBytes);
    // With 100 bytes too many the search starts at offset 100; a line end found at 130 removes the
    // first 132 bytes, its CR LF included.
    pending_.erase(0, cut == std::string::npos ? pending_.size() : cut + 2);
  }
  FlushPendingLocked();
}

void RunLog::FlushPendingLocked() {
  if (pending_.empty() || path_.empty()) return;
  // Opened once and kept open (a line costs one write, not an open, a look
  // and a close); opened again only after a write failed.
  int fd = fd_;
  int err = 0;
  if (fd < 0) {
    // Never waits on a pipe or device put in the log's place, and never writes
    // through a link (symbolic or a second name of another file) planted there.
    fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0666);
    err = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1)) {
      ::close(fd);
      fd = -1;
      err = ENODEV;
    }
  }
  if (fd < 0) {
    if (!failureSaid_) {
      failureSaid_ = true;
      failureNotice_ = FormatText(msg::ErrLogOpen, path_, ErrnoText(err));
      if (failureHook_) failureHook_(failureNotice_);
    }
    return;  // kept; the next line tries again
  }
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::write(fd, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  pending_.erase(0, done);
  if (pending_.empty() && !closed_) {
    fd_ = fd;
  } else {
    ::close(fd);  // the rest is tried again with the next line, on a fresh open
    fd_ = -1;
  }
}

void RunLog::CloseFileLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

RunLog::~RunLog() {
  std::lock_guard lock(mutex_);
  CloseFileLocked();
}

}  // namespace gleaner
