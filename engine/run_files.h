#pragma once
// The file layer as one run sees it: every call goes to the real layer, and
// on the way the run learns two things it needs.
//  - Stalled reads: while a source read has delivered nothing for a second
//    or more, RunState::StalledSeconds says for how long (0 while data flows)
//    and a ReadStalled event of the current file tells the front ends, so a
//    dead medium shows as such instead of a frozen run.
//  - What was written: the destinations opened for writing, with the record
//    each belongs to (following the renames of the run), so the run can
//    flush them to their disks before it calls them finished.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_events.h"

namespace gleaner {

class RunFiles final : public FileLayer {
 public:
  // events may be null (no ReadStalled events then, the figure is still kept).
  // Once stopping() is true the stall figure and its events are left alone:
  // a worker told to stop may still be held in a read while the next run
  // shows its own.
  RunFiles(FileLayer& inner, RunState& state, JobList* jobs, RunEvents* events, RunMode mode,
           std::function<bool()> stopping = {});
  ~RunFiles() override;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // The folders written to in this run, each once, with the files written
  // there. Kept by folder with the records whose data went there, and a
  // file's name only where it is not its source's (a renamed or marked copy,
  // a merge output): a flush goes by file system, so a folder tells where,
  // and the run's memory grows by an int a file, not by its path.
  struct WrittenFolder {
    std::string folder;        // with its trailing '/'
    std::vector<int> records;  // each once (a merge output's folder has several)
    std::unordered_map<int, std::string> names;  // record -> file name, where not its source's
  };
  std::vector<WrittenFolder> Destinations() const;
  // The file a record of folder f wrote, as its path now is.
  std::string WrittenPath(const WrittenFolder& f, int record) const;
  // Where the record's copy is now: the last destination it wrote in this
  // run (or the link it made), under the name renames gave it since; empty
  // when it wrote nothing. A merge output is the copy of every record in it.
  std::string CopyOf(int record) const;

  std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) override;
  std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) override;
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  bool IsRegularFile(const std::string& path) override { return inner_.IsRegularFile(path); }
  int64_t FileSize(const std::string& path) override { return inner_.FileSize(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return inner_.SameFile(a, b); }
  bool Remove(const std::string& path) override { return inner_.Remove(path); }
  bool Rename(const std::string& from, const std::string& to) override;
  // A folder made (or found) once in this run is not made again: one mkdir
  // per folder, not one per file and level.
  bool MakeDirs(const std::string& path, int* err) override;
  // Whether folder is one this run made (it was not there) and holds only
  // copies at their sources' names since, none of them another's: nothing
  // else can be in it but what another process put there. A rename, a link,
  // a folder, a file under another name, or a word from the walk (Untidy)
  // ends it.
  bool HoldsOnlyCopiesAtTheirNames(const std::string& folder) const;
  // The run put something else into folder (a map, a copy not at its usual name).
  void Untidy(const std::string& folder);
  int SectorSize(const std::string& path) override { return inner_.SectorSize(path); }
  int SectorSizeOn(uint64_t device, const std::string& path) override { return inner_.SectorSizeOn(device, path); }
  bool ModificationTime(const std::string& path, std::time_t* t) override { return inner_.ModificationTime(path, t); }
  bool ChangeTime(const std::string& path, std::time_t* t) override { return inner_.ChangeTime(path, t); }
  bool Inspect(const std::string& path, EntryInfo* info, int* err = nullptr) override {
    return inner_.Inspect(path, info, err);
  }
  bool ListNames(const std::string& folder, std::vector<std::string>* names) override {
    return inner_.ListNames(folder, names);
  }
  uint32_t RunningUser() override { return inner_.RunningUser(); }
  bool Identify(const std::string& path, FileIdentity* id) override { return inner_.Identify(path, id); }
  std::string MountPointOf(const std::string& path) override { return inner_.MountPointOf(path); }
  void SyncFileSystems(const std::vector<std::string>& paths, std::vector<int>* errors) override {
    inner_.SyncFileSystems(paths, errors);
  }
  bool EntryExists(const std::string& path) override { return inner_.EntryExists(path); }
  int Examine(const std::string& path) override { return inner_.Examine(path); }
  bool ReadLink(const std::string& path, std::string* target, int* err) override {
    return inner_.ReadLink(path, target, err);
  }
  bool MakeLink(const std::string& target, const std::string& path, int* err) override;

  // When the read in progress started (0: none). Shared with the sources, so
  // a read abandoned by the network copy may end after this run is gone.
  struct StallClock {
    std::atomic<int64_t> sinceUs{0};
    int64_t Start();
    void End(int64_t token);  // the token Start returned
  };

 private:
  void Watch();
  void Report(int32_t seconds);  // mutex_ held
  int RecordIndexOf(const FileRecord* rec);  // mutex_ held
  void NoteWritten(const std::string& path, int record);  // mutex_ held
  void UntidyLocked(const std::string& pathOrFolder, bool isFolder);  // mutex_ held
  std::string SourceNameOf(int record) const;

  FileLayer& inner_;
  RunState& state_;
  JobList* jobs_;
  RunEvents* events_;
  RunMode mode_;
  std::function<bool()> stopping_;

  mutable std::mutex mutex_;
  std::vector<WrittenFolder> written_;
  std::unordered_map<std::string, std::size_t> writtenIndex_;  // folder -> index in written_
  int lastIndex_ = 0;  // of the record last looked up: the walk goes in order
  // MakeDirs done in this run (without a trailing '/'), and whether the
  // folder was made by it and holds only copies at their names since.
  std::unordered_map<std::string, bool> madeFolders_;
  std::vector<uint32_t> lastFolder_;            // record -> 1 + its latest folder in written_, 0: none
  std::unordered_map<int, std::string> links_;  // record -> the link it made

  std::shared_ptr<StallClock> clock_ = std::make_shared<StallClock>();
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace gleaner
