#include "cli/session.h"
#include "i18n/version_line.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits.h>

#include "cli/conflict_prompt.h"
#include "cli/resume.h"
#include "cli/run_summary.h"
#include "cli/run_checks.h"
#include "cli/terminal_view.h"
#include "engine/file_error.h"
#include "engine/job_list_builder.h"
#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "engine/incomplete_copy.h"
#include "engine/journal_trust.h"
#include "engine/retry_job_list.h"
#include "engine/run_control.h"
#include "engine/run_lines.h"
#include "engine/run_log.h"
#include "engine/run_report.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner::cli {
namespace {

// Set by SIGINT/SIGTERM/SIGHUP to the signal's number; the main loop turns
// it into a cancel. A second signal lands on the same flag, so it cannot cut
// the cancel short (the first one decides the exit status).
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int sig) {
  if (!g_interrupted) g_interrupted = sig;
}

// 128 + the signal, as a shell reports a program the signal ended.
int CancelledStatus() { return g_interrupted ? 128 + g_interrupted : kExitCancelled; }

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input wakes up
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A closed stdout (piped into head) must not kill a copy half-way.
  signal(SIGPIPE, SIG_IGN);
}

void Complain(const std::string& text) { std::cerr << "gleaner-cli: " << EscapeControls(text) << "\n"; }

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

std::string TaskName(Command c) {
  switch (c) {
    case Command::Cd: return "cd";
    case Command::Net: return "net";
    case Command::Merge: return "merge";
    case Command::Retry: return "retry";
    default: return "copy";
  }
}

std::string TaskCaption(Command c) {
  switch (c) {
    case Command::Cd: return TranslatedText(msg::CliTaskCD);
    case Command::Net: return TranslatedText(msg::CliTaskLan);
    case Command::Merge: return TranslatedText(msg::CliTaskMerge);
    case Command::Retry: return TranslatedText(msg::CliTaskRetry);
    default: return TranslatedText(msg::CliTaskCopy);
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

int RunSession(const CliOptions& options, const JournalContents* resumed) {
  if (options.command == Command::Resume) return RunResume(options);
  const RunMode mode = RunModeOf(options.command);
  const std::string cwd = options.cwd.empty() ? CurrentFolder() : options.cwd;
  auto files = MakePosixFileLayer();
  // A journal is resumed by one process at a time: held until the task's
  // new journal replaces it.
  JournalLock resumeLock;
  if (resumed) {
    std::string why;
    if (!resumeLock.Take(resumed->path, &why)) {
      Complain(resumed->path + ": " + why);
      return kExitUsage;
    }
  }

  std::vector<std::string> sources;
  for (const auto& s : options.sources) sources.push_back(NormalisePath(s, cwd));

  JobList jobs;
  JobSettings settings = options.settings;
  if (mode == RunMode::Merge) {
    std::string output = NormalisePath(options.output, cwd);
    for (const auto& c : sources) {
      if (!IsRegularFile(c)) {
        Complain(FormatText(msg::CliCopyNotFile, c));
        return kExitUsage;
      }
      if (files->SameFile(c, output)) {
        Complain(FormatText(msg::CliOutputIsCopy, c));
        return kExitUsage;
      }
    }
    auto slash = output.rfind('/');
    settings.split_directory = slash == 0 ? "/" : output.substr(0, slash);
    settings.merge_output_name = output.substr(slash + 1);
    if (auto why = DestinationFolderProblem(settings.split_directory)) {
      Complain(FormatText(msg::CliDestNotWritable, settings.split_directory) + " (" + *why + ")");
      return kExitUsage;
    }
    if (files->Exists(output) && !options.appendExisting) {
      Complain(FormatText(msg::CliOutputExists, output));
      return kExitUsage;
    }
    BuildMergeJobList(sources, jobs);
  } else if (options.command == Command::Retry) {
    std::vector<RetryCopy> copies;
    for (const std::string& copy : sources)
      copies.push_back({copy, options.retrySource.empty() ? std::string() : NormalisePath(options.retrySource, cwd)});
    if (RetryCopyCheck refused = BuildRetryJobList(*files, copies, jobs); refused.refusal != RetryRefusal::None) {
      Complain(refused.Text());
      // Not a usage fault: the copy waits for its drive.
      return refused.refusal == RetryRefusal::SourceElsewhere ? kExitFailed : kExitUsage;
    }
    settings.retry = true;
  } else {
    std::string to = NormalisePath(options.to, cwd);
    if (auto why = DestinationFolderProblem(to)) {
      Complain(FormatText(msg::CliDestNotWritable, to) + " (" + *why + ")");
      return kExitUsage;
    }
    // The source medium is only ever read.
    if (auto holder = SourceHolding(to, sources)) {
      Complain(FormatText(msg::DestInsideSource, to, *holder));
      return kExitUsage;
    }
    BuildCopyJobList(sources, mode, options.sourceList, jobs);
    if (resumed && jobs.Count() == 0 && !resumed->records.empty()) {
      // Never a task ended as done from sources that hold none of its files.
      Complain(FormatText(msg::ResumeNothingFound, static_cast<int>(resumed->records.size())));
      return kExitFailed;
    }
    bool missing = false;
    for (const auto& e : jobs.LeftOutEntries()) {
      if (e.reason != LeftOutReason::Missing) continue;
      Complain(FormatText(msg::CliSourceMissing, e.path));
      missing = true;
    }
    if (missing) return kExitUsage;
    if (jobs.Count() == 0 && !jobs.LeftOutEntries().empty()) {
      // Nothing is left to copy: say why, and that nothing was done.
      for (const auto& e : jobs.LeftOutEntries()) Complain(LeftOutText(e));
      Complain(TranslatedText(msg::CliNothingToDo));
      return kExitFailed;
    }
    const bool keep = mode == RunMode::Network ? settings.keep_lan : settings.keep_copy;
    // Nothing below a destination folder that is not there yet can be a source.
    const bool toExists = files->Exists(to);
    for (int i = 0; toExists && i < jobs.Count(); ++i) {
      // A link is made anew, never opened: where it points says nothing about
      // whether its destination is the source.
      if (jobs.At(i).IsLink) continue;
      const std::string& src = jobs.At(i).SourcePath;
      if (files->SameFile(src, DestinationFor(src, to, keep, files->MountPointOf(src)))) {
        Complain(FormatText(msg::CliDestIsSource, src));
        return kExitUsage;
      }
    }
    settings.copy_directory = settings.lan_directory = to;
  }

  // The run log: the launch header, the task line, the worker's lines, the end line.
  std::string logPath = options.logPath.empty() ? LogFolder() + RunLog::TodayFileName()
                                                : NormalisePath(options.logPath, cwd);
  if (!options.logPath.empty()) {
    // Lines are appended to a file: a pipe or device there would block the
    // run or swallow its lines, and a link would send them into another file.
    if (struct stat st {}; ::lstat(logPath.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
      Complain(FormatText(msg::CliLogNotFile, logPath));
      return kExitUsage;
    }
    auto slash = logPath.rfind('/');
    if (auto why = DestinationFolderProblem(slash == 0 ? "/" : logPath.substr(0, slash))) {
      Complain(FormatText(msg::CliDestNotWritable, logPath) + " (" + *why + ")");
      return kExitUsage;
    }
  }
  const std::string reportPath = options.reportPath.empty() ? std::string() : NormalisePath(options.reportPath, cwd);
  if (auto why = ReportPathProblem(reportPath)) {
    Complain(*why);
    return kExitUsage;
  }
  RunLog log;
  log.SetFailureHook([](const std::string& why) { Complain(why); });
  const std::string runId = RunLog::NewRunId();
  log.Open(logPath, VersionLine(), runId);
  log.WriteLine(TaskCaption(options.command) + ":");

  RunState state;
  state.ResetRunFigures();
  // A copy or network task keeps a journal so it can be resumed after a crash.
  RunJournal journal(*files);
  const bool net = options.command == Command::Net;
  const bool journaled =
      (options.command == Command::Copy || options.command == Command::Cd || net) && options.journal;
  if (journaled) {
    if (resumed)
      ApplyJournal(*resumed, jobs, net ? settings.lan_directory : settings.copy_directory,
                   net ? settings.keep_lan : settings.keep_copy, *files, state);
    JournalTask task;
    task.cd = options.command == Command::Cd;
    task.net = net;
    task.list = options.sourceList;
    task.sources = sources;
    task.settings = settings;
    journal.Start(JournalFolder(), cwd, options.args, task, jobs);
    journal.Wait();
    if (const int err = journal.Error())
      Complain(FormatText(msg::CliNoJournal, ErrnoText(err)));
    if (resumed) files->Remove(resumed->path);
  }
  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  TerminalView view(state, mode, options.quiet ? nullptr : stdout, progress ? stderr : nullptr);
  view.SetErrorsToStderr(ErrorsNeedStderr(options.quiet));
  RunReportCollector collector(&view, &jobs);
  ReportTask reportTask;
  reportTask.program = "gleaner-cli " + VersionInfo.FileVersion;
  reportTask.runId = runId;
  reportTask.pid = ::getpid();
  reportTask.task = TaskName(options.command);
  reportTask.started = IsoTimeNow();
  reportTask.mode = mode;
  reportTask.destination = mode == RunMode::Merge ? settings.split_directory + (settings.split_directory == "/" ? "" : "/") +
                                                        settings.merge_output_name
                                                  : settings.copy_directory;
  reportTask.log = log.IsOpen() ? log.Path() : std::string();
  reportTask.checksums = mode == RunMode::Copy && !settings.retry && settings.checksum_list;
  reportTask.allFiles = !reportPath.empty();  // the closing lines name only what is not clean
  // The closing lines and the report file; the exit status the run ends with.
  auto finish = [&](bool wasCancelled) {
    RunReport report = collector.Build(reportTask, jobs, state, wasCancelled, *files);
    int status = wasCancelled ? CancelledStatus() : ExitStatusFor(report, state);
    report.exitStatus = status;
    if (!options.quiet) std::fputs(ClosingLines(report).c_str(), stdout);
    std::fflush(stdout);
    if (!reportPath.empty()) {
      int err = 0;
      if (!SaveReportFile(reportPath, ReportJson(report), &err)) {
        // A script that reads the report must not take an old one for this run's.
        Complain(FormatText(msg::CliReportFailed, reportPath, ErrnoText(err)));
        if (status < kExitFailed) status = kExitFailed;
      }
    }
    return status;
  };
  QueuedConflicts conflicts;
  auto waiter = MakeRealWaiter();
  EngineContext ctx;
  ctx.jobs = &jobs;
  ctx.state = &state;
  ctx.events = &collector;
  ctx.conflicts = &conflicts;
  ctx.log = &log;
  ctx.files = files.get();
  ctx.journal = journaled;
  ctx.waiter = waiter.get();
  ctx.holdGoneDrive = true;

  InstallSignalHandlers();
  view.StartOutput();
  bool cancelled = false;
  // The cancel's lines in the run log and on the terminal.
  auto writeCancelLines = [&] {
    view.AddEvent(CancelText(), true);
    WriteCancelLines(log, mode);
  };
  {
    RunController controller(ctx);
    auto cancel = [&] {
      if (cancelled) return;
      cancelled = true;
      view.Notice(TranslatedText(msg::CliCancelling));
      controller.Cancel();
      if (state.AwaitingAnswer.load()) controller.Conflicts().Cancel();
    };
    // The loop below sleeps until a question, a worker's end or the next
    // journal sample: the run ends the moment its worker does.
    controller.SetWorkerStoppedHook([&conflicts] { conflicts.Wake(); });
    controller.Start(mode, settings);
    std::chrono::steady_clock::time_point cancelledAt{};
    while (controller.WorkerAlive()) {
      if (g_interrupted) cancel();
      if (cancelled) {
        const auto now = std::chrono::steady_clock::now();
        if (cancelledAt == std::chrono::steady_clock::time_point{}) cancelledAt = now;
        if (now - cancelledAt > std::chrono::milliseconds(500) && !state.AwaitingAnswer.load()) {
          // The worker is held in a read that does not come back (a dead
          // medium): the run ends without it. The process exits at once,
          // which ends the read as far as the kernel lets it (a read waiting
          // uninterruptibly in a driver holds the exit until it returns).
          // Its copy keeps no clean name.
          if (const FileRecord* rec = state.CurrentRecord.load();
              rec && (options.command == Command::Copy || options.command == Command::Cd || options.command == Command::Net))
            MarkCopyLeftInARead(*files, *rec, settings.mark, settings.rescue_map);
          writeCancelLines();
          view.StopOutput();
          log.Close();
          const int status = finish(true);
          std::fflush(nullptr);
          ::_exit(status);
        }
      }
      if (auto q = conflicts.Take(); q && !cancelled) {
        PromptResult r;
        if (options.onExists == OnExists::Ask) {
          view.SetPromptActive(true);
          r = PromptConflict(std::cin, std::cerr, q->destination, q->source);
          view.SetPromptActive(false);
        } else {
          r = PolicyAnswer(options.onExists, q->destination,
                           [&](const std::string& p) { return files->Exists(p); });
        }
        if (r.cancel || g_interrupted) cancel();
        else controller.Conflicts().Answer(r.answer, r.newDestination);
      }
      conflicts.WaitFor(100);
      journal.Sample(jobs, state);
    }
    controller.WaitIdle();
  }
  // A task that ran to its end needs no journal; a cancelled one can be resumed.
  if (cancelled) {
    journal.Sample(jobs, state, /*force=*/true);
    journal.Close();
  } else {
    journal.Finish();
  }
  journal.Wait();

  // What the Cancel button leaves behind: the event row and the log lines.
  if (cancelled) writeCancelLines();
  view.StopOutput();
  log.Close();
  return finish(cancelled);
}

}  // namespace gleaner::cli
