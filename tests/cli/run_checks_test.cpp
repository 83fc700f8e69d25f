#include "cli/run_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "cli/progress_line.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner::cli {
namespace {

// From the report: a copy already there unchanged is as good as one made
// now (a rerun of a finished copy ends with 0), one kept for another reason
// is not.
TEST(ExitStatus, FollowsTheReport) {
  struct Case {
    std::vector<ReportStatus> statuses;
    int leftOut;
    int expected;
  } cases[] = {
      {{ReportStatus::Clean, ReportStatus::Unchanged}, 0, 0},
      {{ReportStatus::Unchanged, ReportStatus::Unchanged}, 0, 0},
      {{ReportStatus::Unchanged, ReportStatus::Damaged}, 0, 1},
      {{ReportStatus::Unchanged, ReportStatus::Skipped}, 0, 3},
      {{ReportStatus::Clean, ReportStatus::Failed}, 0, 3},
      {{ReportStatus::Clean, ReportStatus::NotDone}, 0, 3},
      {{ReportStatus::Clean}, 1, 3},
  };
  for (const auto& c : cases) {
    RunReport r;
    for (ReportStatus s : c.statuses) {
      ReportFile f;
      f.status = s;
      r.files.push_back(f);
      ReportTotals& t = r.totals;
      (s == ReportStatus::Clean       ? t.clean
       : s == ReportStatus::Damaged   ? t.damaged
       : s == ReportStatus::Unchanged ? t.unchanged
       : s == ReportStatus::Skipped   ? t.skipped
       : s == ReportStatus::Failed    ? t.failed
                                      : t.notDone) += 1;
    }
    r.totals.leftOut = c.leftOut;
    EXPECT_EQ(ExitStatusFor(r, RunState{}), c.expected) << c.expected;
  }
}

TEST(ReportPath, RegularFilesInWritableFoldersOnly) {
  const gleaner::testing::TempDir dir;
  EXPECT_FALSE(ReportPathProblem(""));
  EXPECT_FALSE(ReportPathProblem(dir.path() + "/new.json"));
  std::ofstream(dir.path() + "/old.json") << "{}";
  EXPECT_FALSE(ReportPathProblem(dir.path() + "/old.json"));
  EXPECT_TRUE(ReportPathProblem(dir.path()));  // a folder
  EXPECT_TRUE(ReportPathProblem("/dev/null"));
  EXPECT_TRUE(ReportPathProblem(dir.path() + "/missing/r.json"));
}

TEST(DestinationFolder, ExistingOrCreatableFoldersOnly) {
  const gleaner::testing::TempDir dir;
  const std::string& root = dir.path();
  std::ofstream(root + "/file") << "x";
  EXPECT_FALSE(DestinationFolderProblem(root));
  // A result means a problem, so false is a usable folder. This one need not exist yet, whereas
  // "/file/below" fails because its parent is a regular file.
  EXPECT_FALSE(DestinationFolderProblem(root + "/new/deeper"));
  EXPECT_TRUE(DestinationFolderProblem(root + "/file"));
  EXPECT_TRUE(DestinationFolderProblem(root + "/file/below"));
}

// A resumed task (`resume`, or `copy --on-exists append`): the files it
// completed before and the continued copy's first bytes are done at once,
// but the speed is what the medium delivers now, and the time left is what
// the copies still lack at that speed.
TEST(ProgressMeter, SpeedCountsOnlyWhatTheRunReads) {
  using Clock = ProgressMeter::Clock;
  const Clock::time_point t0 = Clock::now();
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  RunState state;
  state.BytesTotal = 3000000 + 8000000 + 100000;
  state.BytesDone = 3000000;  // files completed before the resume
  ProgressMeter meter;
  EXPECT_FALSE(meter.Started());
  meter.Restart(t0, state);
  EXPECT_TRUE(meter.Started());
  state.BytesDone += 8000000;  // the continued copy's resume point, as its copy starts
  for (int second = 1; second <= 4; ++second) {
    state.AddMoved(20000);
    const ProgressFigures f = meter.Sample(at(1000 * second), state);
    SCOPED_TRACE(second);
    EXPECT_EQ(f.elapsedMs, 1000 * second);
    EXPECT_EQ(f.bytesMoved, 20000 * second);
    EXPECT_EQ(f.averageSpeed, 20000);
    EXPECT_EQ(f.currentSpeed, 20000);
    EXPECT_EQ(f.bytesLeft, 100000 - 20000 * second);
    EXPECT_NE(ProgressLine(f).find("Remain " + DurationText(5 - second)), std::string::npos) << ProgressLine(f);
  }
  // The current speed is taken over a whole second: a sample in between keeps it.
  state.AddMoved(5000);
  EXPECT_EQ(meter.Sample(at(4500), state).currentSpeed, 20000);
  EXPECT_EQ(meter.Sample(at(5000), state).currentSpeed, 5000);
}

TEST(ProgressLine, ShowsPercentTimesSpeedAndFaults) {
  EXPECT_EQ(DurationText(0), "0:00:00");
  // 3723 seconds are 3600 + 2 * 60 + 3.
  EXPECT_EQ(DurationText(3723), "1:02:03");
  EXPECT_EQ(DurationText(-5), "0:00:00");
  ProgressFigures f;
  f.mode = RunMode::Copy;
  f.percent = 42;
  f.elapsedMs = 5000;
  // The remaining time follows the average speed: 3 MB at 1 MB/sec is 3 seconds, where the current
  // speed would give half of that.
  f.bytesLeft = 3 * 1048576;
  f.averageSpeed = 1048576;
  f.currentSpeed = 2 * 1048576;
  f.badRanges = 3;
  std::string line = ProgressLine(f);
  EXPECT_NE(line.find("[42%]"), std::string::npos) << line;
  EXPECT_NE(line.find("Passed 0:00:05 / Remain 0:00:03"), std::string::npos) << line;
  EXPECT_NE(line.find("1.00 MB/sec"), std::string::npos) << line;
  EXPECT_NE(line.find("Bad sectors - 3"), std::string::npos) << line;
  // The mode selects the fault counter: badRanges is still 3, but the line must now show
  // networkErrors.
  f.mode = RunMode::Network;
  f.networkErrors = 4;
  f.averageSpeed = 0;
  line = ProgressLine(f);
  EXPECT_NE(line.find("Errors - 4"), std::string::npos) << line;
  EXPECT_NE(line.find("Remain -"), std::string::npos) << line;  // no speed yet: unknown
  f.averageSpeed = 100;
  f.bytesLeft = -1;  // the run has not counted its bytes yet
  EXPECT_NE(ProgressLine(f).find("Remain -"), std::string::npos);
  // Zero bytes left is a known figure and shows a time, unlike the -1 above.
  f.bytesLeft = 0;
  EXPECT_NE(ProgressLine(f).find("Remain 0:00:00"), std::string::npos);
  f.stalled = "Read stalled for 7 seconds";
  line = ProgressLine(f);
  // The stall notice has to be the very end of the line, so the tail is compared.
  EXPECT_EQ(line.substr(line.size() - f.stalled.size()), f.stalled) << line;
}

}  // namespace
}  // namespace gleaner::cli
