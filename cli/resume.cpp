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

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// The last bytes before pos are the same in the copy and in the source.
bool CopyHolds(FileLayer& files, const std::string& source, const std::string& copy, int64_t pos) {
  constexpr int64_t kCheck = 4096;
  if (files.FileSize(copy) < pos) return false;
  const int64_t from = pos > kCheck ? (pos - kCheck) / kCheck * kCheck : 0;
  const int64_t len = pos - from;
  int err = 0;
  std::unique_ptr<SourceFile> src = files.OpenSource(source, true, &err);
  std::unique_ptr<SourceFile> dst = files.OpenSource(copy, false, &err);
  if (!src || !dst) return false;
  const size_t align = std::max<size_t>(src->ReadAlignment(), 8);
  const size_t bytes = (static_cast<size_t>(kCheck) * 2 + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> a(static_cast<char*>(std::aligned_alloc(align, bytes)));
  std::unique_ptr<char, AlignedFree> b(static_cast<char*>(std::aligned_alloc(align, bytes)));
  if (!a || !b) return false;
  const int64_t want = (len + static_cast<int64_t>(align) - 1) / static_cast<int64_t>(align) *
                       static_cast<int64_t>(align);
  if (src->ReadAt(from, a.get(), want, &err) < len) return false;
  if (dst->ReadAt(from, b.get(), len, &err) < len) return false;
  return std::memcmp(a.get(), b.get(), static_cast<size_t>(len)) == 0;
}

std::string Marked(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.substr(0, slash + 1) + "!_" + path.substr(slash + 1);
}

}  // namespace

std::string JournalFolder() { return StateFolder() + "journals/"; }

void ApplyJournal(const JournalContents& journal, JobList& jobs, const std::string& to, bool keep,
                  FileLayer& files, RunState& state) {
  std::map<std::string, const JournalRecord*> known;
  for (const JournalRecord& r : journal.records) known[r.source] = &r;
  for (int i = 0; i < jobs.Count(); ++i) {
    TFileInf& rec = jobs.At(i);
    auto it = known.find(rec.SourcePath);
    if (it == known.end() || it->second->size != rec.Size) continue;  // new or changed: copied as usual
    const JournalRecord& j = *it->second;
    const std::string dest = DestinationFor(rec.SourcePath, to, keep, files.MountPointOf(rec.SourcePath));
    if (j.done) {
      rec.Status = fsComplete;
      if (files.Exists(Marked(dest))) state.FilesWithBadSectors += 1;
    } else if (j.position > 0) {
      // The last writes of a killed run may not have reached the copy (they
      // are gathered into large ones): it continues where the copy ends.
      const int64_t have = files.FileSize(dest);
      const int64_t at = have >= 0 && have < j.position ? have : j.position;
      if (at > 0 && CopyHolds(files, rec.SourcePath, dest, at)) {
        rec.ResumeOffset = at;
      } else if (files.Exists(dest)) {
        // The interrupted run's own partial copy: written again from the start.
        files.Remove(dest);
        files.Remove(MapPathFor(dest));
      }
    }
  }
}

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
  if (ParseCommandLine(j.args, isatty(STDIN_FILENO), &again, &error) != ParseOutcome::Run ||
      (again.command != Command::Copy && again.command != Command::Cd)) {
    std::cerr << "gleaner-cli: " << path << ": not a copy task that can be resumed\n";
    return kExitUsage;
  }
  again.cwd = j.cwd;
  if (options.quiet) again.quiet = true;
  return RunSession(again, &j);
}

}  // namespace gleaner::cli
