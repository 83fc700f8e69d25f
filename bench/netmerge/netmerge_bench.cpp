// Network copy and merge throughput against cp and cmp, measured in the same run.
//
//   netmerge_bench [work folder] [network MiB (1024)] [merge MiB per copy (256)] [zero-page rounds (5)]
//
// Prints MB/s of each and the ratios; the network copy is measured with and
// without the cache bypass, and once with link drops to show the bytes re-read
// per drop by the overlap check.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_layer.h"
#include "engine/merge_copy.h"
#include "engine/network_copy.h"

using namespace gleaner;

namespace {

using NullView = NullRunEvents;

// Drops the link once every `every` bytes: the read in flight fails, as a
// share's does when the connection breaks.
class DroppingLayer : public FileLayer {
 public:
  DroppingLayer(FileLayer& inner, int64_t every) : inner_(inner), every_(every), nextDrop_(every) {}
  int drops = 0;

  class Src : public SourceFile {
   public:
    Src(DroppingLayer& l, std::unique_ptr<SourceFile> s) : l_(l), s_(std::move(s)) {}
    int64_t ReadAt(int64_t off, void* buf, int64_t len, int* err) override {
      if (off + len > l_.nextDrop_ && off < l_.nextDrop_ + len) {
        l_.nextDrop_ += l_.every_;
        ++l_.drops;
        *err = ECONNRESET;
        return 0;
      }
      return s_->ReadAt(off, buf, len, err);
    }
    int64_t Size(int* err) override { return s_->Size(err); }
    std::size_t ReadAlignment() const override { return s_->ReadAlignment(); }

   private:
    DroppingLayer& l_;
    std::unique_ptr<SourceFile> s_;
  };

  std::unique_ptr<SourceFile> OpenSource(const std::string& p, bool bypass, int* err) override {
    auto s = inner_.OpenSource(p, bypass, err);
    return s ? std::make_unique<Src>(*this, std::move(s)) : nullptr;
  }
  std::unique_ptr<DestFile> OpenDest(const std::string& p, DestOpen how, int* err) override {
    return inner_.OpenDest(p, how, err);
  }
  bool Exists(const std::string& p) override { return inner_.Exists(p); }
  bool IsRegularFile(const std::string& p) override { return inner_.IsRegularFile(p); }
  int64_t FileSize(const std::string& p) override { return inner_.FileSize(p); }
  bool SameFile(const std::string& a, const std::string& b) override { return inner_.SameFile(a, b); }
  bool Remove(const std::string& p) override { return inner_.Remove(p); }
  bool Rename(const std::string& a, const std::string& b) override { return inner_.Rename(a, b); }
  bool MakeDirs(const std::string& p, int* err) override { return inner_.MakeDirs(p, err); }
  int SectorSize(const std::string& p) override { return inner_.SectorSize(p); }
  bool ModificationTime(const std::string& p, std::time_t* t) override { return inner_.ModificationTime(p, t); }
  bool Inspect(const std::string& p, EntryInfo* info, int* err = nullptr) override {
    return inner_.Inspect(p, info, err);
  }
  uint32_t RunningUser() override { return inner_.RunningUser(); }
  std::string MountPointOf(const std::string& p) override { return inner_.MountPointOf(p); }

 private:
  FileLayer& inner_;
  int64_t every_;
  int64_t nextDrop_;
  friend class Src;
};

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a command without a shell; returns its exit status.
int Run(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a file of `bytes` pseudo-random bytes; every `holeEvery` bytes a
// stretch of `holeLength` bytes (shifted by `seed` pages) is zeroed, as an
// unreadable sector leaves it.
void MakeFile(const std::string& path, int64_t bytes, unsigned seed, int64_t holeEvery, int64_t holeLength = 4096) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<unsigned char> block(1 << 20);
  uint64_t x = 0x9E3779B97F4A7C15ull;  // same data in every copy, different holes
  for (int64_t done = 0; done < bytes;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(block.size()), bytes - done);
    for (int64_t i = 0; i < n; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(block.data() + i, &x, static_cast<std::size_t>(std::min<int64_t>(8, n - i)));
    }
    if (holeEvery > 0) {
      for (int64_t h = (holeEvery - done % holeEvery) % holeEvery + seed * 4096; h + holeLength <= n; h += holeEvery)
        std::memset(block.data() + h, 0, static_cast<std::size_t>(holeLength));
    }
    std::fwrite(block.data(), 1, static_cast<std::size_t>(n), f);
    done += n;
  }
  std::fclose(f);
}

// Drops a file's pages from the page cache (no root needed for clean pages),
// so the next reader reads it from the disk.
void Evict(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double MBps(int64_t bytes, double s) { return s > 0 ? bytes / 1e6 / s : 0; }

bool SameContent(const std::string& a, const std::string& b) { return Run({"cmp", "-s", a, b}) == 0; }

// CPU time of this process so far (all its threads), in seconds.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double NetworkCopyOnce(FileLayer& fs, const std::string& src, const std::string& dst, bool bypass,
                       int64_t* reread = nullptr, int* attempts = nullptr, double* cpu = nullptr) {
  fs.Remove(dst);
  RunState st;
  NullView view;
  FileRecord rec;
  rec.SourcePath = src;
  rec.Size = fs.FileSize(src);
  st.BytesTotal = rec.Size;
  // The pause before zero pages are read again is really waited, so its cost counts.
  auto sleepMs = [](int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  };
  RunBooks books(st, view, RunMode::Network);
  const FileCopyContext c{.files = fs,
                          .sideFiles = fs,
                          .books = books,
                          .record = rec,
                          .cancelled = [] { return false; },
                          .wait = sleepMs,
                          .publish = [&view](RunEvent e) { view.Publish(std::move(e)); }};
  NetworkCopy nc(c, {.bypassCache = bypass}, 0);
  int n = 0;
  const double cpu0 = CpuSeconds();
  double s = Seconds([&] {
    while (nc.Attempt(src, dst) == AttemptResult::FailedAttempt) ++n;
    ++n;
  });
  if (cpu) *cpu = CpuSeconds() - cpu0;
  if (reread) *reread = nc.BytesReread() + nc.ZeroBytesReread();
  if (attempts) *attempts = n;
  if (rec.Status != FileStatus::Complete) std::printf("  !! network copy did not complete\n");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const int64_t netBytes = (argc > 2 ? std::atoll(argv[2]) : 1024) << 20;
  const int64_t mergeBytes = (argc > 3 ? std::atoll(argv[3]) : 256) << 20;
  const int zeroRounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);
  auto fs = MakePosixFileLayer();

  // ---- network copy vs cp ----
  const std::string src = dir + "/nm_source.bin", cpDst = dir + "/nm_cp.bin", ourDst = dir + "/nm_net.bin";
  std::printf("network copy of %lld MiB (source in the page cache after it was written)\n",
              static_cast<long long>(netBytes >> 20));
  MakeFile(src, netBytes, 0, 0);
  // Best of two runs each, alternating, so neither side is favoured by the order.
  double cp = 1e9, cached = 1e9, bypass = 1e9;
  for (int round = 0; round < 2; ++round) {
    std::remove(cpDst.c_str());
    cp = std::min(cp, Seconds([&] { Run({"cp", "--reflink=never", src, cpDst}); }));
    cached = std::min(cached, NetworkCopyOnce(*fs, src, ourDst, false));
    bypass = std::min(bypass, NetworkCopyOnce(*fs, src, ourDst, true));
  }
  // From the disk: the source evicted from the page cache before each run.
  double cpCold = 1e9, bypassCold = 1e9;
  for (int round = 0; round < 2; ++round) {
    std::remove(cpDst.c_str());
    Evict(src);
    cpCold = std::min(cpCold, Seconds([&] { Run({"cp", "--reflink=never", src, cpDst}); }));
    Evict(src);
    bypassCold = std::min(bypassCold, NetworkCopyOnce(*fs, src, ourDst, true));
  }
  const bool same = SameContent(src, ourDst);
  std::printf("  cp                          %8.1f MB/s\n", MBps(netBytes, cp));
  std::printf("  network copy, cached reads  %8.1f MB/s  ratio to cp %.2f\n", MBps(netBytes, cached), cp / cached);
  std::printf("  network copy, cache bypass  %8.1f MB/s  ratio to cp %.2f\n", MBps(netBytes, bypass), cp / bypass);
  std::printf("  from the disk: cp           %8.1f MB/s\n", MBps(netBytes, cpCold));
  std::printf("  from the disk: cache bypass %8.1f MB/s  ratio to cp %.2f  (identical: %s)\n",
              MBps(netBytes, bypassCold), cpCold / bypassCold, same ? "yes" : "NO");

  // Link drops every 64 MiB: what the overlap check reads again per drop.
  DroppingLayer dropping(*fs, 64 << 20);
  int64_t reread = 0;
  int attempts = 0;
  const double dropped = NetworkCopyOnce(dropping, src, ourDst, true, &reread, &attempts);
  std::printf("  with %d link drops          %8.1f MB/s  re-read per drop %.0f KiB (%lld bytes in all)  identical: %s\n",
              dropping.drops, MBps(netBytes, dropped), dropping.drops ? reread / 1024.0 / dropping.drops : 0.0,
              static_cast<long long>(reread), SameContent(src, ourDst) ? "yes" : "NO");

  // Half of the file whole zero pages (256 KiB of data, 256 KiB of zeros):
  // every zero page is read again, after a pause, before the file is
  // complete. Rounds alternate; the median of the per-round ratios is the
  // figure (a shared machine's load drifts between rounds).
  const std::string half = dir + "/nm_half_zero.bin";
  MakeFile(half, netBytes, 0, 512 << 10, 256 << 10);
  std::vector<double> fulls, halves, ratios, fullCpu, halfCpu;
  int64_t zeroReread = 0;
  for (int round = 0; round < zeroRounds; ++round) {
    double cpu = 0;
    fulls.push_back(NetworkCopyOnce(*fs, src, ourDst, true, nullptr, nullptr, &cpu));
    fullCpu.push_back(cpu);
    halves.push_back(NetworkCopyOnce(*fs, half, ourDst, true, &zeroReread, nullptr, &cpu));
    halfCpu.push_back(cpu);
    ratios.push_back(halves.back() / fulls.back());
  }
  std::printf("  half zero pages             %8.1f MB/s  zero bytes read again %lld  cost %.2fx of a file without zero pages"
              "  (median of %d rounds; %.3f s against %.3f s; identical: %s)\n",
              MBps(netBytes, Median(halves)), static_cast<long long>(zeroReread), Median(ratios), zeroRounds,
              Median(halves), Median(fulls), SameContent(half, ourDst) ? "yes" : "NO");
  std::printf("                              CPU time %.3f s against %.3f s (medians)\n", Median(halfCpu), Median(fullCpu));
  std::remove(half.c_str());
  std::remove(src.c_str());
  std::remove(cpDst.c_str());
  std::remove(ourDst.c_str());

  // ---- merge of three copies vs one cmp pass ----
  std::printf("merge of three %lld MiB copies\n", static_cast<long long>(mergeBytes >> 20));
  std::vector<std::string> copies;
  for (unsigned i = 0; i < 3; ++i) {
    copies.push_back(dir + "/nm_copy" + std::to_string(i + 1) + ".bin");
    MakeFile(copies.back(), mergeBytes, i, 1 << 20);
  }
  const std::string twin = dir + "/nm_copy1_twin.bin", out = dir + "/nm_merged.bin";
  MakeFile(twin, mergeBytes, 0, 1 << 20);
  double cmp = 1e9, merge = 1e9;
  for (int round = 0; round < 2; ++round) {
    // cmp stops at the first difference, so it is given an identical twin to read both whole.
    cmp = std::min(cmp, Seconds([&] { Run({"cmp", copies[0], twin}); }));
    std::remove(out.c_str());
    RunState st;
    NullView view;
    std::vector<std::unique_ptr<FileRecord>> recs;
    for (auto& c : copies) {
      recs.push_back(std::make_unique<FileRecord>());
      recs.back()->SourcePath = c;
      recs.back()->Size = mergeBytes;
      st.BytesTotal += mergeBytes;
    }
    merge = std::min(merge, Seconds([&] {
      for (std::size_t i = 0; i < recs.size(); ++i) {
        RunBooks books(st, view, RunMode::Merge);
        const FileCopyContext c{.files = *fs,
                                .sideFiles = *fs,
                                .books = books,
                                .record = *recs[i],
                                .cancelled = [] { return false; },
                                .publish = [&view](RunEvent e) { view.Publish(std::move(e)); }};
        MergeCopy m(c, static_cast<int>(i));
        if (m.Run(copies[i], out) != MergeResult::Done) std::printf("  !! merge failed: %s\n", m.ErrorText().c_str());
      }
    }));
  }
  const std::string clean = dir + "/nm_clean.bin";
  MakeFile(clean, mergeBytes, 0, 0);
  const bool mergedRight = SameContent(out, clean);
  std::remove(clean.c_str());
  std::printf("  cmp of two copies           %8.1f MB/s of each file (%.3f s)\n", MBps(mergeBytes, cmp), cmp);
  std::printf("  merge of three copies       %8.1f MB/s of each copy (%.3f s)  ratio to cmp %.2f  (holes all filled: %s)\n",
              MBps(3 * mergeBytes, merge), merge, cmp / merge, mergedRight ? "yes" : "NO");
  for (auto& c : copies) std::remove(c.c_str());
  std::remove(twin.c_str());
  std::remove(out.c_str());
  return 0;
}
