// The copy of one file from a failing medium: the exact reads, the bad
// ranges and what lands in the copy.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using fakes::ReadRecord;

TEST(DamagedCopy, WorkedExampleReadsExactly) {
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 20480);
  h.files.AddBadRange("/src/f.bin", 10240, 512);
  h.AddJob("/src/f.bin", 20480);
  h.Run();

  std::vector<ReadRecord> expected = {
      {"/src/f.bin", 0, 5120, 5120, 0},     {"/src/f.bin", 5120, 5120, 5120, 0},
      {"/src/f.bin", 10240, 5120, 0, 5},
  };
  for (int64_t o = 10752; o <= 14336; o += 512) expected.push_back({"/src/f.bin", o, 512, 512, 0});
  expected.push_back({"/src/f.bin", 14848, 5120, 5120, 0});
  expected.push_back({"/src/f.bin", 19968, 5120, 512, 0});
  EXPECT_EQ(h.files.Reads(), expected);

  std::string want = FakeFileLayer::PatternBytes(0, 20480);
  std::fill(want.begin() + 10240, want.begin() + 10752, '\0');
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/!_f.bin"), want));
  EXPECT_EQ(h.jobs.At(0).Status.load(), fsComplete);
  EXPECT_EQ(h.state.BadSectors.load(), 1);
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 1);
  EXPECT_EQ(h.waiter.Waits(), std::vector<int64_t>{100});
  EXPECT_TRUE(h.view.Has("AddChildRow 0 Bad sector 10240 - 10752 bytes|52%|512 Byte(s)"));
}

}  // namespace
}  // namespace gleaner::testing
