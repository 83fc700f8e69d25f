#pragma once
// The journal of a running task, so a task cut short by a crash or a power
// cut can be resumed: a header (the task: its sources, settings and job list,
// and the command line that started it, written atomically) followed by
// progress lines appended as files complete and as the current file advances,
// at most twice a second. A completed copy is named at once (its identity:
// the run's own), but called complete ("done") only after a durable point:
// once the completions waiting weigh much (kDurableBytes), or have waited
// long (kDurableDelayMs), the copies' file system is flushed to its disk and
// then their "done" lines and a "sync" line are written and forced to disk
// (a group commit). A crash before that leaves them named and not done: a
// resume checks each against its source (or its SHA-256) before it counts.
// Flushing per file instead would make a copy of many small files pay for
// forcing out every new file while it creates more. A torn last line is
// ignored when it is read. Both front ends keep one the same way.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_list_builder.h"
#include "engine/job_model.h"
#include "util/volume_identity.h"

namespace gleaner {

struct JournalRecord {
  std::string source;
  int64_t size = 0;
  bool done = false;       // completed in the interrupted run
  int64_t position = 0;    // bytes of the file in progress known to be in its copy
  bool vouched = false;    // done, and a durable point followed: its copy is on the disk
  std::string sum = {};    // SHA-256 (hex) of its clean copy, when known
  bool kept = false;       // skipped: the file at its copy's place is someone else's
  // The copy the interrupted run made: the one in progress ("part" line:
  // path and inode), or the completed one as the run left it ("copy" and
  // "map" lines: finished). None in journals of earlier versions.
  std::optional<CopyMade> copy = {};
};

// What a front end needs to build the same task again.
struct JournalTask {
  bool cd = false;                   // picked as a CD/DVD task (runs as a copy)
  bool net = false;                  // the network task (its destination is lan_directory)
  SourceList list = SourceList::Named;
  std::vector<std::string> sources;  // as given to the job-list builder (absolute)
  // The file system each source lay on when the task began (one per source;
  // filled by Start when left empty; journals of earlier versions have none).
  std::vector<VolumeIdentity> volumes;
  JobSettings settings;              // the copy's options; copy_directory is the destination
};

struct JournalContents {
  std::string path;
  std::string cwd;                 // working folder of the interrupted run
  std::vector<std::string> args;   // its command line (after the program name); empty for the window
  bool hasTask = false;            // journals of earlier versions have no task lines
  JournalTask task;
  std::vector<JournalRecord> records;
  std::time_t started = 0;
  int64_t startedNs = 0;           // the same to the nanosecond (0 in journals of earlier versions)
  std::time_t lastWritten = 0;     // the journal file's last change (0 when unknown)

  // Files the interrupted run completed (their copies named complete).
  int DoneCount() const;
};

// <state folder>/journals/, where both front ends keep their journals.
std::string JournalFolder();

// A journal is used by one process at a time: the run that writes it and a
// resume that applies it each hold it (an advisory lock on the file), so
// two resumes of one journal never run at once.
class JournalLock {
 public:
  JournalLock() = default;
  ~JournalLock() { Release(); }
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;
  // Takes the journal at path; false with *why when another process holds
  // it, or it is gone (another resume took it) or cannot be opened.
  bool Take(const std::string& path, std::string* why);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class RunJournal {
 public:
  // At most this often the progress is written (the file in progress, the
  // files completed since).
  static constexpr int kSyncIntervalMs = 500;
  // Completions are made durable (the copies flushed to their disk, then
  // their "done" lines and a mark vouching for them, forced to disk) once
  // those waiting weigh this much: their sizes, and kDurableFileWeight per
  // file for its open and metadata. It bounds what a resume must read back
  // to check: about 1 GiB of copies or 256 Ki small files.
  static constexpr int64_t kDurableBytes = int64_t{1} << 30;
  static constexpr int64_t kDurableFileWeight = 4096;
  // ... never more often than this for their weight ...
  static constexpr int kDurableIntervalMs = 5000;
  // ... and at the latest once the first of them waited this long (a slow
  // source: what a power cut leaves to check stays a few minutes' worth).
  static constexpr int kDurableDelayMs = 60000;

  explicit RunJournal(FileLayer& files) : files_(files) {}
  // Drains what is queued (the last lines reach the disk), then ends the writer.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Begins a new journal in folder. The writing happens on the journal's own
  // thread, so the caller never waits for the disk; Wait() and Error() tell
  // whether the header made it.
  void Start(const std::string& folder, const std::string& cwd, const std::vector<std::string>& args,
             const JournalTask& task, const JobList& jobs);
  // Appends what changed since the last call (completed records, the
  // position of the current one); cheap when nothing changed, and at most
  // every kSyncIntervalMs unless forced. Only while the job list holds.
  void Sample(const JobList& jobs, const RunState& state, bool force = false);
  // The task ended: the journal goes.
  void Finish();
  // The task stops here but may be resumed: the journal stays.
  void Close();
  // Blocks until everything queued is written (the command line, tests).
  void Wait();
  // The first error of the writing (errno), 0 while none.
  int Error() const;
  // True between Start and Finish/Close.
  bool Active() const { return active_; }
  const std::string& Path() const { return path_; }

 private:
  enum class OpKind { Header, Append, Identify, Close, Remove };
  struct Op {
    OpKind kind = OpKind::Append;
    std::string text = {};    // Header: all of it; Append: position lines
    std::string path = {};    // Header: where the journal goes
    std::string done = {};    // Append: completion lines (written at the next durable point)
    std::string copies = {};  // Header: the destination folder (flushed at durable points)
    int64_t weight = 0;       // Append: what its completions weigh (kDurableBytes)
    int record = -1;          // Identify: the record whose copy in progress is at path
  };
  void Post(Op op);
  void WriterLoop();
  void Execute(Op& op);
  bool Write(const std::string& lines, int* err);
  void MakeDurable();
  void ScheduleDurable();
  void IdentifyPart(const Op& op);

  FileLayer& files_;
  std::string path_;
  bool active_ = false;
  std::vector<bool> written_;  // records whose completion is queued
  size_t firstOpen_ = 0;       // records below are all written
  int lastRecord_ = -1;
  int64_t lastPosition_ = -1;
  std::chrono::steady_clock::time_point nextSync_{};
  std::string partPosted_;  // the copy in progress last handed to the writer ("<record> <path>")

  // Writer side: owns the open journal file.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Op> queue_;
  bool busy_ = false;
  bool stop_ = false;
  int error_ = 0;
  std::thread writer_;
  std::string writing_;  // the path the writer works on
  std::string copies_;   // the destination folder: flushed before completions are recorded
  std::unique_ptr<DestFile> file_;
  int64_t end_ = 0;
  std::string pendingDone_;  // completion lines waiting for the next durable point
  std::chrono::steady_clock::time_point pendingSince_{};
  int64_t undurable_ = 0;   // weight of the completions waiting
  bool durableDue_ = false;  // a durable point waits for durableAt_
  std::chrono::steady_clock::time_point durableAt_{};
  std::chrono::steady_clock::time_point lastDurable_{};
  std::string partWritten_;  // the copy in progress whose "part" line is written (under mutex_)
  FileIdentity partId_{};
  JournalLock lock_;         // the journal is this process's while it writes it
};

// Why the task of a journal cannot be resumed from its sources as they are
// now: a source that no longer lies on the file system it lay on when the
// task began (its drive not mounted, and the mount point an empty folder on
// another file system). The text names the source, both file systems and
// where the task's file system is mounted now, if anywhere; empty when
// every source is where it was (or the journal keeps no identities).
std::string SourceVolumeProblem(const JournalTask& task);

// Reads a journal; false with *error when it is not one.
bool ReadJournal(FileLayer& files, const std::string& path, JournalContents* out, std::string* error);
// Journals in folder, newest first.
std::vector<std::string> ListJournals(const std::string& folder);
// The process that writes the journal (named by its id) is another of ours
// still running: its task is not interrupted.
bool JournalOwnerAlive(const std::string& path);

// What the checks of ApplyJournal let their caller do meanwhile: they may
// read back about 1 GiB of copies (kDurableBytes).
struct JournalCheckHooks {
  // Called at most every progressInterval, between records and between the
  // chunks of a long read-back (the window keeps itself alive there).
  std::function<void()> progress;
  std::chrono::milliseconds progressInterval{20};
  // Looked at after every progress call; true ends the checks.
  std::function<bool()> cancelled;
};

// Gives the records of the rebuilt job list what the journal knows: files
// completed before are not copied again (one that was marked "!_" counts as
// a file with bad ranges; their bytes count as done, not as moved), the file
// in progress continues at its position when its copy still holds what was
// written there (or the check does not read: the range checked is then
// untried in its map), else it starts again. A copy made before the
// journal could name it is known by its birth time. Only the copies the journal names
// (their inode, and a completed one's last change) are the run's own: a
// completed one that is gone is made again, anything else at a copy's path
// is left for the task's policy, never removed or continued (in
// engine/journal_apply.cpp). A trusted copy is the record's Copy() again, so
// the next journal names it too; the file in progress then goes on as a
// continuation of its copy, where it is (a renamed one too). Returns the records taken as done; nothing when
// the checks were cancelled: the list is then only partly applied and is the
// caller's to clear, and the journal can be applied again later (the copies
// the checks removed so far were ones to be made again anyway).
std::optional<std::vector<int>> ApplyJournal(const JournalContents& journal, JobList& jobs, const std::string& to,
                                             bool keep, FileLayer& files, RunState& state,
                                             const JournalCheckHooks& hooks = {});

}  // namespace gleaner
