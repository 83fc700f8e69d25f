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

// Where a source's copy goes: below the destination folder, keeping the
// source's path below the mount point of its volume, or flat.
std::string DestinationOf(const std::string& source, const std::string& folder, bool keep,
                          FileLayer& files);

// The program's log folder: the executable's folder when it is writable,
// otherwise $XDG_STATE_HOME/Gleaner (created when missing).
std::string DefaultLogFolder();

// 0 every file complete without bad ranges; 1 all complete, some with bad
// ranges; 3 some files failed, were skipped or were left unfinished; 130
// cancelled.
int ExitStatusFor(const JobList& jobs, const RunState& state, bool cancelled);

inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

}  // namespace gleaner::cli
