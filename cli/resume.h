#pragma once
// Resuming a copy task cut short by a crash: the journals of interrupted
// tasks, and what the journal tells about the rebuilt job list.
#include <string>

#include "cli/cli_options.h"
#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_journal.h"

namespace gleaner::cli {

// Where journals are kept: <state folder>/journals/.
std::string JournalFolder();

// `gleaner-cli resume [--list | JOURNAL]`.
int RunResume(const CliOptions& options);

// Gives the records of the rebuilt job list what the journal knows: files
// completed before are not copied again (one that was marked "!_" counts as
// a file with bad ranges), the file in progress continues at its position
// when its copy still holds what was written there, else it starts again.
void ApplyJournal(const JournalContents& journal, JobList& jobs, const std::string& to, bool keep,
                  FileLayer& files, RunState& state);

}  // namespace gleaner::cli
