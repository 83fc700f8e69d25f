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
#include "engine/journal_trust.h"
#include "engine/paths.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "engine/rescue_map.h"
#include "util/utils.h"

namespace gleaner::cli {

namespace {

// A window's task as the command line that does the same, so it passes the
// very checks a command line typed by the user does.
std::vector<std::string> ArgsOfTask(const JournalTask& t) {
  const JobSettings& s = t.settings;
  std::vector<std::string> args{t.cd ? "cd" : "copy", "--attempts", std::to_string(s.copy_count), "--pause",
                                std::to_string(s.copy_interval), "--damage", std::to_string(s.damages),
                                s.copy_mode ? "--as-is" : "--zeroes", s.skipblock ? "--fast" : "--no-fast"};
  if (!s.keep_copy) args.push_back("--flat");
  if (!s.mark) args.push_back("--no-mark");
  if (!s.rescue_map) args.push_back("--no-map");
  if (s.verify) args.push_back("--verify");
  if (!s.checksum_list) args.push_back("--no-sums");
  args.insert(args.end(), {"--to", s.copy_directory, "--"});
  args.insert(args.end(), t.sources.begin(), t.sources.end());
  return args;
}

}  // namespace

int RunResume(const CliOptions& options) {
  const std::vector<std::string> journals = ListJournals(JournalFolder());
  auto files = MakePosixFileLayer();
  if (options.list) {
    for (const std::string& path : journals) {
      JournalContents j;
      // Listed with the reason, never read: it stays where it is.
      if (auto why = JournalTrustProblem(*files, path)) {
        std::cout << path << "\n  " << JournalRefusedText(path, *why) << "\n";
        continue;
      }
      if (!ReadJournal(*files, path, &j, nullptr)) continue;
      const int done = j.DoneCount();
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
  // The latest journal of the user's own; others are said and left in place.
  std::string path;
  if (!options.sources.empty()) {
    char here[4096];
    path = NormalisePath(options.sources.front(), getcwd(here, sizeof here) ? here : "/");
  }
  for (size_t i = 0; path.empty() && i < journals.size(); ++i) {
    if (auto why = JournalTrustProblem(*files, journals[i]))
      std::cerr << "gleaner-cli: " << JournalRefusedText(journals[i], *why) << "\n";
    else
      path = journals[i];
  }
  if (path.empty()) {
    std::cerr << "gleaner-cli: no interrupted task to resume\n";
    return kExitUsage;
  }
  if (auto why = JournalTrustProblem(*files, path)) {
    std::cerr << "gleaner-cli: " << JournalRefusedText(path, *why) << "\n";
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
    // A task of the window: its sources and options as the journal keeps
    // them, taken only as the command line would take them.
    if (auto problem = JournalTaskProblem(j.task)) {
      std::cerr << "gleaner-cli: " << JournalRefusedText(path, *problem) << "\n";
      return kExitUsage;
    }
    if (ParseCommandLine(ArgsOfTask(j.task), isatty(STDIN_FILENO), &again, &error) != ParseOutcome::Run) {
      std::cerr << "gleaner-cli: " << JournalRefusedText(path, FormatText(msg::JournalTaskRefused, error)) << "\n";
      return kExitUsage;
    }
    again.args.clear();  // still the window's task: its new journal keeps it so
    again.sourceList = j.task.list;
    again.settings.keep_lan = j.task.settings.keep_lan;
  } else if (ParseCommandLine(j.args, isatty(STDIN_FILENO), &again, &error) != ParseOutcome::Run ||
             (again.command != Command::Copy && again.command != Command::Cd && again.command != Command::Net)) {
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
