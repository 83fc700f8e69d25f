// A stretch of a file whose blocks the file system can no longer map (a bad
// block of its extent tree): every read there fails, however it is cut, and
// each costs the medium a failing read of the same block. The later passes
// give such a stretch up at once, exactly, after a bounded number of reads
// and asks; the rest of the file is read as ever.
#include <gtest/gtest.h>

#include "engine/rescue_map.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using R = MapRange;

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kSize = 8 * kMiB;

struct Touches {
  int failedReads = 0;
  int asks = 0;
};

Touches TouchesOf(const FakeFileLayer& files, const std::string& path) {
  Touches t;
  for (const auto& r : files.ReadsOf(path)) t.failedReads += r.result == 0;
  t.asks = files.MapAsks(path);
  return t;
}

struct Case {
  const char* name;
  int64_t from, to;  // the stretch that does not map
};

TEST(BlockMap, AStretchThatDoesNotMapIsGivenUpExactlyAtABoundedCost) {
  const Case cases[] = {
      {"the whole file", 0, kSize},
      {"from its start", 0, 1344 * 1024},
      {"in the middle", 3 * kMiB + 4096, 5 * kMiB - 1024},
      {"to its end", 7 * kMiB - 512, kSize},
  };
  for (const Case& c : cases) {
    for (bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", fast mode" : ", sector mode"));
      EngineHarness h;
      h.settings.good_first = true;
      h.settings.skipblock = fast;
      h.settings.copy_count = 3;  // attempts per sector: the stretch is still not read sector by sector
      h.settings.rescue_map = true;
      h.settings.mark = false;
      h.files.AddPatternFile("/src/t.bin", kSize);
      h.files.AddPatternFile("/src/after.bin", 300000);
      h.files.AddUnmappedRange("/src/t.bin", c.from, c.to - c.from);
      h.AddJob("/src/t.bin", kSize);
      h.AddJob("/src/after.bin", 300000);
      h.Run();

      RescueMap m;
      std::string why;
      ASSERT_TRUE(LoadRescueMap(h.files, "/dst/t.bin.map", &m, &why)) << why;
      std::vector<R> want;
      if (c.from > 0) want.push_back({0, c.from, '+'});
      want.push_back({c.from, c.to - c.from, '-'});
      if (c.to < kSize) want.push_back({c.to, kSize - c.to, '+'});
      EXPECT_EQ(m.Ranges(), want);
      std::string data = FakeFileLayer::PatternBytes(0, kSize);
      std::fill(data.begin() + c.from, data.begin() + c.to, '\0');
      EXPECT_TRUE(SameBytes(h.files.Contents("/dst/t.bin"), data));
      EXPECT_TRUE(SameBytes(h.files.Contents("/dst/after.bin"), FakeFileLayer::PatternBytes(0, 300000)));
      EXPECT_EQ(h.state.FilesWithBadSectors.load(), 1);

      // A few dozen touches of the bad map block, where reading the stretch
      // block by block, then sector by sector, would make thousands.
      const Touches t = TouchesOf(h.files, "/src/t.bin");
      EXPECT_LE(t.failedReads, 16);
      EXPECT_LE(t.asks, 48);
      EXPECT_NE(ReadWholeFile(h.dir / "log.txt").find("cannot be located on the medium"), std::string::npos);
    }
  }
}

// The seed's single pass reads as it always did; a file system that cannot
// be asked (or maps everything) changes no read of the passes either.
TEST(BlockMap, OnlyTheLaterPassesAskAndPlainBadSectorsAreReadAsBefore) {
  EngineHarness h;
  h.settings.good_first = false;
  h.files.AddPatternFile("/src/t.bin", kMiB);
  h.files.AddUnmappedRange("/src/t.bin", 0, 64 * 1024);
  h.AddJob("/src/t.bin", kMiB);
  h.Run();
  EXPECT_EQ(h.files.MapAsks("/src/t.bin"), 0);

  EngineHarness g;
  g.settings.good_first = true;
  g.files.AddPatternFile("/src/t.bin", kMiB);
  g.files.AddBadRange("/src/t.bin", 100000, 1024);
  g.AddJob("/src/t.bin", kMiB);
  g.Run();
  EXPECT_GT(g.files.MapAsks("/src/t.bin"), 0);
  int sectorReads = 0;
  for (const auto& r : g.files.ReadsOf("/src/t.bin")) sectorReads += r.length == 512;
  EXPECT_GE(sectorReads, 2) << "the sectors beside a bad one that maps are read on their own";
  std::string data = FakeFileLayer::PatternBytes(0, kMiB);
  std::fill(data.begin() + 99840, data.begin() + 99840 + 1536, '\0');
  EXPECT_TRUE(SameBytes(g.files.Contents("/dst/!_t.bin"), data));
}

}  // namespace
}  // namespace gleaner::testing
