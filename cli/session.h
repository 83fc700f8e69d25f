#pragma once
// One invocation of gleaner-cli: checks, job list, run log, the run on the
// engine with the terminal view, conflict questions, Ctrl-C, exit status.
#include "cli/cli_options.h"

namespace gleaner::cli {

// Runs the task the options describe and returns the exit status.
int RunSession(const CliOptions& options);

}  // namespace gleaner::cli
