// Posts 10,000 file rows and 1,000,000 progress updates from a worker thread
// to the window's run events (applied to real progress pages by the UI thread's event
// loop), and the same requests to a plain mutex-guarded std::vector (the
// peer). Prints the worker's posting time, the UI's time to show everything,
// and the peak memory of each, measured in separate child processes.
//
//   bench_runview [files] [updates]
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "i18n/catalogue.h"
#include "ui/qt_run_view.h"
#include "ui/run_pages.h"

using namespace gleaner;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double postMs = 0;   // worker: from its first to its last request
  double shownMs = 0;  // from the worker's start until the UI applied everything
  long peakKb = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long PeakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The events a copy run publishes: rows first, then per file its start,
// `perFile` progress events (row percentage and overall progress) and its end.
void Worker(RunEvents& v, int files, int updates) {
  const int perFile = std::max(1, updates / files / 2);
  for (int i = 0; i < files; ++i)
    v.Publish({.what = ev::FileListed{.status = FileStatus::Waiting,
                                      .size = 1 << 20,
                                      .name = "/media/user/disk/folder/file" + std::to_string(i) + ".dat"}});
  for (int i = 0; i < files; ++i) {
    v.Publish({.what = ev::FileStarted{"Started:12:00:00"}, .record = i});
    v.Publish({.what = ev::FileWorking{}, .record = i});
    for (int k = 1; k <= perFile; ++k)
      v.Publish({.what = ev::BytesPassed{k * 100 / perFile,
                                         (static_cast<int64_t>(i) * perFile + k) * 100 / (int64_t(files) * perFile)},
                 .record = i});
    v.Publish({.what = ev::FileFinished{FileStatus::Complete}, .record = i});
  }
}

// The peer: every event appended to a vector under a lock, nothing coalesced.
struct VectorView : RunEvents {
  std::mutex m;
  std::vector<RunEvent> q;
  void Publish(RunEvent e) override {
    std::lock_guard l(m);
    q.push_back(std::move(e));
  }
};

Figures RunPeer(int files, int updates) {
  VectorView v;
  Figures f;
  const auto t0 = Clock::now();
  std::thread w([&] {
    const auto s = Clock::now();
    Worker(v, files, updates);
    f.postMs = Ms(Clock::now() - s);
  });
  w.join();
  int64_t sum = 0;
  for (const auto& r : v.q) sum += r.record + static_cast<int64_t>(r.Kind());
  f.shownMs = Ms(Clock::now() - t0);
  f.peakKb = PeakKb();
  if (sum == 42) std::puts("");
  return f;
}

Figures RunQt(int argc, char** argv, int files, int updates) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QWidget window;
  RunState state;
  JobList jobs;
  RunPages pages(&window, state, jobs);
  pages.Page(RunMode::Copy)->setParent(&window);
  pages.SetMode(RunMode::Copy);
  window.resize(700, 480);
  window.show();
  auto* label = pages.Page(RunMode::Copy)->findChild<QLabel*>("CopyProgressLabel");

  Figures f;
  std::atomic<bool> done{false};
  const auto t0 = Clock::now();
  std::thread w([&] {
    const auto s = Clock::now();
    Worker(pages.View(), files, updates);
    f.postMs = Ms(Clock::now() - s);
    done = true;
  });
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done && pages.Queue().Pending() == 0 && label->text() == "Progress [100%]") app.quit();
  });
  poll.start();
  app.exec();
  f.shownMs = Ms(Clock::now() - t0);
  w.join();
  f.peakKb = PeakKb();
  return f;
}

// Runs one variant in a child process so each has its own peak memory.
Figures InChild(const std::function<Figures()>& run) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Figures f = run();
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) std::fprintf(stderr, "child failed\n");
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int updates = argc > 2 ? std::atoi(argv[2]) : 1000000;
  std::printf("run view: %d rows + %d progress updates from a worker thread\n", files, updates);
  const Figures peer = InChild([&] { return RunPeer(files, updates); });
  const Figures qt = InChild([&] { return RunQt(argc > 0 ? 1 : 0, argv, files, updates); });
  std::printf("%-28s %12s %16s %12s\n", "", "post (ms)", "all shown (ms)", "peak (MB)");
  std::printf("%-28s %12.1f %16.1f %12.1f\n", "std::vector peer", peer.postMs, peer.shownMs, peer.peakKb / 1024.0);
  std::printf("%-28s %12.1f %16.1f %12.1f\n", "Qt run view (real pages)", qt.postMs, qt.shownMs, qt.peakKb / 1024.0);
  std::printf("ratio view/peer: posting %.2fx, peak memory %.2fx\n", qt.postMs / peer.postMs,
              double(qt.peakKb) / double(peer.peakKb));
  std::printf("(the peer only stores requests; the view also builds and styles %d tree rows)\n", files);
  return 0;
}
