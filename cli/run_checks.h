#pragma once
// Checks made before a run starts, so that unusable paths get a clear message
// and nothing is touched; and the exit status a finished run reports.
#include <optional>
#include <string>

#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_report.h"

namespace gleaner::cli {

// Why the folder cannot take the copies, or nothing. A folder that does not
// exist yet is fine when its nearest existing parent is a writable folder
// (the engine creates the missing ones).
std::optional<std::string> DestinationFolderProblem(const std::string& folder);

// 0 every file complete without bad ranges; 1 all complete, some with bad
// ranges; 3 some files failed, were skipped, left out or left unfinished.
// A file skipped because its copy is already there unchanged (RunReport's
// "unchanged") counts as complete: a rerun of a finished copy ends with 0.
// Cancelled runs are not asked here (their status is the signal's).
int ExitStatusFor(const RunReport& report, const RunState& state);

// Why the run report cannot be written to path (an existing entry that is
// no regular file, a folder that cannot take it), or nothing; nothing too
// for an empty path (no report asked for).
std::optional<std::string> ReportPathProblem(const std::string& path);

// Whether rows that say why a file failed go to the error output as well:
// always when no rows are printed (quiet), else unless the error output is
// the same terminal as the rows (where the row says it already).
bool ErrorsNeedStderr(bool quiet);

inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;
inline constexpr int kExitCancelled = 130;

}  // namespace gleaner::cli
