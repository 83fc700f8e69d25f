// The run's books: every task finishes a file the same way (the same
// counters, the same events in the same order), and what is left reaches
// zero when everything is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/rescue_map.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;

struct TaskCase {
  const char* name;
  RunMode mode;
  std::function<void(EngineHarness&)> setUp;
  const char* totals;  // the last totals line
  int filesDone;       // FilesCopied (FilesMerged for the merge task)
  int damaged;         // FilesWithBadSectors
};

// An earlier copy of a 30000-byte file whose map misses two ranges (4912 bytes).
void EarlierCopy(EngineHarness& h) { AddEarlierDamagedCopy(h); }

std::vector<TaskCase> Cases() {
  return {
      {"copy", RunMode::Copy,
       [](EngineHarness& h) {
         h.files.AddFile("/src/a.bin", FakeFileLayer::PatternBytes(0, 10240));
         h.AddJob("/src/a.bin", 10240);
       },
       "Totals copy Total 1 (10.00 KB) / Left 0 (0 Byte(s))", 1, 0},
      {"damaged copy", RunMode::Copy,
       [](EngineHarness& h) {
         h.files.AddFile("/src/a.bin", FakeFileLayer::PatternBytes(0, 10240));
         h.files.AddBadRange("/src/a.bin", 5120, 512);
         h.AddJob("/src/a.bin", 10240);
       },
       "Totals copy Total 1 (10.00 KB) / Left 0 (0 Byte(s))", 1, 1},
      // What the retry task has left is the bytes its maps lack: none once
      // the copy is complete (it said "Left 0 (4.80 KB)").
      {"retry, all read now", RunMode::Copy, EarlierCopy, "Totals copy Total 1 (4.80 KB) / Left 0 (0 Byte(s))", 1, 0},
      {"retry, still bad", RunMode::Copy,
       [](EngineHarness& h) {
         EarlierCopy(h);
         h.files.AddBadRange("/src/f.bin", 1024, 512);
       },
       "Totals copy Total 1 (4.80 KB) / Left 0 (0 Byte(s))", 1, 1},
      {"network copy", RunMode::Network,
       [](EngineHarness& h) {
         h.settings.lan_directory = "/dst";
         h.settings.keep_lan = false;
         h.files.AddFile("/share/a.bin", FakeFileLayer::PatternBytes(0, 100000));
         h.AddJob("/share/a.bin", 100000);
       },
       "Totals network Total 1 (97.66 KB) / Left 0 (0 Byte(s))", 1, 0},
      {"merge", RunMode::Merge,
       [](EngineHarness& h) {
         h.settings.split_directory = "/out";
         h.settings.merge_output_name = "merged.bin";
         h.files.AddFile("/c/one.bin", std::string("A\0C\0", 4));
         h.AddJob("/c/one.bin", 4);
       },
       "Totals merge Total 1 (4 Byte(s)) / Left 0", 1, 0},
  };
}

TEST(RunBooks, EveryTaskFinishesAFileTheSameWay) {
  for (const TaskCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    c.setUp(h);
    h.Run(c.mode);
    const std::vector<std::string> entries = h.view.Entries();
    // The file's end: its totals, its row at 100%, then its status.
    auto finished = std::find(entries.begin(), entries.end(), "FileFinished 0 Complete");
    ASSERT_NE(finished, entries.end());
    ASSERT_GE(finished - entries.begin(), 2);
    EXPECT_EQ(*(finished - 1), "BytesPassed 0 100 -1");
    EXPECT_EQ(*(finished - 2), c.totals);
    EXPECT_EQ(h.view.EntriesStartingWith("Totals ").back(), c.totals);
    EXPECT_EQ(h.view.EntriesStartingWith("FileFinished ").size(), 1u);
    const int done = c.mode == RunMode::Merge ? h.state.FilesMerged.load() : h.state.FilesCopied.load();
    EXPECT_EQ(done, c.filesDone);
    EXPECT_EQ(h.state.FilesWithBadSectors.load(), c.damaged);
    EXPECT_EQ(h.view.LastRowPercent(0), 100);
  }
}

// The bad ranges of a file count from one in each call of its copy, whichever
// task declares them, and the run's count goes on.
TEST(RunBooks, BadRangesCountPerFileAndPerRun) {
  EngineHarness h;
  for (const char* name : {"/src/a.bin", "/src/b.bin"}) {
    h.files.AddFile(name, FakeFileLayer::PatternBytes(0, 10240));
    // A first sector: bad whichever way a failed block is read again.
    h.files.AddBadRange(name, 0, 512);
    h.AddJob(name, 10240);
  }
  h.Run();
  const std::vector<std::string> bad = h.view.EntriesStartingWith("BadRange ");
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0], "BadRange 0 0 512 5% 1/1 Bad sector 0 - 512 bytes");
  EXPECT_EQ(bad[1], "BadRange 1 0 512 5% 1/2 Bad sector 0 - 512 bytes");
  // Each with its row in the event list and its log line.
  EXPECT_EQ(h.view.EntriesStartingWith("Note copy T Bad sector 0 - 512 bytes").size(), 2u);
  const std::vector<std::string> log = h.LogLines();
  EXPECT_EQ(std::count(log.begin(), log.end(), "   # Bad sector 0 - 512 bytes"), 2);
  EXPECT_EQ(h.state.BadSectors.load(), 2);
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 2);
}

}  // namespace
}  // namespace gleaner::testing
