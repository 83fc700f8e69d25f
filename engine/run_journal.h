#pragma once
// The journal of a running task, so a task cut short by a crash or a power
// cut can be resumed: a header (the command line that started the task and
// its job list, written atomically) followed by progress lines appended as
// files complete and as the current file advances, forced to disk a few
// times per second at most. A torn last line is ignored when it is read.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_model.h"

namespace gleaner {

struct JournalRecord {
  std::string source;
  int64_t size = 0;
  bool done = false;       // completed (or given up) in the interrupted run
  int64_t position = 0;    // bytes of the file in progress known to be in its copy
};

struct JournalContents {
  std::string path;
  std::string cwd;                 // working folder of the interrupted run
  std::vector<std::string> args;   // its command line (after the program name)
  std::vector<JournalRecord> records;
  std::time_t started = 0;
};

class RunJournal {
 public:
  // At most this often the progress is forced to disk.
  static constexpr int kSyncIntervalMs = 500;

  explicit RunJournal(FileLayer& files) : files_(files) {}
  // Writes the header of a new journal in folder. false with *err when it cannot.
  bool Start(const std::string& folder, const std::string& cwd, const std::vector<std::string>& args,
             const JobList& jobs, int* err);
  // Appends what changed since the last call (completed records, the
  // position of the current one); cheap when nothing changed.
  void Sample(const JobList& jobs, const RunState& state, bool force = false);
  // The task ended: the journal goes.
  void Finish();
  const std::string& Path() const { return path_; }

 private:
  FileLayer& files_;
  std::string path_;
  std::unique_ptr<DestFile> file_;
  int64_t end_ = 0;
  std::vector<bool> written_;  // records whose completion is in the journal
  int lastRecord_ = -1;
  int64_t lastPosition_ = -1;
  std::chrono::steady_clock::time_point nextSync_{};
  bool dirty_ = false;
};

// Reads a journal; false with *error when it is not one.
bool ReadJournal(FileLayer& files, const std::string& path, JournalContents* out, std::string* error);
// Journals in folder, newest first.
std::vector<std::string> ListJournals(const std::string& folder);

}  // namespace gleaner
