// Copy throughput of the damaged-media copy on a clean file, against dd with
// the same block size and direct reads, and against cp, measured in the same
// run. Usage: gleaner_copy_bench [--runs N] [--size MiB] [--dir FOLDER] [FILE]
// Without FILE a file of --size MiB (default 1024) is made in FOLDER (default
// the working folder) and removed afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/run_control.h"
#include "engine/worker.h"

using namespace gleaner;

namespace {

using NullView = NullRunEvents;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Set by Uncache and read by the final report. It keeps the outcome of the latest attempt and
// stays false when the process is not root.
bool dropped = false;

// Evicts the file from the page cache: the whole cache when we may, else the
// file's own clean pages.
void Uncache(const std::string& path) {
  ::sync();
  if (::geteuid() == 0) {
    if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
      std::fputs("3\n", f);
      // stdio buffers the text, so the kernel may see the write only when the stream closes; the
      // result of fclose therefore tells whether the request was accepted.
      dropped = std::fclose(f) == 0;
    }
  }
  // Runs for root as well. The advice discards only clean pages, which is why the sync has to come
  // first.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Fills the file with pseudo-random words, the same on every run, and returns false if it can't be
// opened or fully written. The fsync at the end leaves the pages clean, so Uncache can evict them.
bool MakeFile(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
  // The state must start nonzero: shifts and xors of zero give zero again, and the file would be
  // all zeros.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t done = 0; done < size;) {
    for (auto& v : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    // Trims the last write to what is left. With whole MiB sizes, as main passes, every write is
    // the full 131072 * 8 = 1048576 bytes.
    int64_t n = std::min<int64_t>(size - done, static_cast<int64_t>(chunk.size() * 8));
    if (::write(fd, chunk.data(), static_cast<size_t>(n)) != n) {
      ::close(fd);
      return false;
    }
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  return true;
}

// The time includes starting the shell and the command. A nonzero status is only reported; the
// time is returned either way.
double TimeCommand(const std::string& cmd) {
  double t0 = Now();
  int rc = std::system(cmd.c_str());
  double t = Now() - t0;
  if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, cmd.c_str());
  return t;
}

// Makes one shell word of a path. A quote inside closes the string, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool readAhead = true;
bool lowPriority = true;

// Copies one file through the engine and returns the seconds taken. The context holds plain
// pointers to these locals, so they must outlive the controller or worker; the setup before t0 is
// not timed.
double TimeEngine(const std::string& src, const std::string& outDir, int64_t size) {
  JobList jobs;
  auto rec = std::make_unique<FileRecord>();
  rec->SourcePath = src;
  rec->Size = size;
  jobs.Append(std::move(rec));
  RunState state;
  NullView view;
  auto files = MakePosixFileLayer(readAhead);
  EngineContext ctx;
  ctx.jobs = &jobs;
  ctx.state = &state;
  ctx.events = &view;
  ctx.files = files.get();
  JobSettings settings;  // defaults: 10 sectors per block, one attempt, copy as is, skip blocks
  settings.copy_directory = outDir;
  settings.keep_copy = false;
  double t0 = Now();
  // The controller is destroyed at the end of its branch, before the clock is read, so its
  // shutdown counts in the time.
  if (lowPriority) {
    // As the program runs it: a worker thread at the lowest priority.
    RunController controller(ctx);
    controller.Start(RunMode::Copy, settings);
    controller.WaitIdle();
  } else {
    // Without a controller this branch supplies the waiter, the handshake and the running flag
    // itself, and Execute does the copy on the calling thread.
    auto waiter = MakeRealWaiter();
    ctx.waiter = waiter.get();
    ConflictHandshake handshake(state, files.get());
    state.JobRunning = true;
    RunWorker worker(ctx, handshake, RunMode::Copy, settings);
    worker.Execute();
  }
  double t = Now() - t0;
  if (jobs.At(0).Status.load() != FileStatus::Complete) std::fprintf(stderr, "engine copy did not complete\n");
  return t;
}

// A high-water mark that never falls, in KiB on Linux. It covers this process only, so dd and cp,
// which run as children, don't add to it.
long PeakRssKiB() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 2;
  int64_t sizeMiB = 1024;
  std::string dir = ".";
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, and max turns that into one run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--size" && i + 1 < argc) {
      sizeMiB = std::max<int64_t>(1, std::atoll(argv[++i]));
    } else if (a == "--no-read-ahead") {
      readAhead = false;
    } else if (a == "--normal-priority") {
      lowPriority = false;
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      file = a;
    }
  }
  bool made = false;
  if (file.empty()) {
    file = dir + "/gleaner-bench-source.bin";
    std::printf("making %lld MiB test file %s ...\n", static_cast<long long>(sizeMiB), file.c_str());
    if (!MakeFile(file, sizeMiB << 20)) {
      std::perror("cannot make the test file");
      return 1;
    }
    made = true;
  }
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    std::perror(file.c_str());
    return 1;
  }
  const int64_t size = st.st_size;
  const std::string outDir = dir + "/gleaner-bench-out";
  ::mkdir(outDir.c_str(), 0755);
  // Points into the buffer of file, which must not change while base is in use. For /a/b.bin the
  // engine's copy is expected as b.bin in the output folder; without a slash the whole name is
  // used.
  const char* base = std::strrchr(file.c_str(), '/');
  const std::string engineOut = outDir + "/" + (base ? base + 1 : file.c_str());
  const std::string peerOut = outDir + "/peer.bin";
  long rssBefore = PeakRssKiB();

  // Larger than any real time, so the first run always replaces it.
  double best[3] = {1e30, 1e30, 1e30};
  for (int r = 0; r < runs; ++r) {
    ::unlink(engineOut.c_str());
    Uncache(file);
    best[0] = std::min(best[0], TimeEngine(file, outDir, size));
    // Checked once, outside the timed part. It reads the source into the page cache again, which
    // the Uncache before dd undoes.
    if (r == 0 && std::system(("cmp -s " + Quote(file) + " " + Quote(engineOut)).c_str()) != 0)
      std::fprintf(stderr, "engine copy differs from the source!\n");
    ::unlink(engineOut.c_str());

    ::unlink(peerOut.c_str());
    Uncache(file);
    // 5120 bytes are 10 sectors of 512, the engine's default block.
    best[1] = std::min(best[1], TimeCommand("dd if=" + Quote(file) + " of=" + Quote(peerOut) +
                                            " bs=5120 iflag=direct status=none"));
    ::unlink(peerOut.c_str());
    Uncache(file);
    best[2] = std::min(best[2], TimeCommand("cp " + Quote(file) + " " + Quote(peerOut)));
    ::unlink(peerOut.c_str());
  }
  long rssAfter = PeakRssKiB();
  ::rmdir(outDir.c_str());
  // A file named on the command line is left in place.
  if (made) ::unlink(file.c_str());

  // Decimal megabytes, unlike the MiB of the file size: 1024 MiB in 2 s is 1073.7 / 2 = 536.9
  // MB/s.
  auto mbps = [&](double t) { return static_cast<double>(size) / 1e6 / t; };
  std::printf("file: %.1f MiB, best of %d run(s); page cache %s\n", static_cast<double>(size) / 1048576.0, runs,
              dropped ? "dropped before each copy" : "not dropped (not root): the file's pages were evicted with fadvise");
  std::printf("%-34s %8.1f MB/s  (%.2f s)%s%s\n", "engine (S=512, B=5120, O_DIRECT)", mbps(best[0]), best[0],
              readAhead ? "" : ", no read-ahead", lowPriority ? ", worker at nice 19" : ", normal priority");
  std::printf("%-34s %8.1f MB/s  (%.2f s)\n", "dd bs=5120 iflag=direct", mbps(best[1]), best[1]);
  std::printf("%-34s %8.1f MB/s  (%.2f s)\n", "cp", mbps(best[2]), best[2]);
  // Times are divided the other way round to give a ratio of speeds: dd in 4 s against the engine
  // in 2 s prints 2.00, so above 1 the engine is faster.
  std::printf("ratio engine/dd: %.2f   engine/cp: %.2f\n", best[1] / best[0], best[2] / best[0]);
  std::printf("engine peak RSS: %ld KiB (before the copies: %ld KiB)\n", rssAfter, rssBefore);
  return 0;
}
