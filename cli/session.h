#pragma once
// One invocation of gleaner-cli: checks, job list, run log, the run on the
// engine with the terminal view, conflict questions, Ctrl-C, exit status.
#include "cli/cli_options.h"
#include "engine/run_journal.h"

namespace gleaner::cli {

// Runs the task the options describe and returns the exit status. With
// resumed, the task continues what that journal's run left.
int RunSession(const CliOptions& options, const JournalContents* resumed = nullptr);

}  // namespace gleaner::cli
