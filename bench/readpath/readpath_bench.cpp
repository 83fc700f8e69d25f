// The read path of one file through the engine, as the program runs it (a
// worker thread at nice 19 under the run controller). bench/readpath/run.sh
// drives it against peers and the fault file system.
//
//   gleaner_readpath_bench copy SRC OUTDIR [--no-large-reads] [--attempts R]
//                          [--pause MS] [--zeroes] [--no-fast] [--net]
//       one copy (damaged-drive task, or network task with --net); prints
//       "seconds=S bytes=N bad=B status=... pauses=P paused=SECONDS"
//       (the retry pauses taken and the time they really lasted)
//   gleaner_readpath_bench latency SRC OUTDIR [--trials N] [--after MS]
//       starts the copy, asks for a pause (then, in a second run, a cancel)
//       after MS and prints how long the worker took to stop, per trial.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_control.h"
#include "engine/worker.h"

using namespace gleaner;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Options {
  std::string src, out;
  bool largeReads = true;
  bool net = false;
  int attempts = 1;
  int pause = 100;
  bool zeroes = false;
  bool fast = true;
  int trials = 5;
  int afterMs = 1500;
};

// The real waiter, counting the pauses the copy takes and the time they
// really last (a 1 ms pause sleeps longer on a busy virtual machine): the
// peer of a run with bad sectors is its clean time plus these pauses.
class CountingWaiter final : public Waiter {
 public:
  CountingWaiter() : inner_(MakeRealWaiter()) {}
  bool WaitMs(int64_t ms, const std::atomic<bool>& cancel) override {
    const double t0 = Now();
    const bool r = inner_->WaitMs(ms, cancel);
    seconds += Now() - t0;
    ++pauses;
    return r;
  }
  void WaitWhileHeld(const std::atomic<bool>& hold, const std::atomic<bool>& cancel) override {
    inner_->WaitWhileHeld(hold, cancel);
  }
  void Wake() override { inner_->Wake(); }
  int64_t pauses = 0;
  double seconds = 0;

 private:
  std::unique_ptr<Waiter> inner_;
};

struct Run {
  JobList jobs;
  CountingWaiter waiter;
  RunState state;
  NullRunEvents events;
  std::unique_ptr<FileLayer> files;
  EngineContext ctx;
  JobSettings settings;
  RunMode mode = RunMode::Copy;

  explicit Run(const Options& o) {
    struct stat st {};
    ::stat(o.src.c_str(), &st);
    auto rec = std::make_unique<FileRecord>();
    rec->SourcePath = o.src;
    rec->Size = st.st_size;
    jobs.Append(std::move(rec));
    files = MakePosixFileLayer(o.largeReads);
    ctx.jobs = &jobs;
    ctx.state = &state;
    ctx.events = &events;
    ctx.files = files.get();
    ctx.waiter = &waiter;
    settings.copy_directory = settings.lan_directory = o.out;
    settings.keep_copy = settings.keep_lan = false;
    settings.mark = false;
    settings.copy_count = o.attempts;
    settings.copy_interval = o.pause;
    settings.copy_mode = !o.zeroes;
    settings.skipblock = o.fast;
    mode = o.net ? RunMode::Network : RunMode::Copy;
  }
};

const char* StatusText(FileStatus s) {
  switch (s) {
    case FileStatus::Complete: return "complete";
    case FileStatus::Paused: return "paused";
    case FileStatus::Error: return "error";
    case FileStatus::Waiting: return "waiting";
    default: return "other";
  }
}

int Copy(const Options& o) {
  Run run(o);
  const double t0 = Now();
  {
    RunController controller(run.ctx);
    controller.Start(run.mode, run.settings);
    controller.WaitIdle();
  }
  const double t = Now() - t0;
  std::printf("seconds=%.3f bytes=%lld bad=%d status=%s pauses=%lld paused=%.3f\n", t,
              static_cast<long long>(run.jobs.At(0).Size), run.state.BadSectors.load(),
              StatusText(run.jobs.At(0).Status.load()), static_cast<long long>(run.waiter.pauses), run.waiter.seconds);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Latency(const Options& o) {
  for (bool cancel : {false, true}) {
    std::vector<double> ms;
    for (int i = 0; i < o.trials; ++i) {
      Run run(o);
      RunController controller(run.ctx);
      controller.Start(run.mode, run.settings);
      std::this_thread::sleep_for(std::chrono::milliseconds(o.afterMs));
      const double t0 = Now();
      if (cancel)
        controller.Cancel();
      else
        controller.Pause(0);
      controller.WaitIdle();
      ms.push_back((Now() - t0) * 1000);
      const std::string out = o.out + "/" + o.src.substr(o.src.rfind('/') + 1);
      ::unlink(out.c_str());
    }
    std::printf("%s:", cancel ? "cancel" : "pause ");
    for (double v : ms) std::printf(" %.0f", v);
    std::printf(" ms   median %.0f ms, max %.0f ms\n", Median(ms), *std::max_element(ms.begin(), ms.end()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s copy|latency SRC OUTDIR [options]\n", argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  Options o;
  o.src = argv[2];
  o.out = argv[3];
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--no-large-reads") o.largeReads = false;
    else if (a == "--net") o.net = true;
    else if (a == "--attempts") o.attempts = next();
    else if (a == "--pause") o.pause = next();
    else if (a == "--zeroes") o.zeroes = true;
    else if (a == "--no-fast") o.fast = false;
    else if (a == "--trials") o.trials = next();
    else if (a == "--after") o.afterMs = next();
  }
  ::mkdir(o.out.c_str(), 0755);
  if (what == "copy") return Copy(o);
  if (what == "latency") return Latency(o);
  std::fprintf(stderr, "unknown mode %s\n", what.c_str());
  return 2;
}
