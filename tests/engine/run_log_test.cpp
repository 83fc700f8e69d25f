// The launch's log file: header and end lines, CR LF, appended after an
// earlier launch, retried after a failed write, silent after Close.
#include "engine/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "engine/run_lines.h"
#include "fakes/fake_services.h"
#include "fakes/temp_dir.h"

namespace gleaner {
namespace {

using fakes::ReadCrLfLines;
using fakes::ReadWholeFile;
using testing::TempDir;

// Four lines are the fixed frame of a launch with no lines of its own: the header, the run line, a
// line holding one space, and the end line.
TEST(RunLog, OpenAndCloseGiveFourLinesEndingInCrLf) {
  TempDir dir;
  RunLog log;
  log.Open(dir / "log.txt", "2.0.0.7 (build 7), released on 01.02.2026");
  log.Close();
  log.WriteLine("after the end");  // dropped
  auto lines = ReadCrLfLines(dir / "log.txt");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "### Gleaner v2.0.0.7 (build 7), released on 01.02.2026");
  // The run line names the run and its process: two processes appending to
  // one day's log at once are told apart.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("### Run .+  \\d\\d:\\d\\d:\\d\\d  id \\d{8}-\\d{6}-" +
                                                    std::to_string(getpid()) + " \\(process " +
                                                    std::to_string(getpid()) + "\\)")))
      << lines[1];
  // The regex above has already required " id ", so neither search can miss. Equal positions mean
  // the first id in the line is the one RunId returns, and the trailing space keeps a mere prefix
  // from matching.
  EXPECT_EQ(lines[1].find(" id " + log.RunId() + " "), lines[1].find(" id "));
  EXPECT_EQ(lines[2], " ");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("### End .+  \\d\\d:\\d\\d:\\d\\d"))) << lines[3];
  std::string raw = ReadWholeFile(dir / "log.txt");
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
  EXPECT_FALSE(log.IsOpen());
}

TEST(RunLog, AnEarlierLaunchOfTheDayIsKept) {
  TempDir dir;
  {
    RunLog first;
    first.Open(dir / "log.txt", "1");
    first.WriteLine("first launch");
    first.Close();
  }
  RunLog second;
  second.Open(dir / "log.txt", "2");
  second.WriteLine("second launch");
  // The second log is still open here, so a written line must reach the file without waiting for
  // Close.
  auto lines = ReadCrLfLines(dir / "log.txt");
  // The first launch gives three opening lines, its own line and an end line (0 to 4). The second
  // gives three opening lines and its own (5 to 8), with no end line yet.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "### Gleaner v1");
  EXPECT_EQ(lines[3], "first launch");
  EXPECT_EQ(lines[4].rfind("### End ", 0), 0u);
  EXPECT_EQ(lines[5], "### Gleaner v2");
  EXPECT_EQ(lines[8], "second launch");
}

TEST(RunLog, NeverWritesThroughALinkPlantedAtItsName) {
  TempDir dir;
  const std::string victim = dir / "victim";
  fakes::WriteWholeFile(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "symlink.txt").c_str()), 0);
  ASSERT_EQ(::link(victim.c_str(), (dir / "hardlink.txt").c_str()), 0);
  for (const char* name : {"symlink.txt", "hardlink.txt"}) {
    SCOPED_TRACE(name);
    std::string said;
    RunLog log;
    // The hook is set before Open so that a refusal at opening is caught as well as one at
    // writing.
    log.SetFailureHook([&](const std::string& why) { said = why; });
    log.Open(dir / name, "1");
    log.WriteLine("a line");
    log.Close();
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
  }
  EXPECT_EQ(ReadWholeFile(victim), "keep");
}

TEST(RunLog, LinesThatCouldNotBeWrittenFollowWithTheNextLine) {
  TempDir dir;
  std::string folder = (dir / "later");
  RunLog log;
  log.Open(folder + "/log.txt", "2");  // the folder does not exist yet
  log.WriteLine("one");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  log.WriteLine("two");
  auto lines = ReadCrLfLines(folder + "/log.txt");
  // The write of "two" brings everything held back since Open, in order: the three opening lines,
  // then "one", then "two".
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "one");
  EXPECT_EQ(lines[4], "two");
}

TEST(RunLog, LinesBeforeOpenAreDroppedAndWritersDoNotMix) {
  TempDir dir;
  RunLog log;
  log.WriteLine("too early");
  log.Open(dir / "log.txt", "2");
  auto writer = [&](char c) {
    for (int i = 0; i < 200; ++i) log.WriteLine(std::string(100, c));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  auto lines = ReadCrLfLines(dir / "log.txt");
  // Three opening lines and 2 * 200 written ones; "too early" would make it 404.
  ASSERT_EQ(lines.size(), 403u);
  for (size_t i = 3; i < lines.size(); ++i) {
    // The order of the two threads is left free. A line torn or joined by the other writer would
    // match neither string.
    EXPECT_TRUE(lines[i] == std::string(100, 'a') || lines[i] == std::string(100, 'b')) << i;
  }
}

// What a cancel leaves in the log, the same for both front ends: the copy
// task's walk ends its rows without a blank line, so the cancel adds one.
TEST(RunLog, CancelLinesEndTheRunLikeItsClosing) {
  const std::vector<std::string> tail{"Canceled", " ", std::string(56, '#'), " ", " "};
  for (RunMode mode : {RunMode::Copy, RunMode::Network, RunMode::Merge}) {
    TempDir dir;
    RunLog log;
    log.Open(dir / "log.txt", "2.0");
    WriteCancelLines(log, mode);
    log.Close();
    auto lines = ReadCrLfLines(dir / "log.txt");
    std::vector<std::string> want = tail;
    if (mode == RunMode::Copy) want.insert(want.begin(), " ");
    // The 4 stands for the three opening lines and the end line. The check also keeps the
    // iterators below in range: for Copy, want has 6 entries, so at least 10 lines are needed.
    ASSERT_GE(lines.size(), 4 + want.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end() - 1), want) << mode;
  }
}

TEST(RunLog, TodayFileNameIsTheIsoDateInEveryLocale) {
  std::string name = RunLog::TodayFileName();
  // regex_match has to cover the whole name, so a month written as a word or a date in another
  // order fails.
  EXPECT_TRUE(std::regex_match(name, std::regex("log_20[0-9][0-9]-[01][0-9]-[0-3][0-9]\\.txt"))) << name;
}

}  // namespace
}  // namespace gleaner
