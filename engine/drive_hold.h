#pragma once
// The drive that goes away. A source drive that drops off its bus, or whose
// link to the machine dies, fails every read at once; read as bad sectors,
// that would give up every range of every file left, though none of them
// was tried. The copy's sources are opened through this layer: when a read
// (or a look at a file) fails and the drive's block device is gone, its
// volume is no longer mounted, or a spot of it that read before fails now
// too, the call is held. The run says "The source drive no longer answers"
// and waits until the drive reads again where it was, or a file system of
// the same identity (its UUID) is mounted anywhere; from then on the run's
// paths on that volume lead there, and the held call is made again. A stop
// (cancel, close) ends the hold with the failure as it was.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "util/mounts.h"
#include "util/volume_identity.h"

namespace gleaner {

class DriveHoldLayer final : public FileLayer {
 public:
  struct Hooks {
    std::function<bool()> stopping;               // true ends a hold
    std::function<void(const std::string&)> say;  // a line of the run (log and event list)
    std::chrono::milliseconds poll{250};          // how often a hold looks for the drive
  };
  DriveHoldLayer(FileLayer& inner, Hooks hooks);
  ~DriveHoldLayer() override;

  // Where a path of the sources leads now (itself unless its drive came back elsewhere).
  std::string Now(const std::string& path);

  std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) override;
  std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) override {
    return inner_.OpenDest(path, how, err);
  }
  bool Exists(const std::string& path) override { return inner_.Exists(Now(path)); }
  int Examine(const std::string& path) override;
  bool IsRegularFile(const std::string& path) override { return inner_.IsRegularFile(Now(path)); }
  int64_t FileSize(const std::string& path) override { return inner_.FileSize(Now(path)); }
  bool SameFile(const std::string& a, const std::string& b) override { return inner_.SameFile(Now(a), Now(b)); }
  bool Remove(const std::string& path) override { return inner_.Remove(path); }
  bool Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }
  bool MakeDirs(const std::string& path, int* err) override { return inner_.MakeDirs(path, err); }
  bool MakeDirsFresh(const std::string& path, bool* made, int* err) override {
    return inner_.MakeDirsFresh(path, made, err);
  }
  int SectorSize(const std::string& path) override { return inner_.SectorSize(Now(path)); }
  // The listed device stands for the volume only while it is where the list found it.
  int SectorSizeOn(uint64_t device, const std::string& path) override {
    const std::string now = Now(path);
    return now == path ? inner_.SectorSizeOn(device, path) : inner_.SectorSize(now);
  }
  bool ModificationTime(const std::string& path, std::time_t* t) override {
    return inner_.ModificationTime(Now(path), t);
  }
  bool ChangeTime(const std::string& path, std::time_t* t) override { return inner_.ChangeTime(Now(path), t); }
  bool Inspect(const std::string& path, EntryInfo* info, int* err = nullptr) override {
    return inner_.Inspect(Now(path), info, err);
  }
  bool ListNames(const std::string& folder, std::vector<std::string>* names) override {
    return inner_.ListNames(Now(folder), names);
  }
  uint32_t RunningUser() override { return inner_.RunningUser(); }
  bool Identify(const std::string& path, FileIdentity* id) override { return inner_.Identify(Now(path), id); }
  // The mount point the run began with: the copies keep their places.
  std::string MountPointOf(const std::string& path) override;
  void SyncFileSystems(const std::vector<std::string>& paths, std::vector<int>* errors) override {
    inner_.SyncFileSystems(paths, errors);
  }
  bool EntryExists(const std::string& path) override { return inner_.EntryExists(Now(path)); }
  bool ReadLink(const std::string& path, std::string* target, int* err) override {
    return inner_.ReadLink(Now(path), target, err);
  }
  bool MakeLink(const std::string& target, const std::string& path, int* err) override {
    return inner_.MakeLink(target, path, err);
  }

  // ---- for the sources it opened ----
  struct Volume;
  // The volume holding path (found once per mount point); nullptr when none.
  Volume* VolumeOf(const std::string& path);
  // A read of path at offset delivered n bytes: a spot that answers.
  void Answered(Volume* v, const std::string& path, int64_t offset, int64_t n);
  // True when the failure just met is the drive's, not the spot's.
  bool DriveGone(Volume* v);
  // Waits for the drive; false when the run stops first.
  bool Hold(Volume* v);

 private:
  bool DeviceGone(const Volume& v) const;
  bool SpotAnswers(Volume& v, const std::string& mountPoint);

  FileLayer& inner_;
  Hooks hooks_;
  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<Volume>> volumes_;
  std::vector<MountEntry> table_;  // the mount table of the run's first look
  bool tableRead_ = false;
};

}  // namespace gleaner
