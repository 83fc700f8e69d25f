#pragma once
// Keeps the rescue map of the file being copied from a damaged medium: the
// read core marks it as it reads; it is saved every few seconds while the
// file has bad ranges or areas left for later and when the copy stops or
// ends, removed when the copy ends clean; a continued copy starts from what
// its map knows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "engine/rescue_map.h"
#include "engine/run_events.h"

namespace gleaner {

class CopyMapKeeper {
 public:
  // Seconds between saves while a file has bad ranges.
  static constexpr int kSaveIntervalMs = 3000;

  // enabled false: the map lives in memory only (nothing is read, written or
  // removed). warn gets a message
  // (once) when the map cannot be written.
  CopyMapKeeper(FileLayer& files, bool enabled, const std::string& source, const std::string& copyPath,
                int64_t size, int64_t sectorSize, std::function<void(const std::string&)> warn);

  // A fresh copy (resume 0) removes a stale map. A continued one reads the
  // copy's map: it returns the offset to go on from (never past the first
  // byte the map does not know) and the ranges given up before it. With
  // wholeMap (a copy that reads only what its map does not know yet) the map
  // is kept whole: resume stays, carried gets every range given up.
  int64_t Begin(int64_t resume, std::vector<MapRange>* carried, bool wholeMap = false);
  // The continued copy goes on from pos, before where Begin said: what the
  // map knew from pos on is forgotten, carried keeps the ranges given up before it.
  void Rewind(int64_t pos, std::vector<MapRange>* carried);
  // Goes on from a map kept in memory (the first pass's).
  void Adopt(const RescueMap& map);
  // A map of this copy was saved (by this call or the pass before): a
  // resume goes by it and takes no hole for copied data.
  bool Saved() const { return saved_; }
  // The map the read core marks.
  RescueMap& Map() { return map_; }
  // A range was given up, reading stands at pos (saved at once when it is the file's first).
  void Bad(int64_t pos);
  // Reading stands at pos; saves when the interval has passed and the map
  // holds more than a copied head.
  void Progress(int64_t pos) {
    const Clock::time_point now = Clock::now();
    if (now >= nextSave_ && Worth(pos)) Save(pos, RescueMap::kUntried);
    if (live_ && now >= nextLive_) ShowLive(pos);
  }
  // The copy stops before its end (pause, cancel, failure).
  void Stop(int64_t pos);
  // The file is complete: the map is saved when it has bad ranges, else removed.
  void End();

  // Whether this keeper knows no map is beside the copy now (it removed one
  // or found none, and saved none since): no one need look for it.
  bool KnownAbsent() const { return enabled_ && onDisk_ == OnDisk::No; }
  // The caller knows there is none (before Begin): a fresh copy looks for none to remove.
  void KnownNone() { onDisk_ = OnDisk::No; }
  // Called before each save: the copy must hold what the map will call copied.
  void FlushCopyWith(std::function<void()> flush) { flush_ = std::move(flush); }
  // Shown while the copy runs: the map in memory at most every kLiveIntervalMs
  // while reading goes on, and whenever it stops or ends (saved or not).
  static constexpr int kLiveIntervalMs = 250;
  void ShowLiveWith(std::function<void(std::shared_ptr<const LiveMap>)> show) {
    live_ = std::move(show);
    nextLive_ = Clock::now() + std::chrono::milliseconds(kLiveIntervalMs);  // a quick file shows only its end
  }

  // The copy was renamed (the "!_" mark): its map follows it.
  static void FollowRename(FileLayer& files, const std::string& from, const std::string& to);

 private:
  using Clock = std::chrono::steady_clock;
  void Save(int64_t pos, char status);
  void ShowLive(int64_t pos);
  // Whether a save tells a resume more than the copy's length would.
  bool Worth(int64_t pos) const { return enabled_ && (badSeen_ || map_.FirstUnfinished() < pos); }

  FileLayer& files_;
  bool enabled_;
  std::string path_;
  std::function<void(const std::string&)> warn_;
  std::function<void()> flush_;
  RescueMap map_;
  bool volumeLooked_ = false;  // the source's file system, looked up at the first save
  std::string volumeUuid_, volumeType_, volumeDevice_;
  bool badSeen_ = false;
  bool saved_ = false;
  // Whether the map file is there, as far as this keeper's own looks and writes tell.
  enum class OnDisk { Unknown, No, Yes };
  OnDisk onDisk_ = OnDisk::Unknown;
  // Removes the map when it may be there; afterwards it is known not to be.
  void RemoveStale();
  bool warned_ = false;
  Clock::time_point nextSave_{};
  std::function<void(std::shared_ptr<const LiveMap>)> live_;
  Clock::time_point nextLive_{};
  bool shownLive_ = false;
};

}  // namespace gleaner
