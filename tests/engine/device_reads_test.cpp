// A file system that loses more than the bad sector (ntfs-3g fails the whole
// 4 KiB page around it): the sectors it fails are read once more from the
// medium directly, once that way proved to deliver the file's own bytes, so
// only the sector that is bad on the medium is given up.
#include <gtest/gtest.h>

#include "engine/rescue_map.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using R = MapRange;

constexpr int64_t kSize = 1 << 20;

struct Offer {
  const char* name;
  int view;  // 0 no direct reads, 1 the file's own bytes, 2 another place's
  std::vector<R> map;
  const char* line;  // in the log, or empty
};

TEST(DeviceReads, SectorsTheFileSystemLosesAroundABadOneAreReadFromTheMediumWhenItProvesRight) {
  // A page inside the file, and its first page (in sector mode nothing is
  // read yet when it fails: the proof reads a sector further on itself).
  for (const int64_t page : {int64_t{200 * 4096}, int64_t{0}}) {
    SCOPED_TRACE("page at " + std::to_string(page));
    const int64_t bad = page + 3 * 512;
    std::vector<R> whole = {{0, page, '+'}, {page, 4096, '-'}, {page + 4096, kSize - page - 4096, '+'}};
    std::vector<R> sector = {{0, bad, '+'}, {bad, 512, '-'}, {bad + 512, kSize - bad - 512, '+'}};
    if (page == 0) whole.erase(whole.begin());
    const Offer offers[] = {
        {"read from the medium", 1, sector, "are read from the medium directly"},
        {"the medium gives another place's bytes", 2, whole, "are not read from the medium directly"},
        {"no direct reads", 0, whole, ""},
    };
    for (const Offer& o : offers) {
      for (bool fast : {true, false}) {
        SCOPED_TRACE(std::string(o.name) + (fast ? ", fast mode" : ", sector mode"));
        EngineHarness h;
        h.settings.good_first = true;
        h.settings.skipblock = fast;
        h.settings.mark = false;
        h.settings.rescue_map = true;
        h.files.AddPatternFile("/src/a.bin", kSize);
        h.files.AddBadRange("/src/a.bin", page,
                            4096);  // what the file system fails
        if (o.view) h.files.OfferDeviceReads("/src/a.bin", o.view == 1);
        h.files.AddDeviceBadRange("/src/a.bin", bad,
                                  512);  // what the medium fails
        h.AddJob("/src/a.bin", kSize);
        h.Run();

        RescueMap m;
        std::string why;
        ASSERT_TRUE(LoadRescueMap(h.files, "/dst/a.bin.map", &m, &why)) << why << ReadWholeFile(h.dir / "log.txt");
        EXPECT_EQ(m.Ranges(), o.map);
        std::string want = FakeFileLayer::PatternBytes(0, kSize);
        for (const R& r : o.map)
          if (r.status == '-') std::fill(want.begin() + r.pos, want.begin() + r.pos + r.size, '\0');
        EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), want));
        const std::string log = ReadWholeFile(h.dir / "log.txt");
        if (*o.line) EXPECT_NE(log.find(o.line), std::string::npos) << log;
        // The check and one read per sector the file system failed, no more.
        if (o.view == 1) EXPECT_LE(h.files.DeviceReadsOf("/src/a.bin"), 1 + 8);
      }
    }
  }
}

// The seed's single pass reads only through the file system.
TEST(DeviceReads, TheSinglePassNeverReadsTheMediumDirectly) {
  EngineHarness h;
  h.settings.good_first = false;
  h.files.AddPatternFile("/src/a.bin", kSize);
  h.files.AddBadRange("/src/a.bin", 200 * 4096, 4096);
  h.files.OfferDeviceReads("/src/a.bin");
  h.AddJob("/src/a.bin", kSize);
  h.Run();
  EXPECT_EQ(h.files.DeviceReadsOf("/src/a.bin"), 0);
}

// A small file that fails whole holds no sector to prove the medium's
// answer with: it is read through its file system alone.
TEST(DeviceReads, AFileWithNothingReadToCompareIsNeverReadFromTheMedium) {
  for (bool fast : {true, false}) {
    EngineHarness h;
    h.settings.good_first = true;
    h.settings.skipblock = fast;
    h.settings.mark = false;
    h.files.AddPatternFile("/src/a.bin", 4096);
    h.files.AddBadRange("/src/a.bin", 0, 4096);
    h.files.OfferDeviceReads("/src/a.bin");
    h.AddJob("/src/a.bin", 4096);
    h.Run();
    EXPECT_EQ(h.files.DeviceReadsOf("/src/a.bin"), 0);
    RescueMap m;
    std::string why;
    ASSERT_TRUE(LoadRescueMap(h.files, "/dst/a.bin.map", &m, &why)) << why;
    EXPECT_EQ(m.Ranges(), (std::vector<R>{{0, 4096, '-'}}));
  }
}

}  // namespace
}  // namespace gleaner::testing
