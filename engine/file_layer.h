#pragma once
// The file layer: the only way the engine touches files, so tests can put a
// fault-injecting implementation in its place. Paths are byte strings. The
// source side is only ever opened for reading.
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace gleaner {

// The error of a source that is no longer a regular file (a pipe, a device or
// a folder swapped in after the job list was built). Not an errno value.
inline constexpr int kErrNotRegularFile = -2;
// A link where a folder of a destination path should be: the files below it
// are never written through it. Not an errno value.
inline constexpr int kErrLinkInPath = -3;
// A source that is another file than the one listed at its path (moved or
// replaced since the job list was built). Not an errno value.
inline constexpr int kErrNotListedFile = -4;

// What says a file at a path is still the one seen before: its device,
// inode, last change (nanoseconds since the epoch) and size, as lstat has
// them (a link is itself, never what it points to).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t changeNs = 0;
  int64_t size = -1;
  // When it was made (nanoseconds since the epoch); 0 where the file system
  // keeps no such time.
  int64_t birthNs = 0;
};

// Bytes of a source lent out of a buffer the layer read them into (no copy
// made): valid while `keep` is held.
struct LentBytes {
  std::shared_ptr<const void> keep;
  const char* data = nullptr;
  int64_t len = 0;     // bytes from the offset asked for (0: the end of the file)
  bool more = false;   // the buffer holds bytes past len
  // The physical read the bytes came from, told with the first bytes lent
  // from it (else 0): its length and duration, the medium's speed.
  int64_t readBytes = 0;
  int64_t readMicros = 0;
};

// A source opened for reading. A failed read delivers 0 bytes and reports the
// reason in *err (errno); a read at or past the end delivers 0 with *err = 0.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  // buf must be aligned to ReadAlignment() and hold len bytes.
  virtual int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) = 0;
  // Reads again around every cache (the system's pages and any read-ahead
  // of the layer's own), for data that must not be served from a copy.
  virtual int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) {
    return ReadAt(offset, buf, len, err);
  }
  // Lends bytes from offset on (at most maxLen) out of what the layer has
  // read ahead, or false when the caller must read them itself with ReadAt
  // (a layer with no read-ahead, a range a large read could not deliver).
  // Each lend delivers the same bytes ReadAt of that range would.
  virtual bool Lend(int64_t offset, int64_t maxLen, LentBytes* out) {
    (void)offset;
    (void)maxLen;
    (void)out;
    return false;
  }
  // Size now, or -1 with *err set.
  virtual int64_t Size(int* err) = 0;
  // Buffer alignment the reads need (bypassing the cache needs the device's).
  virtual std::size_t ReadAlignment() const = 0;
  // Permission bits and last modification time of the open file, for the
  // copy to take once it is complete, as the last look at it (its opening or
  // Size) found them. False where the layer cannot tell.
  virtual bool Attributes(uint32_t* mode, std::time_t* mtime) {
    (void)mode;
    (void)mtime;
    return false;
  }
  // 0 when the file system can say where the file's byte at offset lies on
  // its medium, or when the layer cannot ask; else the errno of asking (EIO:
  // the file system's own map of the file's blocks no longer reads there, so
  // every read of that byte fails, however it is cut).
  virtual int BlockMapError(int64_t offset) {
    (void)offset;
    return 0;
  }
  // [offset, offset + len) read from the file's medium directly, around its
  // file system (whose own read of them failed): the bytes read, 0 with
  // *err when that read failed, -1 where the layer cannot (no place known,
  // a volume not fit for it). buf is aligned to ReadAlignment() and len a
  // whole number of the medium's sectors.
  virtual int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) {
    (void)offset;
    (void)buf;
    (void)len;
    (void)err;
    return -1;
  }
  // Device and inode of the open file; false where the layer cannot tell.
  // An inode of 0: the file system numbers its files itself and may number
  // them anew while they stay the same files (user-space file systems).
  virtual bool Identity(uint64_t* device, uint64_t* inode) {
    (void)device;
    (void)inode;
    return false;
  }
};

// A destination that is created is readable and writable by its owner only
// until the copy is complete and takes the source's permission bits.
enum class DestOpen {
  CreateTruncate,  // created anew, emptied if it exists
  OpenExisting,    // must exist; kept as it is
  OpenOrCreate,    // kept if it exists, created empty otherwise
  CreateNew,       // must not exist (nor a link by that name); created by this open
};

// A destination opened for reading and writing.
class DestFile {
 public:
  virtual ~DestFile() = default;
  // Writes all len bytes at offset, or fails with *err (short writes are retried inside).
  virtual bool WriteAt(int64_t offset, const void* buf, int64_t len, int* err) = 0;
  virtual int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) = 0;
  virtual int64_t Size(int* err) = 0;
  // Sets the length; bytes past the old end read as zero.
  virtual bool SetLength(int64_t length, int* err) = 0;
  virtual bool SetModificationTime(std::time_t t, int* err) = 0;
  // Forces what was written to the medium (a file that must survive a crash).
  virtual bool Sync(int* err) {
    if (err) *err = 0;
    return true;
  }
  // Sets the permission bits (mode & 0777).
  virtual bool SetPermissions(uint32_t mode, int* err) {
    (void)mode;
    if (err) *err = 0;
    return true;
  }
  // Makes every write so far part of the file (writes may be gathered in
  // memory first): what a rescue map or a journal says is copied must be.
  virtual bool Flush(int* err) {
    if (err) *err = 0;
    return true;
  }
  // Flushes and closes; a write error that surfaces only now is reported here.
  virtual bool Close(int* err) = 0;
  // The identity of the open file as it is now (what a look at its path would
  // give while nothing renames it); false where the layer keeps none.
  virtual bool Identity(FileIdentity* id) {
    (void)id;
    return false;
  }
  // The file is complete: a large one is flushed to its disk now (small ones
  // wait for the run's flush of the whole file system). False when it failed.
  virtual bool Completed(int* err) {
    if (err) *err = 0;
    return true;
  }
};

// What is at a path itself (a link is described, not followed).
struct EntryInfo {
  enum class Kind { File, Folder, Link, Other };
  Kind kind = Kind::Other;
  uint32_t owner = 0;   // user id
  uint32_t mode = 0;    // permission bits (mode & 07777)
  uint64_t links = 1;   // names of the file
  int64_t size = 0;
  uint64_t device = 0, inode = 0;
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // bypassCache: read around the page cache where the file system allows it.
  // A link is never followed and a source that is not a regular file is
  // refused (kErrNotRegularFile) without waiting on it.
  virtual std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) = 0;
  virtual std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) = 0;

  virtual bool Exists(const std::string& path) = 0;        // file or folder
  // 0 when anything is at path (a link not followed), else why not: ENOENT
  // when nothing is there, another errno when the look itself failed (an
  // inode a failing medium no longer gives), which is not "no such file".
  virtual int Examine(const std::string& path) { return EntryExists(path) ? 0 : ENOENT; }
  virtual bool IsRegularFile(const std::string& path) = 0;
  virtual int64_t FileSize(const std::string& path) = 0;   // -1 when missing
  // Same device and inode; false when either does not exist.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  virtual bool Remove(const std::string& path) = 0;
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Creates every missing folder of path; on failure *err (if given) holds
  // the reason (errno).
  virtual bool MakeDirs(const std::string& path, int* err = nullptr) = 0;
  // MakeDirs that also tells whether this call made the folder at path
  // itself (*made: it was not there, so it holds only what is put there
  // since). A layer that cannot tell says false.
  virtual bool MakeDirsFresh(const std::string& path, bool* made, int* err) {
    *made = false;
    return MakeDirs(path, err);
  }
  // Bytes per sector of the volume holding path; never 0 (512 when unknown).
  virtual int SectorSize(const std::string& path) = 0;
  // The same for a file whose device (st_dev) is known already, from the
  // job list: no look at the path is needed. A device of 0 is not known.
  virtual int SectorSizeOn(uint64_t device, const std::string& path) {
    (void)device;
    return SectorSize(path);
  }
  // Last modification time, or false.
  virtual bool ModificationTime(const std::string& path, std::time_t* t) = 0;
  // Last change of the file or its attributes (setting its modification
  // time counts), or false; a layer that keeps none says false.
  virtual bool ChangeTime(const std::string& path, std::time_t* t) {
    (void)path;
    (void)t;
    return false;
  }
  // The entry at path itself, or false (with *err when given) when there is none.
  // A layer that keeps no owners describes files and folders as the running user's.
  virtual bool Inspect(const std::string& path, EntryInfo* info, int* err = nullptr) = 0;
  // The user the run's files belong to (the effective user id).
  virtual uint32_t RunningUser() = 0;
  // The identity of the file at path (never following a link), or false when
  // nothing is there or the layer keeps none.
  virtual bool Identify(const std::string& path, FileIdentity* id) {
    (void)path;
    (void)id;
    return false;
  }
  // A view of this layer for a run that writes below folder: every file and
  // folder below it is created, opened, renamed and removed from a descriptor
  // held on folder, never through a link in any component. Null where the
  // layer has no such view (it is then used as it is).
  virtual std::unique_ptr<FileLayer> Beneath(const std::string& folder) {
    (void)folder;
    return nullptr;
  }
  // Mount point of the volume holding path ("/" at worst).
  virtual std::string MountPointOf(const std::string& path) = 0;
  // Flushes what was written to the file systems holding paths to their
  // disks, once per file system; (*errors)[i] is 0 or the errno of the flush
  // that covered paths[i].
  virtual void SyncFileSystems(const std::vector<std::string>& paths, std::vector<int>* errors) {
    errors->assign(paths.size(), 0);
  }

  // The names in folder (not "." and ".."), or false where the layer lists
  // none or the folder cannot be read.
  virtual bool ListNames(const std::string& folder, std::vector<std::string>* names) {
    (void)folder;
    (void)names;
    return false;
  }

  // Symbolic links, never followed. A layer without links fails them with ENOSYS.
  // Whether anything is at path, a link to nothing included.
  virtual bool EntryExists(const std::string& path) { return Exists(path); }
  // The target text of the link at path.
  virtual bool ReadLink(const std::string& path, std::string* target, int* err) {
    (void)path;
    (void)target;
    if (err) *err = ENOSYS;
    return false;
  }
  // Makes a link at path (which must not exist) that points to target.
  virtual bool MakeLink(const std::string& target, const std::string& path, int* err) {
    (void)target;
    (void)path;
    if (err) *err = ENOSYS;
    return false;
  }
};

// The real implementation (POSIX, O_DIRECT where the file system takes it).
// With readAhead, sequential reads around the cache are served from large
// reads sized to the medium's speed (the data delivered is the same; see
// engine/read_ahead.h).
std::unique_ptr<FileLayer> MakePosixFileLayer(bool readAhead = true);

}  // namespace gleaner
