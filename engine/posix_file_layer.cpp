// The real file layer: sources are read around the page cache (O_DIRECT)
// where the file system takes it, with a cached descriptor for the reads the
// device cannot take directly; destinations are plain read-write files.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/device_reads.h"
#include "engine/file_layer.h"
#include "engine/posix_beneath.h"
#include "engine/posix_paths.h"
#include "engine/read_ahead.h"

namespace gleaner {

namespace {

int64_t PreadFull(int fd, void* buf, int64_t len, int64_t offset, int* err) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, static_cast<size_t>(len), static_cast<off_t>(offset));
    if (n >= 0) {
      if (err) *err = 0;
      return n;
    }
    if (errno == EINTR) continue;
    if (err) *err = errno;
    return -1;
  }
}

// Every open of a source: a link at its place is not followed (ELOOP) and a
// pipe or device swapped in is not waited on; it must still be a regular file.
// When `same` is given the file must also be that one (the cached second
// descriptor of an open source). *out (when given) gets what fstat said of it.
// dirFd: the folder path is relative to (AT_FDCWD: the working folder).
int OpenSourceFd(const std::string& path, int extraFlags, const struct stat* same, int* err, int dirFd = AT_FDCWD,
                 struct stat* out = nullptr) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | extraFlags;
  const int fd = ::openat(dirFd, path.c_str(), flags);
  if (fd < 0) {
    if (err) *err = errno;
    return -1;
  }
  struct stat st;
  int why = 0;
  if (::fstat(fd, &st) != 0)
    why = errno;
  else if (S_ISDIR(st.st_mode))
    why = EISDIR;
  else if (!S_ISREG(st.st_mode))
    why = kErrNotRegularFile;
  else if (same && (st.st_dev != same->st_dev || st.st_ino != same->st_ino))
    why = ESTALE;
  if (why != 0) {
    ::close(fd);
    if (err) *err = why;
    return -1;
  }
  // A regular file after all: its reads may wait as reads of a slow medium do.
  // The status flags are the ones just given (F_SETFL takes only those it can change).
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (out) *out = st;
  if (err) *err = 0;
  return fd;
}

class PosixSource final : public SourceFile {
 public:
  // st: what fstat said at the opening; userSpace: the file system numbers
  // its files itself (its inode numbers prove nothing).
  PosixSource(std::string path, int fd, bool direct, std::size_t directAlign, const struct stat& st, bool userSpace)
      : path_(std::move(path)), fd_(fd), direct_(direct), align_(directAlign), st_(st), userSpace_(userSpace) {}
  ~PosixSource() override {
    ::close(fd_);
    if (cached_ >= 0) ::close(cached_);
  }

  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    int e = 0;
    if (err) *err = 0;
    if (len <= 0 || offset < 0) return 0;
    if (!direct_) {
      int64_t n = PreadFull(fd_, buf, len, offset, &e);
      if (n < 0) {
        if (err) *err = e;
        return 0;
      }
      return n;
    }
    bool fits = offset % static_cast<int64_t>(align_) == 0 && len % static_cast<int64_t>(align_) == 0 &&
                reinterpret_cast<uintptr_t>(buf) % align_ == 0;
    if (fits) {
      int64_t n = PreadFull(fd_, buf, len, offset, &e);
      if (n >= 0) return n;
      // EINVAL: the device wants another alignment than we guessed; the
      // cached descriptor still delivers the data.
      if (e != EINVAL) {
        if (err) *err = e;
        return 0;
      }
    }
    return CachedRead(offset, buf, len, err);
  }

  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    int e = 0;
    if (err) *err = 0;
    if (len <= 0 || offset < 0) return 0;
    if (direct_ && offset % static_cast<int64_t>(align_) == 0 && len % static_cast<int64_t>(align_) == 0 &&
        reinterpret_cast<uintptr_t>(buf) % align_ == 0) {
      int64_t n = PreadFull(fd_, buf, len, offset, &e);  // never from the read-ahead
      if (n >= 0) return n;
      if (e != EINVAL) {
        if (err) *err = e;
        return 0;
      }
    }
    int fd = fd_;
    if (direct_) {
      if (!OpenCached(err)) return 0;
      fd = cached_;
    }
    // Drops the range's pages first, so the read reaches the file system.
    ::posix_fadvise(fd, offset, len, POSIX_FADV_DONTNEED);
    int64_t n = PreadFull(fd, buf, len, offset, &e);
    if (n < 0) {
      if (err) *err = e;
      return 0;
    }
    return n;
  }

  int64_t Size(int* err) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      if (err) *err = errno;
      return -1;
    }
    {
      std::lock_guard g(statMutex_);
      st_ = st;  // the attributes as last seen
    }
    if (err) *err = 0;
    return st.st_size;
  }

  std::size_t ReadAlignment() const override { return std::max<std::size_t>(4096, align_); }

  // From the last look (the opening, or the Size that tells a finished copy
  // whether the source grew): a third fstat would say the same.
  bool Attributes(uint32_t* mode, std::time_t* mtime) override {
    std::lock_guard g(statMutex_);
    if (mode) *mode = static_cast<uint32_t>(st_.st_mode & 07777);
    if (mtime) *mtime = st_.st_mtime;
    return true;
  }

  int BlockMapError(int64_t offset) override {
    // Asks only how many pieces map the byte (none listed): the file system
    // walks its map of the file's blocks as a read would.
    fiemap fm{};
    fm.fm_start = static_cast<uint64_t>(offset);
    fm.fm_length = 1;
    if (::ioctl(fd_, FS_IOC_FIEMAP, &fm) == 0) return 0;
    const int e = errno;
    // A map that does not read (or fails its checks); anything else is a
    // file system that cannot be asked.
    return e == EIO || e == EUCLEAN || e == EBADMSG ? e : 0;
  }

  int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) override {
    std::lock_guard g(cachedMutex_);
    if (!deviceLooked_) {
      deviceLooked_ = true;  // looked for once, and only for a file with a sector its file system fails
      // A direct read of a kernel file system reaches the very sector
      // already; one read through a cache (a user-space file system's
      // own, or the page cache) fails the whole page around a bad one.
      if (!direct_ || DeviceReads::ReadsThroughItsCache(fd_)) device_ = DeviceReads::For(fd_, path_);
    }
    return device_ ? device_->Read(offset, buf, len, err) : -1;
  }

  // An open descriptor keeps its file: device and inode as the opening saw them.
  bool Identity(uint64_t* device, uint64_t* inode) override {
    std::lock_guard g(statMutex_);
    *device = static_cast<uint64_t>(st_.st_dev);
    // A user-space file system may hand out numbers of its own and give a file
    // a new one whenever the kernel forgets it: no proof of another file there.
    *inode = userSpace_ ? 0 : static_cast<uint64_t>(st_.st_ino);
    return true;
  }

 private:
  // The second, cached descriptor: opened as every source is, and only onto
  // the file already open (a pipe or another file swapped in is refused).
  bool OpenCached(int* err) {
    // Reads of one source may run at once (zero pages read again beside the copy).
    std::lock_guard g(cachedMutex_);
    if (cached_ >= 0) return true;
    struct stat self;
    {
      std::lock_guard s(statMutex_);
      self = st_;  // device and inode are the descriptor's for good
    }
    cached_ = OpenSourceFd(path_, 0, &self, err);
    return cached_ >= 0;
  }

  int64_t CachedRead(int64_t offset, void* buf, int64_t len, int* err) {
    if (!OpenCached(err)) return 0;
    int e = 0;
    int64_t n = PreadFull(cached_, buf, len, offset, &e);
    if (n < 0) {
      if (err) *err = e;
      return 0;
    }
    return n;
  }

  std::string path_;
  int fd_;
  std::atomic<int> cached_{-1};
  std::mutex cachedMutex_;
  bool direct_;
  std::size_t align_;
  std::unique_ptr<DeviceReads> device_;  // under cachedMutex_
  bool deviceLooked_ = false;
  std::mutex statMutex_;  // Size may run beside the copy's reads (zero pages read again)
  struct stat st_;
  bool userSpace_;
};

// Writes are gathered into large ones: the copies write block by block (a
// few kilobytes), and a small write costs the page cache several times what
// the same bytes cost in one large write, most of it again when they go to
// the disk. Every other call writes out what is gathered first, so the file
// never looks different from one written directly; a write that fails on
// the way out is reported by the next call.
class PosixDest final : public DestFile {
 public:
  // size: the file's length when the open knows it (created or emptied: 0),
  // else -1 (looked at when first asked). Only this descriptor writes it: its
  // length is followed from the writes, not asked of the system each time.
  PosixDest(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~PosixDest() override {
    if (fd_ < 0) return;
    int ignored = 0;
    Flush(&ignored);  // a paused or cancelled copy keeps what it wrote
    ::close(fd_);
  }

  bool WriteAt(int64_t offset, const void* buf, int64_t len, int* err) override {
    if (!Pending(err)) return false;
    if (used_ > 0 && offset != at_ + used_ && !Flush(err)) return false;
    const char* p = static_cast<const char*>(buf);
    // A large write goes out as it is (what was gathered before it first):
    // copying it into the gather buffer would only cost a pass over memory.
    if (len >= kGather) return Flush(err) && Write(offset, p, len, err);
    if (!gather_) gather_.reset(new (std::nothrow) char[kGather]);
    if (!gather_) return Write(offset, p, len, err);
    while (len > 0) {
      if (used_ == 0) at_ = offset;
      const int64_t take = std::min(len, kGather - used_);
      std::memcpy(gather_.get() + used_, p, static_cast<size_t>(take));
      used_ += take;
      p += take;
      offset += take;
      len -= take;
      if (used_ == kGather && !Flush(err)) return false;
    }
    if (err) *err = 0;
    return true;
  }

  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    if (!Flush(err)) return 0;
    int64_t n = PreadFull(fd_, buf, len, offset, err);
    return n < 0 ? 0 : n;
  }

  int64_t Size(int* err) override {
    if (!Flush(err)) return -1;
    if (size_ < 0) {
      struct stat st;
      if (::fstat(fd_, &st) != 0) {
        if (err) *err = errno;
        return -1;
      }
      size_ = st.st_size;
    }
    if (err) *err = 0;
    return size_;
  }

  bool SetLength(int64_t length, int* err) override {
    if (!Flush(err)) return false;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (err) *err = errno;
      return false;
    }
    size_ = length;
    if (err) *err = 0;
    return true;
  }

  bool SetModificationTime(std::time_t t, int* err) override {
    if (!Flush(err)) return false;  // a later write would change the time again
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (::futimens(fd_, times) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (err) *err = 0;
    return true;
  }

  bool Sync(int* err) override {
    if (!Flush(err)) return false;
    if (fd_ >= 0 && ::fdatasync(fd_) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (err) *err = 0;
    return true;
  }

  bool SetPermissions(uint32_t mode, int* err) override {
    if (!Flush(err)) return false;
    if (::fchmod(fd_, static_cast<mode_t>(mode & 0777)) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (err) *err = 0;
    return true;
  }

  bool Completed(int* err) override {
    if (!Flush(err)) return false;
    // A large file goes to its disk as soon as it is complete, so the dirty
    // pages of a long run do not all wait for its end.
    constexpr int64_t kFlushAbove = int64_t{64} << 20;
    if (fd_ >= 0 && Size(err) > kFlushAbove && ::fdatasync(fd_) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (err) *err = 0;
    return true;
  }

  bool Identity(FileIdentity* id) override {
    int ignored = 0;
    if (fd_ < 0 || !Flush(&ignored)) return false;  // a write still to come would change it
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    id->changeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id->size = static_cast<int64_t>(st.st_size);
    size_ = st.st_size;
    return true;
  }

  bool Close(int* err) override {
    if (fd_ < 0) return true;
    int werr = 0;
    const bool flushed = Flush(&werr);
    int r = ::close(fd_);
    const int cerr = errno;
    fd_ = -1;
    if (!flushed) {
      if (err) *err = werr;
      return false;
    }
    if (r != 0 && cerr != EINTR) {
      if (err) *err = cerr;
      return false;
    }
    if (err) *err = 0;
    return true;
  }

 public:
  bool Flush(int* err) override {
    if (!Pending(err)) return false;
    if (used_ == 0) {
      if (err) *err = 0;
      return true;
    }
    const int64_t n = used_;
    used_ = 0;
    if (!Write(at_, gather_.get(), n, err)) {
      failed_ = err && *err ? *err : EIO;
      return false;
    }
    return true;
  }

 private:
  static constexpr int64_t kGather = int64_t{1} << 20;

  // False (with the errno) once a gathered write has failed: nothing more is
  // written after a hole.
  bool Pending(int* err) {
    if (failed_ == 0) return true;
    if (err) *err = failed_;
    return false;
  }

  bool Write(int64_t offset, const char* p, int64_t len, int* err) {
    while (len > 0) {
      ssize_t n = ::pwrite(fd_, p, static_cast<size_t>(len), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (err) *err = n == 0 ? ENOSPC : errno;
        return false;
      }
      p += n;
      offset += n;
      len -= n;
      if (size_ >= 0 && offset > size_) size_ = offset;
    }
    StartWriteBack(offset);
    if (err) *err = 0;
    return true;
  }

  // A large file's dirty pages are sent to the disk while the copy goes on,
  // a few megabytes at a time, instead of all at once by the flush at its
  // end: the disk writes while the source is read. Nothing waits here;
  // errors show in the flush that ends the file.
  void StartWriteBack(int64_t end) {
    constexpr int64_t kStep = int64_t{8} << 20;
    if (end < started_) started_ = 0;  // a write behind the mark: a rewrite
    if (end - started_ < kStep) return;
    ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = end;
  }

  int fd_;
  std::unique_ptr<char[]> gather_;  // writes not yet made, from at_
  int64_t at_ = 0;
  int64_t used_ = 0;
  int failed_ = 0;       // errno of a gathered write that failed
  int64_t started_ = 0;  // write-back started up to here
  int64_t size_;         // the file's length (-1: not looked at yet)
};

class PosixFileLayer final : public FileLayer {
 public:
  explicit PosixFileLayer(bool readAhead, std::string beneath = {}) : readAhead_(readAhead) {
    if (!beneath.empty()) held_ = std::make_unique<HeldFolder>(std::move(beneath));
  }

  std::unique_ptr<FileLayer> Beneath(const std::string& folder) override {
    return std::make_unique<PosixFileLayer>(readAhead_, folder);
  }

  std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) override {
    int fd = -1;
    bool direct = false;
    int e = 0;
    // A file below the held folder (a map, the checksum list, a copy read
    // back) is opened from its folder's descriptor like a destination.
    std::string name = path;
    HeldFd dir;
    if (held_ && held_->Holds(path)) {
      dir = held_->OpenParent(path, &name, false, &e);
      if (!dir) {
        if (err) *err = e;
        return nullptr;
      }
    }
    const int at = dir ? dir.Get() : AT_FDCWD;
    struct stat st {};
    if (bypassCache) {
      fd = OpenSourceFd(name, O_DIRECT, nullptr, &e, at, &st);
      if (fd >= 0) {
        direct = true;
      } else if (e != EINVAL) {
        if (err) *err = e;
        return nullptr;
      }
    }
    if (fd < 0) {
      fd = OpenSourceFd(name, 0, nullptr, &e, at, &st);
      if (fd < 0) {
        if (err) *err = e;
        return nullptr;
      }
    }
    // A file read in one or two reads gains nothing from a read-ahead hint.
    constexpr off_t kHintAbove = off_t{1} << 20;
    if (direct && st.st_size > kHintAbove) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (err) *err = 0;
    // The device the descriptor is on tells the volume: no look at the path again.
    std::size_t align = direct ? static_cast<std::size_t>(volumes_.SectorSizeOf(st.st_dev, path)) : 1;
    std::unique_ptr<SourceFile> source =
        std::make_unique<PosixSource>(path, fd, direct, align, st, volumes_.UserSpace(st.st_dev, fd));
    // Reads around the cache get no read-ahead from the system: large reads of our own.
    if (direct && readAhead_) source = WithReadAhead(std::move(source));
    return source;
  }

  std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) override {
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
    switch (how) {
      case DestOpen::CreateTruncate:
        flags |= O_CREAT | O_TRUNC;
        break;
      case DestOpen::OpenExisting:
        break;
      case DestOpen::OpenOrCreate:
        flags |= O_CREAT;
        break;
      case DestOpen::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    }
    // Owner only until complete: a copy never shows more than its source allows.
    // Never through a link: a link an earlier run copied there (or anyone put
    // there) would have the copy written into a file outside the destination.
    flags |= O_NOFOLLOW;
    std::string name = path;
    HeldFd dir;
    if (held_ && held_->Holds(path)) {
      int e = 0;
      dir = held_->OpenParent(path, &name, false, &e);
      if (!dir) {
        if (err) *err = e;
        return nullptr;
      }
    }
    const int at = dir ? dir.Get() : AT_FDCWD;
    int fd = ::openat(at, name.c_str(), flags, 0600);
    if (fd < 0 && errno == ELOOP && how == DestOpen::CreateTruncate) {
      // Overwriting replaces the link itself with the copy.
      struct stat st;
      if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
          ::unlinkat(at, name.c_str(), 0) == 0)
        fd = ::openat(at, name.c_str(), flags, 0600);
      else
        errno = ELOOP;
    }
    if (fd < 0) {
      if (err) *err = errno;
      return nullptr;
    }
    if (err) *err = 0;
    const bool emptied = how == DestOpen::CreateTruncate || how == DestOpen::CreateNew;
    return std::make_unique<PosixDest>(fd, emptied ? 0 : -1);
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  bool IsRegularFile(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  int64_t FileSize(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : st.st_size;
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    // b first: it is mostly a destination not made yet, and then one look tells.
    if (::stat(b.c_str(), &sb) != 0 || ::stat(a.c_str(), &sa) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  bool Remove(const std::string& path) override {
    HeldFd dir;
    std::string name = path;
    if (!Parent(path, &dir, &name)) return false;
    return ::unlinkat(dir ? dir.Get() : AT_FDCWD, name.c_str(), 0) == 0;
  }

  bool Rename(const std::string& from, const std::string& to) override {
    HeldFd fromDir, toDir;
    std::string fromName = from, toName = to;
    if (!Parent(from, &fromDir, &fromName) || !Parent(to, &toDir, &toName)) return false;
    if (::renameat(fromDir ? fromDir.Get() : AT_FDCWD, fromName.c_str(), toDir ? toDir.Get() : AT_FDCWD,
                   toName.c_str()) != 0)
      return false;
    // The new name on the disk at once: a map or list written beside its
    // temporary and renamed over the old one would otherwise stay the old one
    // after a power cut (and the temporary would be left beside it). Best
    // effort: the rename itself is done.
    SyncFolderOf(to, toDir);
    return true;
  }

  bool MakeDirs(const std::string& path, int* err) override {
    bool made = false;
    return MakeDirsFresh(path, &made, err);
  }

  bool MakeDirsFresh(const std::string& path, bool* made, int* err) override {
    *made = false;
    if (err) *err = 0;
    if (path.empty()) {
      if (err) *err = ENOENT;
      return false;
    }
    if (held_ && held_->Holds(path)) {
      // Made one folder at a time from the held folder, none of them a link.
      int e = 0;
      std::string p = path;
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      if (!held_->OpenFolder(p, true, &e, made)) {
        if (err) *err = e;
        return false;
      }
      return true;
    }
    std::string cur;
    std::size_t i = 0;
    while (i <= path.size()) {
      std::size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      cur = path.substr(0, j);
      if (j > i) {  // a component (not the empty one after a trailing or doubled '/')
        const bool madeHere = ::mkdir(cur.c_str(), 0777) == 0;
        if (!madeHere && errno != EEXIST) {
          if (err) *err = errno;
          return false;
        }
        *made = madeHere;  // the last component's tells
      }
      i = j + 1;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (err) *err = ENOTDIR;
      return false;
    }
    return true;
  }

  int SectorSize(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return SectorSizeOf(path);
    return volumes_.SectorSizeOf(st.st_dev, path);
  }

  int SectorSizeOn(uint64_t device, const std::string& path) override {
    if (device == 0) return SectorSize(path);
    return volumes_.SectorSizeOf(static_cast<dev_t>(device), path);
  }


  bool ModificationTime(const std::string& path, std::time_t* t) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (t) *t = st.st_mtime;
    return true;
  }

  bool ChangeTime(const std::string& path, std::time_t* t) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (t) *t = st.st_ctime;
    return true;
  }

  bool Inspect(const std::string& path, EntryInfo* info, int* err) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (err) *err = 0;
    info->kind = S_ISREG(st.st_mode)   ? EntryInfo::Kind::File
                 : S_ISDIR(st.st_mode) ? EntryInfo::Kind::Folder
                 : S_ISLNK(st.st_mode) ? EntryInfo::Kind::Link
                                       : EntryInfo::Kind::Other;
    info->owner = st.st_uid;
    info->mode = st.st_mode & 07777;
    info->links = st.st_nlink;
    info->size = st.st_size;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    return true;
  }

  uint32_t RunningUser() override { return ::geteuid(); }

  bool ListNames(const std::string& folder, std::vector<std::string>* names) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return false;
    }
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return true;
  }


  bool Identify(const std::string& path, FileIdentity* id) override {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
      id->device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
      id->inode = static_cast<uint64_t>(sx.stx_ino);
      id->changeNs = static_cast<int64_t>(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
      id->size = static_cast<int64_t>(sx.stx_size);
      id->birthNs = (sx.stx_mask & STATX_BTIME)
                        ? static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec
                        : 0;
      return true;
    }
    if (errno != ENOSYS) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    id->changeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id->size = static_cast<int64_t>(st.st_size);
    return true;
  }

  std::string MountPointOf(const std::string& path) override { return volumes_.MountPointOf(path); }

  void SyncFileSystems(const std::vector<std::string>& paths, std::vector<int>* errors) override {
    errors->assign(paths.size(), 0);
    std::vector<std::pair<dev_t, int>> done;  // file systems flushed, and the result
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // The file, or the folder it was in when it is gone (renamed or removed since).
      std::string at = paths[i];
      struct stat st;
      if (::stat(at.c_str(), &st) != 0) {
        auto slash = at.rfind('/');
        at = slash == std::string::npos ? "." : (slash == 0 ? "/" : at.substr(0, slash));
        if (::stat(at.c_str(), &st) != 0) continue;
      }
      auto it = std::find_if(done.begin(), done.end(), [&](const auto& d) { return d.first == st.st_dev; });
      if (it == done.end()) {
        int result = 0;
        int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || ::syncfs(fd) != 0) result = errno;
        if (fd >= 0) ::close(fd);
        done.emplace_back(st.st_dev, result);
        it = done.end() - 1;
      }
      (*errors)[i] = it->second;
    }
  }

  bool EntryExists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  int Examine(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
  }

  bool ReadLink(const std::string& path, std::string* target, int* err) override {
    std::vector<char> buf(256);
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
      if (n < 0) {
        if (err) *err = errno;
        return false;
      }
      if (static_cast<std::size_t>(n) < buf.size()) {
        target->assign(buf.data(), static_cast<std::size_t>(n));
        if (err) *err = 0;
        return true;
      }
      buf.resize(buf.size() * 2);  // possibly cut: ask again with room to spare
    }
  }

  bool MakeLink(const std::string& target, const std::string& path, int* err) override {
    HeldFd dir;
    std::string name = path;
    if (!Parent(path, &dir, &name, err)) return false;
    if (::symlinkat(target.c_str(), dir ? dir.Get() : AT_FDCWD, name.c_str()) != 0) {
      if (err) *err = errno;
      return false;
    }
    if (err) *err = 0;
    return true;
  }

 private:
  // The folder holding path's last entry when path is below the held folder
  // (*dir, *name); otherwise path stays as it is. False (errno, *err) when the
  // folder cannot be reached without following a link.
  bool Parent(const std::string& path, HeldFd* dir, std::string* name, int* err = nullptr) {
    if (!held_ || !held_->Holds(path)) return true;
    int e = 0;
    *dir = held_->OpenParent(path, name, false, &e);
    if (*dir) return true;
    if (err) *err = e;
    errno = e > 0 ? e : ELOOP;
    return false;
  }

  // Flushes the folder that holds path (dir: its held descriptor, when one
  // is held), so a rename in it survives a power cut.
  static void SyncFolderOf(const std::string& path, const HeldFd& dir) {
    int fd = -1;
    if (dir) {
      fd = ::openat(dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      const std::size_t slash = path.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  // Probing the sector size reads the mount table and sysfs: worth it once
  // per device and run, not once per small file of a folder tree.
  VolumeFacts volumes_;
  bool readAhead_;
  std::unique_ptr<HeldFolder> held_;  // the run's destination folder, when it holds one
};

}  // namespace

std::unique_ptr<FileLayer> MakePosixFileLayer(bool readAhead) { return std::make_unique<PosixFileLayer>(readAhead); }

}  // namespace gleaner
