// gleaner-faultfs: a read-only mirror of a folder whose reads fail, stall or
// drop on command, so end-to-end tests meet real EIO errors and vanishing
// links through the kernel. Every read is served directly (no page cache), and
// the bytes served per file are counted; the counts can be read from the
// virtual file "/.faultfs-stats" (not listed in its folder) and are written to
// --stats-out at unmount. --trace FILE writes one line per request, stamped
// with the monotonic clock (the benchmarks compare what a reader asks with
// what it had to ask, and when it got it). SIGUSR1
// takes the medium away (every read of every file fails at once, as a drive
// that dropped off its bus; with offline=all every request, as a share whose
// server went away), SIGUSR2 brings it back.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_config.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<bool> gOffline{false};  // set and cleared by SIGUSR1 / SIGUSR2
constexpr const char* kStatsName = "/.faultfs-stats";

// Bytes served more than once are counted by keeping the union of the ranges
// served so far (a sequential reader keeps it to one interval).
class RangeSet {
 public:
  // Adds [a, b) and returns how many of its bytes were already in the set.
  int64_t Add(int64_t a, int64_t b) {
    int64_t overlap = 0;
    auto it = ranges_.upper_bound(a);
    if (it != ranges_.begin()) --it;
    while (it != ranges_.end() && it->first <= b) {
      int64_t s = it->first, e = it->second;
      if (e < a) { ++it; continue; }
      overlap += std::max<int64_t>(0, std::min(e, b) - std::max(s, a));
      a = std::min(a, s);
      b = std::max(b, e);
      it = ranges_.erase(it);
    }
    ranges_[a] = b;
    return overlap;
  }

 private:
  std::map<int64_t, int64_t> ranges_;  // start -> end, disjoint, not touching
};

struct FileStats {
  int64_t served = 0;
  int64_t reads = 0;
  int64_t eio = 0;
  int64_t dup = 0;
  int64_t drops = 0;
  int64_t attrs = 0;  // size and attribute requests
  RangeSet ranges;
  // Link state of a drop rule.
  int64_t sinceUp = 0;
  bool down = false;
  bool dropUsed = false;  // a non-repeating drop happened already
  Clock::time_point upAt{};
  int64_t opensToRefuse = 0;
};

// The failing ranges of each file, sorted by offset: a medium with ten
// thousand bad sectors would otherwise cost every read a scan of all of them
// (about 60 us per read), which a benchmark would take for the reader's cost.
class EioIndex {
 public:
  void Build(const std::vector<faultfs::EioRange>& ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) byFile_[ranges[i].file].order.push_back(i);
    for (auto& [file, f] : byFile_) {
      std::sort(f.order.begin(), f.order.end(),
                [&](std::size_t a, std::size_t b) { return ranges[a].offset < ranges[b].offset; });
      int64_t maxEnd = INT64_MIN;
      for (std::size_t i : f.order) {
        maxEnd = std::max(maxEnd, ranges[i].offset + ranges[i].length);
        f.maxEnd.push_back(maxEnd);
      }
    }
  }
  // The first range in the configuration's order that [offset, offset + len)
  // touches and that still fails, or nullptr.
  faultfs::EioRange* Find(std::vector<faultfs::EioRange>& ranges, const std::string& file, int64_t offset,
                          int64_t len) const {
    auto it = byFile_.find(file);
    if (it == byFile_.end()) return nullptr;
    const PerFile& f = it->second;
    // Ranges starting before the end of the read, walked back while one could still reach into it.
    std::size_t hi = static_cast<std::size_t>(
        std::partition_point(f.order.begin(), f.order.end(),
                             [&](std::size_t i) { return ranges[i].offset < offset + len; }) -
        f.order.begin());
    std::size_t best = ranges.size();
    for (std::size_t k = hi; k-- > 0 && f.maxEnd[k] > offset;) {
      const faultfs::EioRange& r = ranges[f.order[k]];
      if (r.times != 0 && r.offset + r.length > offset) best = std::min(best, f.order[k]);
    }
    return best < ranges.size() ? &ranges[best] : nullptr;
  }

 private:
  struct PerFile {
    std::vector<std::size_t> order;  // indices into the ranges, by offset
    std::vector<int64_t> maxEnd;     // the largest end among order[0..k]
  };
  std::map<std::string, PerFile> byFile_;
};

struct Fs {
  std::string source;
  EioIndex eioIndex;
  std::vector<std::vector<bool>> zeroServed;  // per zeros rule: bytes already served as zero
  std::string statsOut;
  faultfs::Config cfg;
  std::mutex mutex;
  std::map<std::string, FileStats> stats;
  FILE* trace = nullptr;  // under the mutex

  // The last field: when it was served (microseconds of the monotonic clock).
  void Trace(const char* what, const std::string& name, int64_t offset, int64_t len, int64_t result) {
    if (!trace) return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    std::fprintf(trace, "%s %s %lld %lld %lld %lld\n", what, name.c_str(), static_cast<long long>(offset),
                 static_cast<long long>(len), static_cast<long long>(result), static_cast<long long>(us));
  }

  std::string Backing(const char* path) const { return source + path; }

  const faultfs::SizeLie* LieFor(const std::string& name) const {
    for (const auto& l : cfg.lies)
      if (l.file == name) return &l;
    return nullptr;
  }

  const faultfs::Drop* DropFor(const std::string& name) const {
    for (const auto& d : cfg.drops)
      if (d.file == name) return &d;
    return nullptr;
  }

  // True while the file's link is down; brings it back up when its time has
  // passed. Called with the lock held.
  bool LinkDown(const std::string& name, FileStats& st, bool isOpen) {
    if (!st.down) return false;
    const faultfs::Drop* d = DropFor(name);
    if (!d) return false;
    if (d->down_ms > 0) {
      if (Clock::now() >= st.upAt) {
        st.down = false;
        st.sinceUp = 0;
      }
    } else if (isOpen) {
      if (st.opensToRefuse > 0) {
        --st.opensToRefuse;
        return true;
      }
      st.down = false;
      st.sinceUp = 0;
    }
    return st.down;
  }

  std::string StatsText() {
    std::lock_guard<std::mutex> lock(mutex);
    std::ostringstream out;
    for (const auto& [name, st] : stats)
      out << name << " served=" << st.served << " reads=" << st.reads << " eio=" << st.eio
          << " dup=" << st.dup << " drops=" << st.drops << " attrs=" << st.attrs << "\n";
    return out.str();
  }
};

Fs* TheFs() { return static_cast<Fs*>(fuse_get_context()->private_data); }

std::string NameOf(const char* path) { return path[0] == '/' ? path + 1 : path; }

// With offline=all a medium taken away fails every request, after the stall
// a share client waits for its server (cut short when the caller is killed).
int ShareGone(Fs* fs) {
  if (!fs->cfg.offline_all || !gOffline.load()) return 0;
  for (auto until = Clock::now() + std::chrono::milliseconds(fs->cfg.offline_stall_ms); Clock::now() < until;) {
    if (fuse_interrupted()) return -EINTR;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), until - Clock::now()));
  }
  return -EIO;
}

int FsGetattr(const char* path, struct stat* st, struct fuse_file_info*) {
  Fs* fs = TheFs();
  if (std::strcmp(path, kStatsName) == 0) {
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(fs->StatsText().size());
    return 0;
  }
  if (int gone = ShareGone(fs)) return gone;
  if (lstat(fs->Backing(path).c_str(), st) != 0) return -errno;
  if (S_ISREG(st->st_mode)) {
    std::lock_guard<std::mutex> lock(fs->mutex);
    ++fs->stats[NameOf(path)].attrs;
    fs->Trace("attr", NameOf(path), 0, 0, st->st_size);
  }
  st->st_mode &= ~static_cast<mode_t>(0222);
  if (const faultfs::SizeLie* l = fs->LieFor(NameOf(path)); l && l->size >= 0) st->st_size = l->size;
  if (fs->cfg.offline_empty && gOffline.load() && S_ISREG(st->st_mode)) st->st_size = 0;
  return 0;
}

int FsReadlink(const char* path, char* buf, size_t size) {
  if (int gone = ShareGone(TheFs())) return gone;
  ssize_t n = readlink(TheFs()->Backing(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = 0;
  return 0;
}

int FsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  if (int gone = ShareGone(TheFs())) return gone;
  DIR* dir = opendir(TheFs()->Backing(path).c_str());
  if (!dir) return -errno;
  while (dirent* e = readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(e->d_type) << 12;
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  closedir(dir);
  return 0;
}

struct StatsHandle {
  std::string text;
};

int FsOpen(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  Fs* fs = TheFs();
  if (std::strcmp(path, kStatsName) == 0) {
    fi->fh = reinterpret_cast<uint64_t>(new StatsHandle{fs->StatsText()}) | 1u;
    fi->direct_io = 1;
    return 0;
  }
  if (int gone = ShareGone(fs)) return gone;
  {
    std::lock_guard<std::mutex> lock(fs->mutex);
    FileStats& st = fs->stats[NameOf(path)];
    if (fs->LinkDown(NameOf(path), st, true)) return -EIO;
  }
  // Like a file system without direct I/O (an iso9660 disc): O_DIRECT is refused.
  if (fs->cfg.cached && (fi->flags & O_DIRECT)) return -EINVAL;
  int fd = open(fs->Backing(path).c_str(), O_RDONLY);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd) << 1;
  // Every read reaches us whole (no cache, no read-ahead), unless the reads
  // are to go through the page cache: then the kernel's read-ahead and its
  // retries of failed pages reach us as they would reach a disk.
  fi->direct_io = fs->cfg.cached ? 0 : 1;
  fi->keep_cache = 0;
  return 0;
}

int FsRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  Fs* fs = TheFs();
  if (fi->fh & 1u) {
    const std::string& text = reinterpret_cast<StatsHandle*>(fi->fh & ~uint64_t{1})->text;
    if (offset >= static_cast<off_t>(text.size())) return 0;
    size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buf, text.data() + offset, n);
    return static_cast<int>(n);
  }
  if (int gone = ShareGone(fs)) return gone;
  const std::string name = NameOf(path);
  int64_t delay = fs->cfg.delay_ms;
  for (const auto& d : fs->cfg.delays)
    if (d.file == name) delay += d.ms;
  // A stalled medium whose requests a killed reader may abandon, as a
  // network file system's are: the wait ends when the kernel interrupts it.
  for (auto until = Clock::now() + std::chrono::milliseconds(delay); delay > 0 && Clock::now() < until;) {
    if (fuse_interrupted()) return -EINTR;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), until - Clock::now()));
  }
  if (fs->cfg.rate > 0)  // a slow medium: the read takes as long as its bytes need
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(size) * 1000000 / fs->cfg.rate));

  int64_t want = static_cast<int64_t>(size);
  int64_t failAfter = -1;  // a slow failing area: the read fails after this many ms
  {
    std::lock_guard<std::mutex> lock(fs->mutex);
    FileStats& st = fs->stats[name];
    ++st.reads;
    if (gOffline.load() || fs->LinkDown(name, st, false)) {
      ++st.eio;
      fs->Trace("read", name, offset, want, -EIO);
      return -EIO;
    }
    if (faultfs::EioRange* r = fs->eioIndex.Find(fs->cfg.eio, name, offset, want)) {
      if (r->times > 0) --r->times;
      ++st.eio;
      fs->Trace("read", name, offset, want, -EIO);
      if (r->delay_ms <= 0) return -EIO;
      failAfter = r->delay_ms;
    }
    // A drop lets through only what is left before the threshold.
    if (const faultfs::Drop* d = fs->DropFor(name); d && !st.dropUsed)
      want = std::min(want, std::max<int64_t>(0, d->after - st.sinceUp));
  }
  if (failAfter >= 0) {
    // Waited outside the lock: other reads go on meanwhile.
    for (auto until = Clock::now() + std::chrono::milliseconds(failAfter); Clock::now() < until;) {
      if (fuse_interrupted()) return -EINTR;
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), until - Clock::now()));
    }
    return -EIO;
  }
  ssize_t n = want > 0 ? pread(static_cast<int>(fi->fh >> 1), buf, static_cast<size_t>(want), offset) : 0;
  if (n < 0) return -errno;
  if (const faultfs::SizeLie* l = fs->LieFor(name); l && l->endless && n < want) {
    std::memset(buf + n, 'x', static_cast<size_t>(want - n));  // no end, ever
    n = want;
  }
  std::lock_guard<std::mutex> lock(fs->mutex);
  for (size_t z = 0; z < fs->cfg.zeros.size(); ++z) {
    const faultfs::ZeroRange& r = fs->cfg.zeros[z];
    if (r.file != name) continue;
    std::vector<bool>& served = fs->zeroServed[z];
    for (int64_t o = std::max<int64_t>(offset, r.offset); o < std::min<int64_t>(offset + n, r.offset + r.length); ++o) {
      if (served[static_cast<size_t>(o - r.offset)]) continue;
      served[static_cast<size_t>(o - r.offset)] = true;
      buf[o - offset] = 0;
    }
  }
  FileStats& st = fs->stats[name];
  fs->Trace("read", name, offset, static_cast<int64_t>(size), n);
  st.served += n;
  if (n > 0) st.dup += st.ranges.Add(offset, offset + n);
  if (const faultfs::Drop* d = fs->DropFor(name); d && !st.dropUsed) {
    st.sinceUp += n;
    if (st.sinceUp >= d->after) {
      st.down = true;
      ++st.drops;
      st.dropUsed = !d->repeat;
      st.upAt = Clock::now() + std::chrono::milliseconds(d->down_ms);
      st.opensToRefuse = d->down_opens;
      if (n == 0) {  // nothing was left before the threshold: this read fails
        ++st.eio;
        return -EIO;
      }
    }
  }
  return static_cast<int>(n);
}

int FsRelease(const char*, struct fuse_file_info* fi) {
  if (fi->fh & 1u)
    delete reinterpret_cast<StatsHandle*>(fi->fh & ~uint64_t{1});
  else
    close(static_cast<int>(fi->fh >> 1));
  return 0;
}

int FsStatfs(const char* path, struct statvfs* st) {
  if (int gone = ShareGone(TheFs())) return gone;
  return statvfs(TheFs()->Backing(path).c_str(), st) == 0 ? 0 : -errno;
}

int FsAccess(const char* path, int mask) {
  if (mask & W_OK) return -EROFS;
  if (std::strcmp(path, kStatsName) == 0) return 0;
  if (int gone = ShareGone(TheFs())) return gone;
  return access(TheFs()->Backing(path).c_str(), mask) == 0 ? 0 : -errno;
}

void* FsInit(struct fuse_conn_info*, struct fuse_config* cfg) {
  cfg->direct_io = static_cast<Fs*>(fuse_get_context()->private_data)->cfg.cached ? 0 : 1;
  cfg->kernel_cache = 0;
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  // The files keep the mirrored folder's inode numbers: otherwise the library
  // numbers a node anew whenever the kernel forgets it (under memory pressure),
  // and a copy that checks it reads the file it listed fails at random.
  cfg->use_ino = 1;
  return fuse_get_context()->private_data;
}

int Usage() {
  std::cerr << "usage: gleaner-faultfs [--config FILE] [--stats-out FILE] [--trace FILE] SOURCE_DIR MOUNTPOINT "
               "[fuse options, e.g. -f]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Fs fs;
  std::string configPath, tracePath;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--config" || a == "--stats-out" || a == "--trace") && i + 1 < argc) {
      (a == "--config" ? configPath : a == "--trace" ? tracePath : fs.statsOut) = argv[++i];
    } else if (a == "--help" || a == "-h") {
      return Usage();
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() < 2) return Usage();
  char real[PATH_MAX];
  if (!realpath(rest[0].c_str(), real)) {
    std::cerr << "gleaner-faultfs: " << rest[0] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  fs.source = real;
  if (!fs.statsOut.empty() && fs.statsOut[0] != '/') {
    // fuse may change the working folder; keep the path it was given for.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) fs.statsOut = std::string(cwd) + "/" + fs.statsOut;
  }
  if (!configPath.empty()) {
    std::ifstream in(configPath);
    if (!in) {
      std::cerr << "gleaner-faultfs: cannot read " << configPath << "\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!faultfs::ParseConfig(text.str(), &fs.cfg, &error)) {
      std::cerr << "gleaner-faultfs: " << configPath << ": " << error << "\n";
      return 1;
    }
  }

  if (!tracePath.empty()) {
    fs.trace = std::fopen(tracePath.c_str(), "w");  // opened before fuse may change the working folder
    if (!fs.trace) {
      std::cerr << "gleaner-faultfs: cannot write " << tracePath << "\n";
      return 1;
    }
  }
  fs.eioIndex.Build(fs.cfg.eio);
  struct sigaction sa {};
  sa.sa_handler = [](int sig) { gOffline.store(sig == SIGUSR1); };
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGUSR2, &sa, nullptr);
  for (const auto& z : fs.cfg.zeros) fs.zeroServed.emplace_back(static_cast<size_t>(z.length), false);

  std::vector<std::string> fuseArgs = {argv[0], rest[1], "-o",
                                       "ro,fsname=gleaner-faultfs,subtype=faultfs,max_threads=16"};
  fuseArgs.insert(fuseArgs.end(), rest.begin() + 2, rest.end());
  std::vector<char*> cargs;
  for (auto& s : fuseArgs) cargs.push_back(s.data());

  struct fuse_operations ops {};
  ops.getattr = FsGetattr;
  ops.readlink = FsReadlink;
  ops.readdir = FsReaddir;
  ops.open = FsOpen;
  ops.read = FsRead;
  ops.release = FsRelease;
  ops.statfs = FsStatfs;
  ops.access = FsAccess;
  ops.init = FsInit;
  int rc = fuse_main(static_cast<int>(cargs.size()), cargs.data(), &ops, &fs);
  if (!fs.statsOut.empty()) {
    std::ofstream out(fs.statsOut);
    out << fs.StatsText();
  }
  if (fs.trace) std::fclose(fs.trace);
  return rc;
}
