#pragma once
// The command line of gleaner-cli: commands, options and their defaults (the
// settings' defaults, never the wizard's stored choices, so a script behaves
// the same on every machine).
#include <string>
#include <vector>

#include "engine/job_list_builder.h"
#include "engine/job_model.h"

namespace gleaner::cli {

enum class Command { Copy, Cd, Net, Merge, Retry, Resume };
enum class OnExists { Ask, Overwrite, Skip, Append, Rename };

struct CliOptions {
  Command command = Command::Copy;
  std::vector<std::string> sources;  // SOURCE... (copy, cd, net) or COPY... (merge, retry), as given
  std::string retrySource;           // --source FILE (retry of one copy)
  std::string to;                    // --to DIR
  std::string output;                // --output FILE (merge)
  JobSettings settings;              // copy_count ... mark, from the options
  OnExists onExists = OnExists::Skip;
  bool appendExisting = false;
  std::string logPath;   // empty: the program's log folder
  std::string language;  // language file name; empty: built-in English
  bool quiet = false;
  bool list = false;               // resume --list
  bool journal = true;             // copy, cd: keep a journal for resuming after a crash
  std::vector<std::string> args;   // the arguments as given (kept in the journal)
  std::string cwd;                 // resume: the working folder of the interrupted run
  SourceList sourceList = SourceList::Named;  // resume of a window's task: its checked tree items
};

enum class ParseOutcome { Run, Help, Version, Error };

// Parses argv[1..]. stdinIsTerminal decides the default of --on-exists.
// On Error, *error holds one line saying what is wrong.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args, bool stdinIsTerminal,
                              CliOptions* out, std::string* error);

// The --help text.
std::string UsageText();

RunMode RunModeOf(Command c);  // cd runs as a copy

}  // namespace gleaner::cli
