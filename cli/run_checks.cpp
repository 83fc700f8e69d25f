/*
 * Judges a destination before the run and the outcome after it, changing nothing on disk.
 */
#include "cli/run_checks.h"

#include "engine/file_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace gleaner::cli {
namespace {

std::string ParentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> DestinationFolderProblem(const std::string& folder) {
  std::string probe = folder;
  struct stat st {};
  // Climbs to the nearest existing parent: for "/a/b/c" with just "/a" present, "/a" is the one
  // checked. An error other than ENOENT ends the climb, as does a failure at "/" or ".", where
  // there is no parent left to try.
  while (::stat(probe.c_str(), &st) != 0) {
    if (errno != ENOENT || probe == "/" || probe == ".") return ErrnoText(errno);
    probe = ParentOf(probe);
  }
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder: ") + probe;
  if (::access(probe.c_str(), W_OK | X_OK) != 0) return ErrnoText(errno);
  return std::nullopt;
}

int ExitStatusFor(const JobList& jobs, const RunState& state, bool cancelled) {
  if (cancelled) return kExitCancelled;
  // The order ranks the outcomes: a left-out or incomplete file outweighs bad ranges.
  if (!jobs.LeftOutEntries().empty()) return kExitFailed;
  for (int i = 0; i < jobs.Count(); ++i)
    if (jobs.At(i).Status.load() != FileStatus::Complete) return kExitFailed;
  return state.FilesWithBadSectors.load() > 0 || state.MergeSkippedBytes.load() > 0 ? 1 : 0;
}

}  // namespace gleaner::cli
