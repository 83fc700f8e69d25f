// Good data first: every file's easy data in a first pass over the task,
// the skipped areas in a second, the sectors of blocks given up whole in a
// third; nothing readable given up, maps exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/damaged_copy.h"
#include "engine/rescue_map.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using R = MapRange;

constexpr int64_t kSize = 1 << 20;

struct GoodFirst {
  EngineHarness h;
  GoodFirst(bool fast) {
    h.settings.good_first = true;
    h.settings.skipblock = fast;
    h.settings.mark = false;
    h.files.AddPatternFile("/src/a.bin", kSize);
    h.files.AddPatternFile("/src/b.bin", kSize);
    h.files.AddPatternFile("/src/c.bin", kSize);
    h.AddJob("/src/a.bin", kSize);
    h.AddJob("/src/b.bin", kSize);
    h.AddJob("/src/c.bin", kSize);
  }
  // Index of the first read of path in the order the medium saw them.
  size_t FirstRead(const std::string& path, int64_t length = -1) {
    const auto& reads = h.files.Reads();
    for (size_t i = 0; i < reads.size(); ++i)
      if (reads[i].path == path && (length < 0 || reads[i].length == length)) return i;
    return reads.size();
  }
};

TEST(GoodFirst, CleanFilesCompleteBeforeTheBadAreasAreReadAndMapsAreExact) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast mode" : "sector mode");
    GoodFirst t(fast);
    t.h.files.AddBadRange("/src/a.bin", 100000, 3 * 512);  // a run of three sectors, not aligned to a block
    t.h.files.AddBadRange("/src/a.bin", 700000, 1);
    t.h.files.AddFlakyRange("/src/c.bin", 300000, 512, 2);  // fails twice: the first pass's read and its piece
    t.h.settings.rescue_map = true;
    t.h.Run();

    // b.bin is read (and complete) before a.bin's areas get their sector reads.
    const std::vector<std::string> events = t.h.view.Entries();
    auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("FileFinished 1 Complete"), at("FileFinished 0 Complete"));
    EXPECT_LT(t.FirstRead("/src/b.bin"), t.FirstRead("/src/a.bin", 512));
    EXPECT_TRUE(t.h.view.Has("FileDeferred 0 pass 2"));
    EXPECT_TRUE(t.h.view.Has("FileDeferred 2 pass 2"));
    EXPECT_FALSE(t.h.view.Has("FileDeferred 1 pass 2"));
    EXPECT_EQ(t.h.view.EntriesStartingWith("PassStarted").size(), fast ? 3u : 2u);

    // Only the sectors that fail on their own are given up; the flaky one is read.
    const std::vector<R> want = {{0, 99840, '+'},    {99840, 2048, '-'}, {101888, 598016, '+'},
                                 {699904, 512, '-'}, {700416, kSize - 700416, '+'}};
    RescueMap m;
    std::string why;
    ASSERT_TRUE(LoadRescueMap(t.h.files, "/dst/a.bin.map", &m, &why)) << why;
    EXPECT_EQ(m.Ranges(), want);
    EXPECT_FALSE(t.h.files.HasFile("/dst/c.bin.map"));
    std::string wantA = FakeFileLayer::PatternBytes(0, kSize);
    std::fill(wantA.begin() + 99840, wantA.begin() + 101888, '\0');
    std::fill(wantA.begin() + 699904, wantA.begin() + 700416, '\0');
    EXPECT_TRUE(SameBytes(t.h.files.Contents("/dst/a.bin"), wantA));
    EXPECT_TRUE(SameBytes(t.h.files.Contents("/dst/b.bin"), FakeFileLayer::PatternBytes(0, kSize)));
    EXPECT_TRUE(SameBytes(t.h.files.Contents("/dst/c.bin"), FakeFileLayer::PatternBytes(0, kSize)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.h.jobs.At(i).Status.load(), FileStatus::Complete) << i;
    EXPECT_EQ(t.h.state.FilesWithBadSectors.load(), 1);
    EXPECT_EQ(t.h.state.BytesDone.load(), 3 * kSize) << "every byte counted once";
  }
}

// The first pass skips a failing area at once: no sector reads, no pauses,
// however long the area, and what lies behind it is read in the same pass.
TEST(GoodFirst, TheFirstPassNeitherStepsNorPausesAndSkipsFurtherOnEachFailure) {
  GoodFirst t(true);
  t.h.files.AddBadRange("/src/a.bin", 0, 600000);  // the whole head fails
  t.h.settings.copy_count = 5;
  t.h.Run();
  const auto reads = t.h.files.ReadsOf("/src/a.bin");
  size_t firstPass = 0;
  int failed = 0;
  for (const auto& r : reads) {
    if (r.length <= 5120 && r.offset + r.length < kSize) break;  // the second pass begins
    ++firstPass;
    failed += r.result == 0;
  }
  // 256 KiB read and its first 16 KiB piece, the read behind that piece and
  // its first piece (a bad area, then), 64 KiB skipped, then 128 KiB...
  EXPECT_LE(failed, 6);
  EXPECT_GE(firstPass, 2u);
  EXPECT_LT(t.FirstRead("/src/b.bin"), t.FirstRead("/src/a.bin", 5120));
  EXPECT_TRUE(SameBytes(t.h.files.ReadBack("/dst/a.bin", 600064, kSize - 600064),
                        FakeFileLayer::PatternBytes(600064, kSize - 600064)));
}

// A lone bad sector costs the first pass one small piece, not its whole
// large read and a skip: the later passes have only that piece to read, and
// the rest of the file is read in the first pass.
TEST(GoodFirst, ALoneBadSectorLeavesOnlyItsPieceToTheLaterPasses) {
  GoodFirst t(true);
  t.h.files.AddBadRange("/src/a.bin", 100000, 512);
  t.h.Run();
  const int64_t piece = 16 << 10, from = 100000 / piece * piece;
  int failed = 0;
  for (const auto& r : t.h.files.ReadsOf("/src/a.bin")) {
    failed += r.result == 0;
    if (r.length <= 5120) {
      EXPECT_GE(r.offset, from);
      EXPECT_LE(r.offset + r.length, from + piece);
    }
  }
  EXPECT_LE(failed, 6) << "the large read, its piece, then the later passes' few";
  std::string want = FakeFileLayer::PatternBytes(0, kSize);
  std::fill(want.begin() + 99840, want.begin() + 100864, '\0');  // the two sectors it touches
  EXPECT_TRUE(SameBytes(t.h.files.Contents("/dst/a.bin"), want));
}

// Two sources flattened into one name, the second overwriting: the copy of
// the second is never written under the first while that one waits for a
// later pass; the outcome is the single pass's.
TEST(GoodFirst, AFileWaitingForALaterPassIsFinishedBeforeAnotherSourceTakesItsName) {
  std::map<std::string, std::string> outcome[2];
  for (bool goodFirst : {false, true}) {
    EngineHarness h;
    h.settings.good_first = goodFirst;
    h.settings.mark = true;
    h.files.AddPatternFile("/src/x/f.bin", 300000);
    h.files.AddFile("/src/y/f.bin", std::string(1000, 'y'));
    h.files.AddBadRange("/src/x/f.bin", 150000, 512);
    h.AddJob("/src/x/f.bin", 300000);
    h.AddJob("/src/y/f.bin", 1000);
    h.presenter.Script({{ConflictAnswer::Overwrite}});
    h.Run();
    for (const std::string name : {"/dst/f.bin", "/dst/!_f.bin", "/dst/!_f (2).bin"})
      outcome[goodFirst][name] = h.files.HasFile(name) ? h.files.Contents(name) : "-";
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
    EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
  }
  EXPECT_EQ(outcome[1], outcome[0]);
  // As in one pass: the damaged copy was finished, then overwritten by the clean one.
  EXPECT_EQ(outcome[1]["/dst/f.bin"], std::string(1000, 'y'));
}

// A file waiting for a later pass holds only its easy data: when the run is
// cancelled, or the file paused, before the later pass finishes it, it is
// "!_" + name with its map (what the first pass skipped is not '+'); the
// next run goes on in the marked copy and gives the clean name back.
TEST(GoodFirst, AFileWaitingForALaterPassKeepsNoCleanNameWhenTheRunStops) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "paused while waiting");
    EngineHarness h;
    h.settings.good_first = true;
    h.settings.mark = true;
    h.settings.rescue_map = true;
    h.files.AddPatternFile("/src/a.bin", kSize);
    h.files.AddPatternFile("/src/b.bin", kSize);
    h.files.AddFlakyRange("/src/a.bin", 600000, 512, 2);  // fails twice: the first pass skips it
    FileRecord& a = h.AddJob("/src/a.bin", kSize);
    FileRecord& b = h.AddJob("/src/b.bin", kSize);
    h.files.SetReadHook([&](const fakes::ReadRecord& r) {
      if (r.path != "/src/b.bin" || r.offset == 0) return;  // b holds its first read
      if (cancel) h.state.CancelRequested = true;
      else a.Status = FileStatus::Paused;
    });
    h.Run();
    EXPECT_TRUE(h.view.Has("FileDeferred 0 pass 2"));
    EXPECT_FALSE(h.files.HasFile("/dst/a.bin"));
    ASSERT_TRUE(h.files.HasFile("/dst/!_a.bin"));
    RescueMap m;
    std::string why;
    ASSERT_TRUE(LoadRescueMap(h.files, "/dst/!_a.bin.map", &m, &why)) << why;
    EXPECT_LT(m.BytesWith(RescueMap::kGood), kSize);
    for (const R& r : m.RangesWith(RescueMap::kGood)) EXPECT_TRUE(r.pos + r.size <= 600000 || r.pos >= 600512);
    EXPECT_FALSE(h.files.HasFile("/dst/a.bin.map"));
    if (cancel) {
      EXPECT_FALSE(h.files.HasFile("/dst/b.bin"));  // cut short
      EXPECT_TRUE(h.files.HasFile("/dst/!_b.bin"));
    } else {
      EXPECT_EQ(a.Status.load(), FileStatus::Paused);
      EXPECT_EQ(b.Status.load(), FileStatus::Complete);
      EXPECT_TRUE(SameBytes(h.files.Contents("/dst/b.bin"), FakeFileLayer::PatternBytes(0, kSize)));
    }

    // The next run goes on in the marked copy; complete and clean, it gets its name back.
    h.files.SetReadHook(nullptr);
    h.state.CancelRequested = false;
    if (!cancel) a.Status = FileStatus::Waiting;
    h.Run();
    EXPECT_EQ(a.Status.load(), FileStatus::Complete);
    EXPECT_EQ(b.Status.load(), FileStatus::Complete);
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), FakeFileLayer::PatternBytes(0, kSize)));
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/b.bin"), FakeFileLayer::PatternBytes(0, kSize)));
    for (const std::string left : {"/dst/!_a.bin", "/dst/!_a.bin.map", "/dst/a.bin.map", "/dst/!_b.bin", "/dst/!_b.bin.map"})
      EXPECT_FALSE(h.files.HasFile(left)) << left;
  }
}

}  // namespace
}  // namespace gleaner::testing
