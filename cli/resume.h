#pragma once
// Resuming a copy task cut short by a crash: the journals of interrupted
// tasks, and what the journal tells about the rebuilt job list.
#include <string>

#include "cli/cli_options.h"
#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_journal.h"

namespace gleaner::cli {

// `gleaner-cli resume [--list | JOURNAL]`.
int RunResume(const CliOptions& options);

}  // namespace gleaner::cli
