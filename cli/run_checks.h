#pragma once
// Checks made before a run starts, so that unusable paths get a clear message
// and nothing is touched; and the exit status a finished run reports.
#include <optional>
#include <string>

#include "engine/file_layer.h"
#include "engine/job_model.h"

namespace gleaner::cli {

// Why the folder cannot take the copies, or nothing. A folder that does not
// exist yet is fine when its nearest existing parent is a writable folder
// (the engine creates the missing ones).
std::optional<std::string> DestinationFolderProblem(const std::string& folder);

// 0 every file complete without bad ranges; 1 all complete, some with bad
// ranges; 3 some files failed, were skipped, left out or left unfinished;
// 130 cancelled.
int ExitStatusFor(const JobList& jobs, const RunState& state, bool cancelled);

inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;
inline constexpr int kExitCancelled = 130;

}  // namespace gleaner::cli
