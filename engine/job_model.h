#pragma once
// The shared job model: per-file records, the job list, the run mode, the
// job settings the engine reads, and the process-wide run state shared by the
// worker and the front end.
#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/shared_path.h"

#include "engine/file_layer.h"

namespace gleaner {

enum class FileStatus : int32_t {
  Complete = 0,
  Copying = 1,
  Paused = 2,
  Skipped = 3,
  Waiting = 4,
  Error = -1,
};

enum class RunMode : int32_t {
  Copy = 1,
  Network = 2,
  Merge = 3,
  CD = 4,  // only while the wizard shows its first pages; the worker never sees it
};

enum class ConflictAnswer : int32_t {
  Overwrite = 0,
  OverwriteAll = 1,
  Skip = 2,
  SkipAll = 3,
  Rename = 4,
  Append = 5,
};

// Names for messages and test output ("Complete", "Copy", "Overwrite").
std::ostream& operator<<(std::ostream& out, FileStatus s);
std::ostream& operator<<(std::ostream& out, RunMode m);
std::ostream& operator<<(std::ostream& out, ConflictAnswer a);

// The copy a run made for a record, as the run last saw it: a resume trusts
// what is at path only while it is still this file (the journal keeps it).
struct CopyMade {
  std::string path = {};
  FileIdentity copy = {};    // inode 0 while not yet looked at
  std::string mapPath = {};  // its rescue map, when one was left beside it
  FileIdentity map = {};
  bool finished = false;  // the run left the copy: its identity is final
};

// One source file of the task. Status and ResumeOffset are written by both
// threads (the front end pauses, resumes and answers conflicts), so they are
// atomic; the rest is fixed once the list is built.
struct FileRecord {
  // Laid out so a record takes as little room as it can: a job list may hold millions.
  int64_t Size = 0;
  std::atomic<int64_t> ResumeOffset{0};
  // How much of the file the task's BytesDone holds, so a copy continued
  // after a pause counts what it read before the pause once.
  std::atomic<int64_t> DoneCounted{0};
  SharedPath SourcePath;  // bytes as the file system has them (need not be UTF-8)
  SparseText CopyPath;    // retry task: the earlier copy whose bad ranges are read again
  std::atomic<FileStatus> Status{FileStatus::Waiting};
  // The copy holds bad ranges from an earlier call (a pause, or the marked
  // copy an Append continues): a continued copy is never called clean.
  std::atomic<bool> HadBadRanges{false};
  // A symbolic link: copied as a link (made anew at the destination with the
  // same target), never followed. Size is 0.
  bool IsLink = false;
  // The source's device and inode when the job list was built (0: not
  // known): the copy reads only that file, not one put at its path since
  // (a folder on the way swapped for a link, the file replaced).
  uint64_t SourceDevice = 0, SourceInode = 0;

 private:
  std::atomic<bool> sumKnown_{false};  // here, in the room the flags above leave

 public:
  // The SHA-256 (hex) of the clean copy at the record's usual destination,
  // once known; written by the worker before it leaves the record.
  void SetSum(const std::string& hex);
  std::string Sum() const;  // empty while unknown

  // The copy made for the record (its path while it is written, its
  // identity once the run leaves it); null while none. Written by the worker
  // (or by a resume that trusts an earlier run's copy), read by the journal.
  void SetCopy(std::shared_ptr<const CopyMade> made) { copy_.store(std::move(made)); }
  std::shared_ptr<const CopyMade> Copy() const { return copy_.load(); }
  // The journal has written the finished copy down (a resume reads it from
  // there): the record lets it go, so a run's memory does not grow by a
  // path and two identities for every file it copied.
  void ReleaseCopy() const { copy_.store(nullptr); }

 private:
  mutable std::atomic<std::shared_ptr<const CopyMade>> copy_;
  std::array<uint8_t, 32> sum_{};  // binary: half the hex text's room, in every record
};

// Why an entry of the sources got no record.
enum class LeftOutReason {
  Missing,     // a source named by the user that does not exist
  Vanished,    // listed in its folder, gone before it could be looked at
  Special,     // a pipe, socket or device: a copy would block or never end
  Unlistable,  // a folder that could not be opened
  BrokeOff,    // a folder whose listing stopped part way: the rest of it is unknown
  TooLong,     // a path too long for the system
  Unreadable,  // could not be looked at for another reason (err)
  LinkLoop,    // a folder already listed under another name (a bind mount loop)
};

struct LeftOut {
  std::string path;
  LeftOutReason reason = LeftOutReason::Vanished;
  int err = 0;  // errno where the system gave one
  int64_t entries = 0;  // BrokeOff: the entries the listing gave before it stopped
};

// Ordered list of the current task's records; owns them. Changed only while
// no worker runs, so reads need no lock. A record's address stays valid until
// Clear().
class JobList {
 public:
  int Count() const { return static_cast<int>(records_.size()); }
  FileRecord& At(int i) { return *records_[static_cast<size_t>(i)]; }
  const FileRecord& At(int i) const { return *records_[static_cast<size_t>(i)]; }
  FileRecord& Append(std::unique_ptr<FileRecord> rec) {
    records_.push_back(std::move(rec));
    return *records_.back();
  }
  void Clear() {
    records_.clear();
    emptyFolders_.clear();
    leftOut_.clear();
    leftOutSaid_ = false;
  }
  // Trades contents with other (a list built apart is handed over whole).
  void Swap(JobList& other) {
    records_.swap(other.records_);
    leftOut_.swap(other.leftOut_);
    emptyFolders_.swap(other.emptyFolders_);
    leftOutSaid_ = other.leftOutSaid_.exchange(leftOutSaid_.load());
  }

  // Entries of the sources the builder left out, each said once in the run.
  const std::vector<LeftOut>& LeftOutEntries() const { return leftOut_; }
  void AddLeftOut(LeftOut entry) { leftOut_.push_back(std::move(entry)); }
  // True the first time only: the run that says the left-out lines (a run
  // started again by Resume does not repeat them).
  bool TakeLeftOutReport() { return !leftOutSaid_.exchange(true); }

  // Source folders holding nothing: created in the destination when the
  // folder structure is kept.
  void AddEmptyFolder(std::string folder) { emptyFolders_.push_back(std::move(folder)); }
  const std::vector<std::string>& EmptyFolders() const { return emptyFolders_; }

 private:
  std::vector<std::unique_ptr<FileRecord>> records_;
  std::vector<LeftOut> leftOut_;
  std::atomic<bool> leftOutSaid_{false};
  std::vector<std::string> emptyFolders_;
};

// The options the engine reads, taken whole when a run starts.
struct JobSettings {
  int32_t copy_count = 1;        // read attempts per sector (at least 1 is used)
  int32_t copy_interval = 100;   // ms pause after a failed read
  int32_t lan_interval = 1000;   // ms between network attempts
  int32_t lan_timeout = 60;      // s a network read may block before its attempt fails (0: no limit)
  bool copy_mode = true;         // true: copy bad ranges as read; false: fill with zeroes
  bool skipblock = true;         // give up whole blocks
  int32_t damages = 0;           // index 0..5 of the degree of damage
  bool keep_copy = true;         // keep the folder structure (copy task)
  bool keep_lan = true;          // keep the folder structure (network task)
  bool mark = true;              // rename files with bad ranges to "!_" + name
  std::string copy_directory;
  std::string lan_directory;
  std::string split_directory;
  std::string merge_output_name;  // text of the output name field (merge task)
  bool rescue_map = true;        // keep "<copy>.map" beside a copy with bad ranges
  // Copy task: every file's easy data first (failing areas skipped), then the
  // skipped areas with the retries, then the sectors of blocks given up whole.
  bool good_first = true;
  bool retry = false;            // copy task: read again what the maps of the records' copies miss
  bool verify = false;           // read every finished copy back and compare it
  bool checksum_list = true;     // write "SHA256SUMS" of the clean copies into the destination folder
};

// Sectors per block for a degree-of-damage index; 10 for anything unknown.
int SectorsPerBlock(int32_t damages);

// Process-wide counters, run figures, current-file fields and control flags.
// Every number is atomic so the front end can read it at any time; text fields
// are behind a lock.
struct RunState {
  // Task counters (add up over all runs of one task).
  std::atomic<int32_t> FilesCopied{0};
  std::atomic<int32_t> FilesWithBadSectors{0};
  std::atomic<int32_t> BadSectors{0};
  std::atomic<int32_t> NetworkErrors{0};
  std::atomic<int32_t> FilesMerged{0};
  std::atomic<int64_t> ExportBytes{0};
  // Bytes of the merged copies that did not read even sector by sector.
  std::atomic<int64_t> MergeSkippedBytes{0};
  // Sources of the list that could not be looked at when their turn came.
  std::atomic<int32_t> SourcesNotExamined{0};

  // Run figures.
  std::atomic<int32_t> FilesTotal{0};
  std::atomic<int64_t> BytesTotal{0};
  // How far the task's copies are: also what was in place before this run (a
  // continued copy's first bytes, the files a resumed task completed before).
  std::atomic<int64_t> BytesDone{0};
  // What the runs of this task got through on their sources themselves: the
  // bytes they read (also those a continued copy reads again to check its
  // end) and the ranges they gave up. The speed counts these alone, so a
  // continued copy does not show its first bytes as read in its first second.
  std::atomic<int64_t> BytesMoved{0};
  std::atomic<int32_t> CopyFilesLeft{0};
  std::atomic<int64_t> CopyBytesLeft{0};
  std::atomic<int32_t> RunBadSectors{0};
  // Milliseconds the task's runs spent waiting on a conflict question: no
  // read happens then, so speed and time left leave them out.
  std::atomic<int64_t> QuestionMs{0};
  std::atomic<int32_t> NetworkFilesLeft{0};
  std::atomic<int64_t> NetworkBytesLeft{0};
  std::atomic<int32_t> RunNetworkErrors{0};
  std::atomic<int32_t> MergeFilesLeft{0};
  std::atomic<int64_t> RunExportBytes{0};

  // Current file.
  std::atomic<FileRecord*> CurrentRecord{nullptr};
  std::atomic<bool> FileHadBadSectors{false};
  std::atomic<int32_t> FileNetworkErrors{0};
  std::atomic<int64_t> FileNetworkReceived{0};
  // Seconds the current read has delivered nothing (0 while data flows).
  std::atomic<int32_t> StalledSeconds{0};

  // Control flags.
  std::atomic<bool> JobRunning{false};
  std::atomic<bool> RestartRequested{false};
  std::atomic<bool> AwaitingAnswer{false};
  std::atomic<ConflictAnswer> ConflictAnswerValue{ConflictAnswer::Overwrite};
  std::atomic<bool> CancelRequested{false};
  std::atomic<bool> HoldRequested{false};

  // Meters kept by the front end, read by the worker when a run ends.
  std::atomic<int64_t> AverageSpeed{0};

  // n bytes read (or given up) by this run: done and moved.
  void AddMoved(int64_t n) {
    BytesDone += n;
    BytesMoved += n;
  }

  std::string CurrentDestination() const;
  void SetCurrentDestination(std::string s);
  std::string MergeOutputName() const;
  void SetMergeOutputName(std::string s);
  std::string ElapsedText() const;
  void SetElapsedText(std::string s);

  // Zeroes the run figures and the conflict answer for a new task (the task
  // counters are reset by the front end's new-task paths).
  void ResetRunFigures();

 private:
  mutable std::mutex text_mutex_;
  std::string current_destination_;
  std::string merge_output_name_;
  std::string elapsed_text_;
};

}  // namespace gleaner
