/*
 * Checks paths with stat and access before a run, and maps a finished run to its exit status. The
 * path checks return a message, or nothing when the path will do; they create no folder or file
 * themselves.
 */
#include "cli/run_checks.h"

#include "engine/file_error.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace gleaner::cli {
namespace {

// "a/b" gives "a", "/a" gives "/", and a bare name gives ".", so repeated calls end at "/" or ".",
// where the loop below stops.
std::string ParentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> DestinationFolderProblem(const std::string& folder) {
  std::string probe = folder;
  struct stat st {};
  while (::stat(probe.c_str(), &st) != 0) {
    // Only a missing entry sends the search one level up; other errors, such as a denied search,
    // are reported at once.
    if (errno != ENOENT || probe == "/" || probe == ".") return ErrnoText(errno);
    probe = ParentOf(probe);
  }
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder: ") + probe;
  if (::access(probe.c_str(), W_OK | X_OK) != 0) return ErrnoText(errno);
  return std::nullopt;
}

int ExitStatusFor(const RunReport& report, const RunState& state) {
  const ReportTotals& t = report.totals;
  // Tested first, so a run with both failed and damaged files gives 3, not 1.
  if (t.failed > 0 || t.skipped > 0 || t.notDone > 0 || t.leftOut > 0) return kExitFailed;
  return t.damaged > 0 || state.FilesWithBadSectors.load() > 0 || state.MergeSkippedBytes.load() > 0 ? 1 : 0;
}

std::optional<std::string> ReportPathProblem(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Written through a temporary renamed over it: a pipe or device there
  // would be replaced, a folder cannot be.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return FormatText(msg::CliReportNotFile, path);
  // Its folder must be there already: the report makes none.
  struct stat st {};
  const std::string folder = ParentOf(path);
  // This stat is needed because DestinationFolderProblem accepts a missing folder whose nearest
  // existing parent is writable.
  if (::stat(folder.c_str(), &st) != 0) return FormatText(msg::CliReportFailed, path, ErrnoText(errno));
  if (auto why = DestinationFolderProblem(folder)) return FormatText(msg::CliReportFailed, path, *why);
  return std::nullopt;
}

bool ErrorsNeedStderr(bool quiet) {
  if (quiet) return true;
  struct stat out {}, err {};
  if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO)) return true;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return true;
  // Both are terminals by now, so equal device numbers mean the same terminal.
  return out.st_rdev != err.st_rdev;
}

}  // namespace gleaner::cli
