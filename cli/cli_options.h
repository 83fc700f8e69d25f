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
  std::string reportPath;  // --report FILE: the run report as JSON; empty: none
  bool quiet = false;      // no event rows, no progress line, no closing lines (errors still)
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

// The commands and options the parser takes, one table for --help, the
// manual page and the shell completion.
enum CommandBit : unsigned {
  kCopy = 1, kCd = 2, kNet = 4, kMerge = 8, kRetry = 16, kResume = 32,
  kCopyLike = kCopy | kCd | kNet, kAll = 63,
};
struct OptionSpec {
  std::vector<std::string> names;  // "--to", or a pair such as "--zeroes", "--as-is"; short forms too
  std::string value;               // "" for a flag; else what it takes: N, MS, S, DIR, FILE, POLICY, LANGUAGE
  unsigned commands;               // CommandBit set it applies to
  std::string help;                // may hold "\n" for a continued line
};
const std::vector<OptionSpec>& OptionTable();
// The command names in the order of CommandBit.
const std::vector<std::string>& CommandNames();
// The fixed values of an option that takes one from a set (--on-exists, --damage); empty otherwise.
std::vector<std::string> OptionValues(const std::string& name);

RunMode RunModeOf(Command c);  // cd runs as a copy

}  // namespace gleaner::cli
