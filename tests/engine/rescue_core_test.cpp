// The read core's first pass on its own: a read far slower than the rate
// measured so far counts as failing, timed with a clock the test moves as
// the fake medium serves each read (no wall clock).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/rescue_core.h"
#include "fakes/fake_file_layer.h"

namespace gleaner::testing {
namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kSize = 16 * kMiB;
constexpr int64_t kBuffer = 256 << 10;

class QuietHost : public RescueHost {
 public:
  bool Cancelled() override { return false; }
  void Pause() override {}
  void Passed(int64_t, const char*, int64_t, bool) override {}
  void GaveUp(int64_t, int64_t) override {}
  void Recovered(int64_t, int64_t) override {}
  void Shrunk(int64_t, int64_t) override {}
  Go Stepped(int64_t) override { return Go::On; }
};

struct FreeAligned {
  void operator()(char* p) const { std::free(p); }
};

// One file on a medium whose reads take `normalUs`, those touching the slow
// area `slowUs`; the first pass over it with the rate measured before.
struct SlowMedium {
  fakes::FakeFileLayer files;
  int64_t now = 0;
  int slowReads = 0;
  RescueMap map{kSize};

  void Skim(int64_t slowFrom, int64_t slowLen, int64_t normalUs, int64_t slowUs, ReadRate rate = {}) {
    files.AddPatternFile("/src/f.bin", kSize);
    files.SetReadHook([&, slowFrom, slowLen, normalUs, slowUs](const fakes::ReadRecord& r) {
      const bool slow = r.offset < slowFrom + slowLen && r.offset + r.length > slowFrom;
      slowReads += slow;
      now += slow ? slowUs : normalUs;
    });
    int err = 0;
    std::unique_ptr<SourceFile> src = files.OpenSource("/src/f.bin", true, &err);
    std::unique_ptr<DestFile> dst = files.OpenDest("/dst/f.bin", DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(src && dst);
    std::unique_ptr<char, FreeAligned> buffer(static_cast<char*>(std::aligned_alloc(4096, kBuffer)));
    QuietHost host;
    RescueCore core(*src, *dst, map, RescueRules{}, host, buffer.get(), kBuffer);
    core.UseClock([this] { return now; });
    EXPECT_EQ(core.Skim(0, kSize, &rate), RescueCore::End::Done);
  }
};

TEST(RescueCore, TheFirstPassLeavesAReadFarSlowerThanTheMeasuredRateForLater) {
  struct Case {
    const char* name;
    int64_t slowFrom, slowLen, normalUs, slowUs;
    ReadRate before;   // what earlier files of the task measured
    bool left;         // the slow area is left (untried) for the later passes
  };
  const Case cases[] = {
      {"a hundred times slower, once 4 MiB were measured", 8 * kMiB, kMiB, 2000, 200000, {}, true},
      {"just under a tenth of the rate", 8 * kMiB, kMiB, 10000, 110000, {}, true},
      {"a tenth of the rate exactly is not too slow", 8 * kMiB, kMiB, 10000, 100000, {}, false},
      {"nothing is too slow before 4 MiB were measured", kMiB, kMiB, 2000, 200000, {}, false},
      {"a read under 50 ms is noise, however slow", 8 * kMiB, kMiB, 200, 20000, {}, false},
      {"the rate earlier files measured counts from the file's start", 0, kMiB, 2000, 200000, {8 * kMiB, 64000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlowMedium m;
    m.Skim(c.slowFrom, c.slowLen, c.normalUs, c.slowUs, c.before);
    const int64_t untried = m.map.BytesWith(RescueMap::kUntried);
    EXPECT_EQ(m.map.BytesWith(RescueMap::kGood), kSize - untried) << "only read or untried";
    if (!c.left) {
      EXPECT_EQ(untried, 0);
      continue;
    }
    EXPECT_GT(untried, 0);
    // What is left starts in the slow area, skips growing from 64 KiB (the
    // last may reach past it); all else was read, and the area cost few reads.
    for (const MapRange& r : m.map.RangesWith(RescueMap::kUntried)) {
      EXPECT_GE(r.pos, c.slowFrom);
      EXPECT_LT(r.pos, c.slowFrom + c.slowLen);
      EXPECT_LE(r.size, kMiB);
    }
    EXPECT_LE(m.slowReads, 4);
  }
}

TEST(RescueCore, ReadRateCountsAReadAsSlowOnlyPastWhatWasMeasuredAndNoise) {
  struct Case {
    int64_t bytes, micros, n, us;
    bool slow;
  };
  // Measured: 8 MiB in 80 ms (100 MiB/s): a tenth is 1 MiB in 100 ms.
  const Case cases[] = {
      {8 * kMiB, 80000, kMiB, 100001, true},   // just under a tenth
      {8 * kMiB, 80000, kMiB, 100000, false},  // a tenth exactly
      {8 * kMiB, 80000, 64 << 10, 49999, false},  // far slower, but under 50 ms
      {4 * kMiB - 1, 40000, kMiB, 1000000, false},  // not enough measured yet
      {8 * kMiB, 0, kMiB, 1000000, false},          // nothing timed
  };
  for (const Case& c : cases) {
    const ReadRate r{c.bytes, c.micros};
    EXPECT_EQ(r.Slow(c.n, c.us), c.slow) << c.bytes << " B in " << c.micros << " us; " << c.n << " B in " << c.us;
  }
}

}  // namespace
}  // namespace gleaner::testing
