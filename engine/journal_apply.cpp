// A resume's checks: what the interrupted run's journal says against what
// the destination holds now. A copy counts as the run's own only while it is
// the file the journal names (same inode, not changed since the run left it);
// anything else at a copy's path is someone else's file: the task's policy
// decides about it, the resume never removes or continues it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "engine/run_journal.h"
#include "engine/temp_file.h"
#include "util/sha256.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

enum class Check { Holds, Differs, Unreadable };

// The last bytes before pos are the same in the copy and in the source;
// Unreadable when either could not be read (the source got worse).
constexpr int64_t kCheckBytes = 4096;

Check CopyHolds(FileLayer& files, const std::string& source, const std::string& copy, int64_t pos) {
  constexpr int64_t kCheck = kCheckBytes;
  if (files.FileSize(copy) < pos) return Check::Differs;
  const int64_t from = pos > kCheck ? (pos - kCheck) / kCheck * kCheck : 0;
  const int64_t len = pos - from;
  int err = 0;
  std::unique_ptr<SourceFile> src = files.OpenSource(source, true, &err);
  std::unique_ptr<SourceFile> dst = files.OpenSource(copy, false, &err);
  if (!src || !dst) return Check::Unreadable;
  const size_t align = std::max<size_t>(src->ReadAlignment(), 8);
  const size_t bytes = (static_cast<size_t>(kCheck) * 2 + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> a(static_cast<char*>(std::aligned_alloc(align, bytes)));
  std::unique_ptr<char, AlignedFree> b(static_cast<char*>(std::aligned_alloc(align, bytes)));
  if (!a || !b) return Check::Unreadable;
  const int64_t want = (len + static_cast<int64_t>(align) - 1) / static_cast<int64_t>(align) *
                       static_cast<int64_t>(align);
  if (src->ReadAt(from, a.get(), want, &err) < len) return Check::Unreadable;
  if (dst->ReadAt(from, b.get(), len, &err) < len) return Check::Unreadable;
  return std::memcmp(a.get(), b.get(), static_cast<size_t>(len)) == 0 ? Check::Holds : Check::Differs;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string FolderOfPath(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
bool IsMarkedName(const std::string& path) { return NameOf(path).rfind("!_", 0) == 0; }

// The pace of the checks: the caller's progress hook at most every interval,
// and its cancel.
class CheckPace {
 public:
  explicit CheckPace(const JournalCheckHooks& hooks) : hooks_(hooks), last_(std::chrono::steady_clock::now()) {}
  // False once the checks are cancelled.
  bool Go() {
    if (cancelled_) return false;
    if (!hooks_.progress && !hooks_.cancelled) return true;
    if (hooks_.progress && std::chrono::steady_clock::now() - last_ >= hooks_.progressInterval) {
      hooks_.progress();
      last_ = std::chrono::steady_clock::now();
    }
    if (hooks_.cancelled && hooks_.cancelled()) cancelled_ = true;
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }

 private:
  const JournalCheckHooks& hooks_;
  std::chrono::steady_clock::time_point last_;
  bool cancelled_ = false;
};

// The copy holds the source's first size bytes, read in chunks with the
// caller let in between; false also when either does not read (a cancel
// too: the caller asks pace which it was). *sum gets the copy's SHA-256.
bool CopyEqualsSource(FileLayer& files, const std::string& source, const std::string& copy, int64_t size,
                      CheckPace& pace, std::string* sum) {
  Sha256 hash;
  constexpr int64_t kChunk = int64_t{1} << 20;
  int err = 0;
  std::unique_ptr<SourceFile> src = files.OpenSource(source, true, &err);
  std::unique_ptr<SourceFile> dst = files.OpenSource(copy, false, &err);
  if (!src || !dst) return false;
  const size_t align = std::max<size_t>(src->ReadAlignment(), 8);
  std::unique_ptr<char, AlignedFree> a(static_cast<char*>(std::aligned_alloc(align, kChunk)));
  std::unique_ptr<char, AlignedFree> b(static_cast<char*>(std::aligned_alloc(align, kChunk)));
  if (!a || !b) return false;
  for (int64_t off = 0; off < size;) {
    if (off > 0 && !pace.Go()) return false;
    const int64_t want = std::min(kChunk, size - off);
    const int64_t got = src->ReadAt(off, a.get(), kChunk, &err);
    if (got < want || dst->ReadAt(off, b.get(), want, &err) < want) return false;
    if (std::memcmp(a.get(), b.get(), static_cast<size_t>(want)) != 0) return false;
    hash.Update(b.get(), static_cast<size_t>(want));
    off += want;
  }
  *sum = hash.HexFinal();
  return true;
}

// A completed copy at path: its size must be the source's, and a completion
// not vouched for by a durable point (a crash before it may have taken part
// of what the copy held) must still be whole: a damaged copy, holding
// zeroes, only its size (it reached its disk before its map and its mark).
// A clean copy whose SHA-256 the journal kept is read whole and compared
// with it, so the source is not read again; without one, it is compared
// whole with the source. A cancel during the read-back says false too: the
// caller asks pace which it was.
bool CompletedCopyHolds(FileLayer& files, const JournalRecord& j, const FileRecord& rec, const std::string& path,
                        bool damaged, CheckPace& pace, std::string* sum) {
  if (files.FileSize(path) != rec.Size) return false;
  if (j.vouched || damaged || rec.Size == 0) return true;
  // Read whole anyway: its sum is known now (the checksum list names it).
  if (j.sum.empty()) return CopyEqualsSource(files, rec.SourcePath, path, rec.Size, pace, sum);
  int err = 0;
  std::unique_ptr<SourceFile> f = files.OpenSource(path, false, &err);
  if (!f) return false;
  Sha256 hash;
  std::string chunk(1 << 16, '\0');
  for (int64_t off = 0; off < rec.Size;) {
    if (off > 0 && !pace.Go()) return false;
    const int64_t n = f->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), &err);
    if (n <= 0) return false;
    hash.Update(chunk.data(), static_cast<size_t>(n));
    off += n;
  }
  return hash.HexFinal() == j.sum;
}

// The run's own partial copy whose check before pos did not read (the
// source got worse): what it holds stays and goes on, and its map says the
// check range [from, pos) is untried, so a pass reads it again. Its map is
// made when it has none: what lies before the range as copied. False when
// no map can say so (the task keeps none, or it cannot be written).
bool MarkCheckRangeUntried(FileLayer& files, const JournalContents& journal, const FileRecord& rec,
                           const std::string& copy, int64_t pos) {
  if (!journal.task.settings.rescue_map) return false;
  const int64_t from = pos > kCheckBytes ? (pos - kCheckBytes) / kCheckBytes * kCheckBytes : 0;
  const std::string mapPath = MapPathFor(copy);
  RescueMap map;
  if (!files.Exists(mapPath) || !LoadRescueMap(files, mapPath, &map, nullptr) || map.Size() != rec.Size) {
    map = RescueMap(rec.Size);
    map.source = NormalisePath(rec.SourcePath);
    map.sectorSize = files.SectorSize(map.source);
    map.Mark(0, from, RescueMap::kGood);
  }
  map.Mark(from, pos - from, RescueMap::kUntried);
  map.currentPos = from;
  map.currentStatus = RescueMap::kUntried;
  int err = 0;
  return SaveRescueMap(files, mapPath, map, &err);
}

// A copy the interrupted run made and finished in the moment before the
// crash, after its journal's last line: the source's size and modification
// time (set as a copy's last step), no rescue map beside it (a damaged copy
// keeps one when the task keeps maps), and its end the source's.
bool FinishedUnrecorded(FileLayer& files, const JournalContents& journal, const FileRecord& rec,
                        const std::string& path, CheckPace& pace, std::string* sum) {
  if (!journal.task.settings.rescue_map) return false;
  std::time_t copyTime = 0, sourceTime = 0;
  if (files.FileSize(path) != rec.Size || files.Exists(MapPathFor(path))) return false;
  if (!files.ModificationTime(path, &copyTime) || !files.ModificationTime(rec.SourcePath, &sourceTime) ||
      copyTime != sourceTime)
    return false;
  return rec.Size == 0 || CopyEqualsSource(files, rec.SourcePath, path, rec.Size, pace, sum);
}

// A copy the interrupted run made before its journal could name it (a kill
// or a power cut in the moment after it was created): at the record's usual
// place, clean or marked, made after the task began (its birth time), which
// no file there before the run is. Nothing when the file system keeps no
// birth times or the journal is of an earlier version.
std::optional<CopyMade> UnnamedCopy(FileLayer& files, const JournalContents& journal, const std::string& dest) {
  if (journal.startedNs <= 0) return std::nullopt;
  for (const std::string& path : {dest, FolderOfPath(dest) + "!_" + NameOf(dest)}) {
    FileIdentity id{};
    if (files.Identify(path, &id) && id.birthNs > journal.startedNs) return CopyMade{.path = path, .copy = id};
  }
  return std::nullopt;
}

// An unnamed copy marked "!_" with its map, both the run's own: a damaged
// copy the run completed (the copy was on its disk before its map said so
// and before its mark) when it is whole and its map leaves nothing untried.
bool FinishedDamaged(FileLayer& files, const JournalContents& journal, const FileRecord& rec, const CopyMade& made) {
  if (!IsMarkedName(made.path) || made.copy.size != rec.Size) return false;
  FileIdentity mapId{};
  RescueMap map;
  const std::string mapPath = MapPathFor(made.path);
  return files.Identify(mapPath, &mapId) && mapId.birthNs > journal.startedNs &&
         LoadRescueMap(files, mapPath, &map, nullptr) && map.Size() == rec.Size &&
         map.BytesWith(RescueMap::kUntried) == 0;
}

// The file seen now is the one recorded: the same inode on the same device
// (or, should the device have got another number since, the same change to
// the nanosecond).
bool SameInode(const FileIdentity& recorded, const FileIdentity& now) {
  return recorded.inode != 0 && recorded.inode == now.inode &&
         (recorded.device == now.device || recorded.changeNs == now.changeNs);
}

// What is at a recorded copy's path now.
enum class Found {
  Gone,       // nothing there
  Ours,       // the run's own file, not changed since it left it
  Changed,    // the run's own file, changed since (someone else's now)
  Others,     // another file
};

Found Look(FileLayer& files, const std::string& path, const FileIdentity& recorded, bool final, FileIdentity* now) {
  if (!files.Identify(path, now)) return files.EntryExists(path) ? Found::Others : Found::Gone;
  if (!SameInode(recorded, *now)) return Found::Others;
  // A copy still in progress changed with every write; a finished one only
  // when someone touched it after the run (a lost last change after a power
  // cut makes it older, never newer).
  if (final && now->changeNs > recorded.changeNs) return Found::Changed;
  return Found::Ours;
}

// Removes the run's own copy (one it is to make again) and the map beside it
// when that is the run's own too.
void RemoveOwn(FileLayer& files, const JournalContents& journal, const CopyMade& made) {
  files.Remove(made.path);
  FileIdentity now{};
  if (!made.mapPath.empty()) {
    if (files.Identify(made.mapPath, &now) && SameInode(made.map, now)) files.Remove(made.mapPath);
    return;
  }
  // A partial copy's map was kept while it was written: the run's own when
  // it changed while the task ran.
  const std::string map = MapPathFor(made.path);
  std::time_t changed = 0;
  if (journal.started > 0 && files.ChangeTime(map, &changed) && changed >= journal.started) files.Remove(map);
}

}  // namespace

namespace {

// What a resume does with each record of the rebuilt job list, by what the
// journal says of it and what is at its copy's place now.
class Applier {
 public:
  Applier(const JournalContents& journal, const std::string& to, bool keep, FileLayer& files, RunState& state,
          const JournalCheckHooks& hooks)
      : journal_(journal), to_(to), keep_(keep), files_(files), state_(state), pace_(hooks) {}
  // False once the checks were cancelled.
  bool Go() { return pace_.Go(); }
  bool Record(int i, FileRecord& rec, const JournalRecord& j);
  std::vector<int>& Done() { return done_; }
  // The maps of the copies the journal names, under either name: a cut may
  // have left a temporary beside any of them.
  const std::vector<std::string>& MapsOfCopies() const { return mapsOfCopies_; }

 private:
  bool Earlier(int i, FileRecord& rec, const JournalRecord& j);
  bool Finished(int i, FileRecord& rec, const JournalRecord& j, const CopyMade& made, const FileIdentity& now);
  bool Begun(int i, FileRecord& rec, const JournalRecord& j, const CopyMade& made, const FileIdentity& now,
             bool unnamed);
  void Complete(int i, FileRecord& rec, const std::string& path, const CopyMade* made);
  std::string UsualPlace(const FileRecord& rec) {
    return DestinationFor(rec.SourcePath, to_, keep_, files_.MountPointOf(rec.SourcePath));
  }

  const JournalContents& journal_;
  const std::string& to_;
  bool keep_;
  FileLayer& files_;
  RunState& state_;
  CheckPace pace_;
  std::vector<int> done_;
  std::vector<std::string> mapsOfCopies_;
};

// Completed before: in place, so done, but never read by the coming run.
void Applier::Complete(int i, FileRecord& rec, const std::string& path, const CopyMade* made) {
  rec.Status = FileStatus::Complete;
  done_.push_back(i);
  state_.FilesCopied += 1;
  state_.BytesDone += rec.Size;
  if (!IsMarkedName(path)) return;
  state_.FilesWithBadSectors += 1;
  const std::string mapPath = made && !made->mapPath.empty() ? made->mapPath : MapPathFor(path);
  RescueMap map;
  if (LoadRescueMap(files_, mapPath, &map, nullptr) && map.sectorSize > 0)
    state_.BadSectors += static_cast<int32_t>((map.BytesWith(RescueMap::kBad) + map.sectorSize - 1) / map.sectorSize);
}

bool Applier::Record(int i, FileRecord& rec, const JournalRecord& j) {
  std::optional<CopyMade> named = j.copy;
  const bool unnamed = !named && !j.done && !j.kept;
  if (unnamed) named = UnnamedCopy(files_, journal_, UsualPlace(rec));
  if (!named) return Earlier(i, rec, j);
  CopyMade made = *named;
  mapsOfCopies_.push_back(made.mapPath.empty() ? MapPathFor(made.path) : made.mapPath);
  if (!IsMarkedName(made.path)) mapsOfCopies_.push_back(MapPathFor(FolderOfPath(made.path) + "!_" + NameOf(made.path)));
  FileIdentity now{};
  // A copy stopped before its end is marked "!_" as its run's last step:
  // the journal may still name it by the name it had.
  if (!made.finished && !files_.Identify(made.path, &now)) {
    const std::string marked = FolderOfPath(made.path) + "!_" + NameOf(made.path);
    if (files_.Identify(marked, &now) && SameInode(made.copy, now)) made.path = marked;
  }
  const Found found = Look(files_, made.path, made.copy, made.finished, &now);
  if (found == Found::Others || found == Found::Changed) return true;  // someone else's: the policy decides
  if (found == Found::Gone) {
    // Completed, but the copy went since: made again (with no stale map beside it).
    if (made.finished) RemoveOwn(files_, journal_, made);
    return true;
  }
  return made.finished ? Finished(i, rec, j, made, now) : Begun(i, rec, j, made, now, unnamed);
}

// A journal of an earlier version names no copy: a completed one that is
// whole at its usual place (or marked beside it) counts; nothing is
// continued or removed, whatever else is there is asked about.
bool Applier::Earlier(int i, FileRecord& rec, const JournalRecord& j) {
  if (!j.done) return true;
  const std::string dest = UsualPlace(rec);
  const std::string marked = FolderOfPath(dest) + "!_" + NameOf(dest);
  const bool onMarked = !files_.Exists(dest) && files_.Exists(marked);
  const std::string path = onMarked ? marked : dest;
  std::string read;
  const bool holds = CompletedCopyHolds(files_, j, rec, path, onMarked, pace_, &read);
  if (pace_.Cancelled()) return false;
  if (holds) {
    Complete(i, rec, path, nullptr);
    if (!onMarked) rec.SetSum(j.sum.empty() ? read : j.sum);
  }
  return true;
}

// Completed: called so by a "done" line, or only named, its completion still
// waiting for a durable point when the run ended (checked whole).
bool Applier::Finished(int i, FileRecord& rec, const JournalRecord& j, const CopyMade& made,
                       const FileIdentity& now) {
  std::string read;
  const bool holds = CompletedCopyHolds(files_, j, rec, made.path, IsMarkedName(made.path), pace_, &read);
  if (pace_.Cancelled()) return false;  // cut short, the read-back says nothing: it stays
  if (holds) {
    Complete(i, rec, made.path, &made);
    // Listed at its usual place (a copy under another name is not).
    if (!IsMarkedName(made.path) && (!j.sum.empty() || !read.empty()) && made.path == UsualPlace(rec))
      rec.SetSum(j.sum.empty() ? read : j.sum);
    CopyMade kept = made;
    kept.copy = now;  // a lost last change is the identity it has now
    rec.SetCopy(std::make_shared<const CopyMade>(std::move(kept)));
  } else if (!IsMarkedName(made.path)) {
    // Completed, but not vouched for and not what the copy holds (a power
    // cut took it): the run's own, made again. What a damaged copy rescued
    // is never thrown away: the policy decides about it.
    RemoveOwn(files_, journal_, made);
  }
  return true;
}

// Begun by the interrupted run: finished unrecorded, made again, or
// continued where the copy ends.
bool Applier::Begun(int i, FileRecord& rec, const JournalRecord& j, const CopyMade& made, const FileIdentity& now,
                    bool unnamed) {
  if (unnamed && FinishedDamaged(files_, journal_, rec, made)) {
    Complete(i, rec, made.path, nullptr);
    CopyMade kept{.path = made.path, .copy = now, .mapPath = MapPathFor(made.path), .finished = true};
    files_.Identify(kept.mapPath, &kept.map);
    rec.SetCopy(std::make_shared<const CopyMade>(std::move(kept)));
    return true;
  }
  if (j.position == 0) {
    std::string read;
    const bool finished = FinishedUnrecorded(files_, journal_, rec, made.path, pace_, &read);
    if (pace_.Cancelled()) return false;
    if (finished) {
      // Finished in the moment before the crash: complete, its SHA-256 the
      // one of the read-back.
      Complete(i, rec, made.path, nullptr);
      if (!read.empty() && made.path == UsualPlace(rec)) rec.SetSum(read);
      rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = made.path, .copy = now, .finished = true}));
    } else {
      // Nothing of it recorded: made again.
      RemoveOwn(files_, journal_, made);
    }
    return true;
  }
  // The last writes of a killed run may not have reached the copy (they are
  // gathered into large ones): it continues where the copy ends.
  const int64_t at = std::min(now.size, j.position);
  const Check check = at > 0 ? CopyHolds(files_, rec.SourcePath, made.path, at) : Check::Differs;
  if (check == Check::Holds) {
    rec.ResumeOffset = at;
    rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = made.path, .copy = now}));
  } else if (check == Check::Differs) {
    // The run's own partial copy of a source that changed since: made again.
    RemoveOwn(files_, journal_, made);
  } else if (MarkCheckRangeUntried(files_, journal_, rec, made.path, at)) {
    // Unreadable: a partial copy is never thrown away. It goes on where it
    // ends; the range the check could not read is left to a later pass.
    rec.ResumeOffset = at;
    rec.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = made.path, .copy = now}));
  }
  // Unreadable without a map to say so: what the copy holds stays; the
  // task's policy decides.
  return true;
}

}  // namespace

std::optional<std::vector<int>> ApplyJournal(const JournalContents& journal, JobList& jobs, const std::string& to,
                                             bool keep, FileLayer& files, RunState& state,
                                             const JournalCheckHooks& hooks) {
  std::map<std::string, const JournalRecord*> known;
  for (const JournalRecord& r : journal.records) known[r.source] = &r;
  Applier apply(journal, to, keep, files, state, hooks);
  for (int i = 0; i < jobs.Count(); ++i) {
    if (!apply.Go()) return std::nullopt;
    FileRecord& rec = jobs.At(i);
    auto it = known.find(rec.SourcePath);
    if (it == known.end() || it->second->size != rec.Size) continue;  // new or changed: copied as usual
    if (!apply.Record(i, rec, *it->second)) return std::nullopt;
  }
  RemoveLeftTemporaries(files, apply.MapsOfCopies());
  state.ConflictAnswerValue = ConflictAnswer::Append;
  return std::move(apply.Done());
}

}  // namespace gleaner
