// Building the job list of many files: the builder alone, the builder feeding
// the progress list of the window, and `find DIR -type f -printf '%s\n'` on
// the same folder in the same run (warm cache for all three).
//
//   gleaner_bench_joblist [FILES] [DIR]    (default 100000 files in a temp folder)
#include <QApplication>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/job_model.h"
#include "engine/job_list_builder.h"
#include "ui/job_list_builder.h"
#include "ui/run_pages.h"

using namespace gleaner;
using Clock = std::chrono::steady_clock;

namespace {

// Times one call on the steady clock, so a change of the system time can't distort it. Time spent
// waiting for a child process or another thread counts too.
double Seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes its own copy, so the caller's rounds keep their order. Needs at least one value; with the
// three rounds of main it picks index 1, the middle one.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void MakeTree(const std::string& root, long files) {
  const long perFolder = 1000;
  ::mkdir(root.c_str(), 0755);
  for (long i = 0; i < files; ++i) {
    const std::string folder = root + "/d" + std::to_string(i / perFolder);
    // A folder is made just before its first file: files 2000 to 2999 go into d2, created at i =
    // 2000.
    if (i % perFolder == 0) ::mkdir(folder.c_str(), 0755);
    const std::string f = folder + "/file" + std::to_string(i) + ".dat";
    const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      // Lengths run from 0 to 15 bytes, so the write stays inside the array and the sizes found
      // differ.
      const char data[16] = "gleaner-bench..";
      if (::write(fd, data, static_cast<size_t>(i % 16)) < 0) {
      }
      ::close(fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin when constructed. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Only counts when no folder is given; an existing DIR is measured with whatever it holds.
  const long files = argc > 1 ? std::atol(argv[1]) : 100000;
  std::string dir = argc > 2 ? argv[2] : "";
  bool made = false;
  if (dir.empty()) {
    char tmpl[] = "/tmp/gleaner-joblist-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::printf("creating %ld files in %s ...\n", files, dir.c_str());
    MakeTree(dir + "/src", files);
    dir += "/src";
    made = true;
  }
  // The doubled backslash leaves \n for find itself to expand.
  const std::string findCmd = "find '" + dir + "' -type f -printf '%s\\n' > /dev/null";
  if (std::system(findCmd.c_str()) != 0) std::printf("find failed\n");  // warms the cache

  std::vector<double> tFind, tBuilder, tWindow;
  long rows = 0, records = 0;
  for (int round = 0; round < 3; ++round) {
    tFind.push_back(Seconds([&] {
      if (std::system(findCmd.c_str()) != 0) std::printf("find failed\n");
    }));
    {
      // A new list each round, so records is the count of one build rather than a sum. Its
      // destruction falls outside the timing.
      JobList jobs;
      tBuilder.push_back(Seconds([&] { BuildCopyJobList({dir}, RunMode::Copy, SourceList::Named, jobs); }));
      records = jobs.Count();
    }
    {
      // The window's way: the build on its own thread, then its rows posted
      // to the progress list and applied.
      QWidget window;
      RunState state;
      JobList jobs;
      RunPages pages(&window, state, jobs);
      pages.Page(RunMode::Copy);
      pages.SetMode(RunMode::Copy);
      JobListBuilder b(jobs, pages.View());
      tWindow.push_back(Seconds([&] {
        bool ended = false;
        b.StartCopy(RunMode::Copy, {dir}, SourceList::Named, [&](BuiltList& built) {
          b.Adopt(built);
          ended = true;
        });
        while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Inside the timed part, so applying what is still queued counts towards the window's
        // figure.
        pages.Drain();
      }));
      // Counts the job list, not the tree's items, so it compares directly with records.
      rows = jobs.Count();
    }
  }
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  const double f = Median(tFind), bl = Median(tBuilder), w = Median(tWindow);
  std::printf("files found: %ld records, %ld rows\n", records, rows);
  std::printf("%-44s %8.3f s   1.00x\n", "find -type f -printf '%s\\n'", f);
  std::printf("%-44s %8.3f s   %.2fx\n", "job list builder", bl, bl / f);
  std::printf("%-44s %8.3f s   %.2fx\n", "job list builder + progress list rows", w, w / f);
  // Linux gives ru_maxrss in KiB. It is the peak of this process over all rounds, without the find
  // children.
  std::printf("peak memory (whole benchmark): %ld MiB\n", ru.ru_maxrss / 1024);
  if (made) {
    // Cuts the four characters of "/src", so the temp folder itself goes as well. A folder named
    // by the caller is never removed, as made stays false.
    const std::string rm = "rm -rf '" + dir.substr(0, dir.size() - 4) + "'";
    if (std::system(rm.c_str()) != 0) std::printf("cleanup failed\n");
  }
  return 0;
}
