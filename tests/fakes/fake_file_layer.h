#pragma once
// An in-memory file layer that injects faults: bad ranges that never read,
// flaky ranges that read after K failures, sources that cannot be opened (now
// or for the next K opens), destinations whose writes fail (disk full), links
// that drop after N bytes until the file is opened again M times, and reads
// scripted per open of a file. Every read is recorded so tests can assert the
// exact read sequence. Safe to use from several threads.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "engine/read_ahead.h"

namespace gleaner::fakes {

struct ReadRecord {
  std::string path;
  int64_t offset = 0;
  int64_t length = 0;
  int64_t result = 0;  // bytes delivered; 0 for a failed read
  int err = 0;         // errno of a failed read
  bool operator==(const ReadRecord&) const = default;
};

struct WriteRecord {
  std::string path;
  int64_t offset = 0;
  int64_t length = 0;
  bool ok = true;
};

struct OpenRecord {
  std::string path;
  bool source = true;
  DestOpen how = DestOpen::CreateTruncate;  // destinations only
  bool ok = true;
  bool bypassCache = false;  // sources: asked to read around the page cache
};

// One read of a source that has a read script (SetReadScript).
struct ScriptedRead {
  int openNumber = 0;  // which open of the path the handle came from (1-based; failed opens count)
  int64_t offset = 0;
  int64_t length = 0;
  char* buf = nullptr;
  bool uncached = false;  // made around every cache (ReadUncached)
  // Copies up to n of the file's bytes at offset into buf (none past its
  // end) and returns the count, so a script can cut a read short or spoil it.
  std::function<int64_t(int64_t n)> deliver;
};
// Returns the count delivered; a failed read sets *err and returns 0.
using ReadScript = std::function<int64_t(ScriptedRead& read, int* err)>;

// After `afterBytes` bytes were served from a file, its reads fail (or, with
// zeroFill, deliver a full count of zero bytes) until it has been opened
// `reopens` more times; the first reopens-1 of those opens fail. Handles
// opened before the drop stay broken. With repeat, the link drops again
// after every further afterBytes.
struct LinkDrop {
  int64_t afterBytes = 0;
  int reopens = 1;
  bool zeroFill = false;
  bool repeat = false;
};

class FakeFileLayer : public FileLayer {
 public:
  FakeFileLayer();
  ~FakeFileLayer() override;

  // ---- content ----
  void AddFile(const std::string& path, const std::string& bytes);
  // A file of `size` bytes whose byte at offset o is Pattern(o); kept sparse,
  // so sizes far beyond 4 GiB cost nothing.
  void AddPatternFile(const std::string& path, int64_t size);
  static uint8_t Pattern(int64_t offset);
  static std::string PatternBytes(int64_t offset, int64_t length);
  // `length` bytes of seeded noise (few zeros), for files whose contents must
  // differ from one another.
  static std::string SeededBytes(int64_t length, unsigned seed);
  void AddFolder(const std::string& path);
  // Changes the length of a file (a source now shorter than its recorded size).
  void Truncate(const std::string& path, int64_t size);
  // Makes `alias` another name of the file `target` (like a hard or symbolic link).
  void Link(const std::string& alias, const std::string& target);
  bool HasFile(const std::string& path) const;
  void SetModificationTime(const std::string& path, std::time_t t);
  // A change time of the file's own (none by default: ChangeTime says false).
  void SetChangeTime(const std::string& path, std::time_t t);
  // When the file was made (Identify's birth time); none kept by default.
  void SetBirthTime(const std::string& path, std::time_t t);
  // The whole content of a (small) file, or bytes [offset, offset+length).
  std::string Contents(const std::string& path) const;
  std::string ReadBack(const std::string& path, int64_t offset, int64_t length) const;

  // Owners and permission bits (files and folders; by default the running
  // user's, 0644 and 0755), and who runs (1000 unless a test says otherwise).
  void SetOwner(const std::string& path, uint32_t uid, uint32_t mode);
  void SetRunningUser(uint32_t uid) { runningUser_ = uid; }
  // Open sources tell their identity (device 1, the file's number), so a
  // copy can check them against identities a test put in its records. Off by
  // default: tests that build their lists from real files read fake ones.
  void ReportSourceIdentity(bool on) { sourceIdentity_ = on; }
  // Open sources report inode 0, as a user-space file system's may.
  void ReportNoInodeNumbers(bool on) { noInodeNumbers_ = on; }

  // ---- faults ----
  void AddBadRange(const std::string& path, int64_t offset, int64_t length, int err = 5 /*EIO*/);
  // Reads touching the range fail, and so does asking where its bytes lie
  // (BlockMapError): a file system whose map of those blocks does not read.
  void AddUnmappedRange(const std::string& path, int64_t offset, int64_t length, int err = 5 /*EIO*/);
  // How often the sources of path were asked where their bytes lie.
  int MapAsks(const std::string& path) const;
  // Sources of path read from their medium directly (ReadFromDevice): the
  // file's own bytes, or (samePlace false) those of another place; reads
  // touching a device bad range fail there. Not offered by default.
  void OfferDeviceReads(const std::string& path, bool samePlace = true);
  void AddDeviceBadRange(const std::string& path, int64_t offset, int64_t length);
  int DeviceReadsOf(const std::string& path) const;
  void AddFlakyRange(const std::string& path, int64_t offset, int64_t length, int failures);
  // Reads touching the range deliver zero bytes there with a full count (a
  // share client's answer for a request its link lost), the first `times` reads.
  void AddZeroedRange(const std::string& path, int64_t offset, int64_t length, int times);
  void SetUnopenable(const std::string& path, int err = 13 /*EACCES*/);
  // Looking at path, or opening it, fails with err (an inode the medium no
  // longer gives); 0 ends it.
  void SetExamineError(const std::string& path, int err = 5 /*EIO*/);
  void FailNextOpens(const std::string& path, int count, int err = 5 /*EIO*/);
  // Writes that would reach beyond `capacity` bytes of the file fail with err
  // (the file need not exist yet).
  void SetWriteLimit(const std::string& path, int64_t capacity, int err = 28 /*ENOSPC*/);
  void FailDestOpen(const std::string& path, int err = 13 /*EACCES*/);
  // Creating `folder` (or a folder below it) that does not exist yet fails with err.
  void FailMakeDirs(const std::string& folder, int err = 13 /*EACCES*/);
  // Removing path fails (the file stays), as on a share that refuses deletes.
  void FailRemove(const std::string& path);
  void SetLinkDrop(const std::string& path, LinkDrop drop);
  // Reads of path (through handles opened by that name) run `script` instead
  // of the plain read; the other faults of the path do not apply to them.
  // The script runs outside the layer's lock: it may block (until a test lets
  // it go) while other threads use the layer. nullptr ends the script.
  void SetReadScript(const std::string& path, ReadScript script);
  // Writes to path land with the byte at `offset` flipped (a destination
  // medium that corrupts silently; the file need not exist yet).
  void CorruptWrites(const std::string& path, int64_t offset);
  // A failed read leaves this byte in the whole requested buffer (a device
  // that delivers garbage); by default a failed read leaves the buffer alone.
  void SetFailedReadFill(int fill) { failedFill_ = fill; }
  // Sources opened from now on serve their reads through the engine's
  // read-ahead: Reads() then records the reads the copy asks for, and
  // PhysicalReadsOf() the reads that reach the medium.
  void SetLargeReads(ReadAheadTuning tuning) {
    largeReads_ = true;
    tuning_ = tuning;
  }
  // With large reads, the sources also lend what was read ahead, as the
  // real layer's do (the copy's clean stretch takes it without a copy).
  // Lends are recorded apart (LendsOf), not among the reads.
  void SetLending(bool lend) { lending_ = lend; }

  // The flush of the file systems fails with err for paths under prefix.
  void FailSync(const std::string& prefix, int err = 5 /*EIO*/);
  // The path lists the run asked to flush, one entry per call.
  std::vector<std::vector<std::string>> SyncCalls() const;
  // Called when an open destination is forced to its disk, with its size
  // then; false makes that flush fail (EIO). Set before the run starts.
  std::function<bool(const std::string& path, int64_t size)> onDestSync;

  // ---- volumes ----
  void SetSectorSize(const std::string& pathPrefix, int bytes);  // longest prefix wins; 512 otherwise
  void AddMountPoint(const std::string& mountPoint);             // "/" is always one

  // ---- records ----
  std::vector<ReadRecord> Reads() const;
  std::vector<ReadRecord> ReadsOf(const std::string& path) const;
  std::vector<ReadRecord> PhysicalReadsOf(const std::string& path) const;  // with SetLargeReads
  std::vector<ReadRecord> LendsOf(const std::string& path) const;          // with SetLending
  std::vector<WriteRecord> Writes() const;
  std::vector<WriteRecord> WritesOf(const std::string& path) const;
  std::vector<OpenRecord> Opens() const;
  // How many times path was asked to open as a source, failed opens
  // included. ClearRecords keeps it: it numbers the opens a read script sees.
  int SourceOpens(const std::string& path) const;
  void ClearRecords();
  // Called after every read (outside the layer's lock), e.g. to pause a file
  // at a chosen read.
  void SetReadHook(std::function<void(const ReadRecord&)> hook);
  // Called before every open of a source (outside the layer's lock), e.g. to
  // change the destination between a look at it and its open.
  void SetSourceOpenHook(std::function<void(const std::string& path)> hook);

  // ---- FileLayer ----
  std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) override;
  std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) override;
  bool Exists(const std::string& path) override;
  int Examine(const std::string& path) override;
  bool IsRegularFile(const std::string& path) override;
  int64_t FileSize(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool MakeDirs(const std::string& path, int* err = nullptr) override;
  bool MakeDirsFresh(const std::string& path, bool* made, int* err) override;
  int SectorSize(const std::string& path) override;
  bool ModificationTime(const std::string& path, std::time_t* t) override;
  bool ChangeTime(const std::string& path, std::time_t* t) override;
  bool Inspect(const std::string& path, EntryInfo* info, int* err = nullptr) override;
  uint32_t RunningUser() override { return runningUser_; }
  // Device 1, the file's own number as its inode, its change time (0 while
  // none was set) and size.
  bool Identify(const std::string& path, FileIdentity* id) override;
  std::string MountPointOf(const std::string& path) override;
  void SyncFileSystems(const std::vector<std::string>& paths, std::vector<int>* errors) override;

  struct Node;  // one file (shared by its names)

 private:
  friend class FakeSource;
  friend class LogicalSource;
  friend class FakeDest;
  std::shared_ptr<Node> FindLocked(const std::string& path) const;
  std::shared_ptr<Node> NodeOrNew(const std::string& path);
  int64_t SourceRead(const std::shared_ptr<Node>& node, uint64_t handleEpoch, const std::string& path, int64_t offset,
                     void* buf, int64_t len, int* err, bool physical);
  std::shared_ptr<const ReadScript> ScriptOf(const std::string& path) const;
  int64_t ScriptedSourceRead(const ReadScript& script, const std::shared_ptr<Node>& node, const std::string& path,
                             ScriptedRead read, int* err, bool physical);
  void RecordLogical(const ReadRecord& rec);
  void RecordLend(const ReadRecord& rec);
  bool DestWrite(const std::shared_ptr<Node>& node, const std::string& path, int64_t offset, const void* buf,
                 int64_t len, int* err);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<std::string, bool> folders_;
  std::map<std::string, int> destOpenFaults_;
  std::map<std::string, int> makeDirsFaults_;
  std::map<std::string, int> removeFaults_;
  std::map<std::string, std::pair<int64_t, int>> writeLimits_;
  std::map<std::string, int64_t> corruptions_;
  std::map<std::string, int> sectorSizes_;
  std::vector<std::string> mountPoints_;
  std::vector<ReadRecord> reads_;
  std::vector<ReadRecord> physical_;
  bool largeReads_ = false;
  bool lending_ = false;
  std::vector<ReadRecord> lends_;
  std::map<std::string, int> syncFaults_;
  std::vector<std::vector<std::string>> syncCalls_;
  ReadAheadTuning tuning_;
  std::vector<WriteRecord> writes_;
  std::vector<OpenRecord> opens_;
  std::map<std::string, int> sourceOpens_;
  std::map<std::string, std::shared_ptr<const ReadScript>> scripts_;
  std::map<std::string, int> examineErrors_;
  std::function<void(const ReadRecord&)> readHook_;
  std::function<void(const std::string&)> sourceOpenHook_;
  int failedFill_ = -1;
  std::time_t clock_ = 1700000000;
  std::map<std::string, std::pair<uint32_t, uint32_t>> owners_;  // path -> (uid, mode)
  uint32_t runningUser_ = 1000;
  bool sourceIdentity_ = false;
  bool noInodeNumbers_ = false;
};

}  // namespace gleaner::fakes
