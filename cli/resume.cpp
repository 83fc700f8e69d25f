#include "cli/resume.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>

#include "cli/run_checks.h"
#include "cli/session.h"
#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "util/utils.h"

namespace gleaner::cli {

int RunResume(const CliOptions& options) {
  const std::vector<std::string> journals = ListJournals(JournalFolder());
  auto files = MakePosixFileLayer();
  if (options.list) {
    for (const std::string& path : journals) {
      JournalContents j;
      if (!ReadJournal(*files, path, &j, nullptr)) continue;
      int done = 0;
      for (const auto& r : j.records) done += r.done ? 1 : 0;
      char when[64] = "?";
      std::tm tm{};
      if (localtime_r(&j.started, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      std::string command;
      for (const auto& a : j.args) command += (command.empty() ? "" : " ") + a;
      if (j.args.empty() && j.hasTask) {
        // The window's task, said as the command line that does the same.
        command = j.task.cd ? "cd" : "copy";
        for (const auto& s : j.task.sources) command += " " + s;
        command += " --to " + j.task.settings.copy_directory;
      }
      std::cout << path << "\n  " << when << "  " << done << "/" << j.records.size() << " files done  "
                << command << "\n";
    }
    if (journals.empty()) std::cout << "No interrupted task.\n";
    return 0;
  }
  const std::string path = options.sources.empty() ? (journals.empty() ? std::string() : journals.front())
                                                   : options.sources.front();
  if (path.empty()) {
    std::cerr << "gleaner-cli: no interrupted task to resume\n";
    return kExitUsage;
  }
  JournalContents j;
  std::string why;
  if (!ReadJournal(*files, path, &j, &why)) {
    std::cerr << "gleaner-cli: " << path << ": " << why << "\n";
    return kExitUsage;
  }
  CliOptions again;
  std::string error;
  if (j.args.empty() && j.hasTask) {
    // A task of the window: its sources and options as the journal keeps them.
    again.command = j.task.cd ? Command::Cd : Command::Copy;
    again.sources = j.task.sources;
    again.sourceList = j.task.list;
    again.settings = j.task.settings;
    again.to = j.task.settings.copy_directory;
    again.onExists = isatty(STDIN_FILENO) ? OnExists::Ask : OnExists::Skip;
  } else if (ParseCommandLine(j.args, isatty(STDIN_FILENO), &again, &error) != ParseOutcome::Run ||
             (again.command != Command::Copy && again.command != Command::Cd)) {
    std::cerr << "gleaner-cli: " << path << ": not a copy task that can be resumed\n";
    return kExitUsage;
  }
  // A source whose drive is not mounted (its mount point an empty folder
  // after a reboot) would give an empty list and end the task as done.
  if (const std::string problem = SourceVolumeProblem(j.task); !problem.empty()) {
    std::cerr << "gleaner-cli: " << problem << "\n";
    return kExitFailed;
  }
  again.cwd = j.cwd;
  if (options.quiet) again.quiet = true;
  // Named where resume was started, not where the interrupted run was.
  if (!options.reportPath.empty()) {
    char here[4096];
    again.reportPath = NormalisePath(options.reportPath, getcwd(here, sizeof here) ? here : "/");
  }
  return RunSession(again, &j);
}

}  // namespace gleaner::cli
