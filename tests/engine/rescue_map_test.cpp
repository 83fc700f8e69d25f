// Rescue maps: the range bookkeeping, the file text, the map kept beside a
// damaged copy (and none beside a clean one), a continued copy that keeps the
// bad ranges its map knows, and the retry task over the fake file layer.
#include <gtest/gtest.h>

#include <map>

#include "engine/rescue_map.h"
#include "engine/retry_checks.h"
#include "engine_harness.h"

namespace gleaner {
// Readable failures: "{pos, size, status}".
inline void PrintTo(const MapRange& r, std::ostream* os) {
  *os << "{" << r.pos << ", " << r.size << ", '" << r.status << "'}";
}
}  // namespace gleaner

namespace gleaner::testing {
namespace {

using R = MapRange;

TEST(RescueMapRanges, MarkSplitsAndJoinsRuns) {
  struct Case {
    const char* name;
    std::vector<R> marks;  // applied in order on a 100-byte map
    std::vector<R> want;
  };
  const Case cases[] = {
      {"untouched", {}, {{0, 100, '?'}}},
      {"middle", {{40, 10, '-'}}, {{0, 40, '?'}, {40, 10, '-'}, {50, 50, '?'}}},
      {"neighbours join", {{0, 40, '+'}, {40, 10, '+'}}, {{0, 50, '+'}, {50, 50, '?'}}},
      {"hole filled joins three", {{0, 40, '+'}, {50, 50, '+'}, {40, 10, '+'}}, {{0, 100, '+'}}},
      {"overwrite spans runs", {{10, 10, '-'}, {30, 10, '-'}, {5, 40, '+'}}, {{0, 5, '?'}, {5, 40, '+'}, {45, 55, '?'}}},
      {"clipped at both ends", {{-5, 10, '-'}, {95, 20, '-'}}, {{0, 5, '-'}, {5, 90, '?'}, {95, 5, '-'}}},
      {"empty range ignored", {{10, 0, '-'}}, {{0, 100, '?'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RescueMap m(100);
    for (const R& r : c.marks) m.Mark(r.pos, r.size, r.status);
    EXPECT_EQ(m.Ranges(), c.want);
  }
}

TEST(RescueMapText, RoundTripKeepsRangesSourceAndSector) {
  RescueMap m(20480);
  m.Mark(0, 10240, '+');
  m.Mark(10240, 512, '-');
  m.Mark(10752, 9728, '+');
  m.source = "/media/disk/odd\nname\\x.bin";
  m.sectorSize = 2048;
  m.currentPos = 20480;
  m.currentStatus = '+';
  const std::string text = m.Text();
  // One comment line for the source, whatever its name holds.
  EXPECT_NE(text.find("# Source: /media/disk/odd\\x0aname\\\\x.bin\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0x00002800  0x00000200  -\n"), std::string::npos) << text;

  RescueMap back;
  std::string error;
  ASSERT_TRUE(RescueMap::Parse(text, &back, &error)) << error;
  EXPECT_EQ(back.Ranges(), m.Ranges());
  EXPECT_EQ(back.source, m.source);
  EXPECT_EQ(back.sectorSize, 2048);
  EXPECT_EQ(back.currentPos, 20480);
  EXPECT_EQ(back.currentStatus, '+');
}

// The source's file system, in a comment line ddrescuelog passes over: every
// field back as it was, a missing one as empty, a device with spaces whole.
TEST(RescueMapText, TheSourceVolumeLineComesBackFieldByField) {
  struct Case {
    std::string uuid, type, device;
  };
  const Case cases[] = {{"0b6c1f2e-4a7d-4c1e-9d1a-5e2f3a4b5c6d", "ext4", "/dev/sdb1"},
                        {"", "fuse.sshfs", "host:/my files"},
                        {"1234-ABCD", "", "/dev/disk/by-label/a\nb"},
                        {"", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    RescueMap m(4096);
    m.Mark(0, 4096, '-');
    m.source = "/media/u/disk/a.bin";
    m.volumeUuid = c.uuid;
    m.volumeType = c.type;
    m.volumeDevice = c.device;
    const std::string text = m.Text();
    EXPECT_EQ(text.find("# Source volume: ") != std::string::npos, !c.uuid.empty() || !c.device.empty()) << text;
    RescueMap back;
    std::string error;
    ASSERT_TRUE(RescueMap::Parse(text, &back, &error)) << error;
    EXPECT_EQ(back.volumeUuid, c.device.empty() && c.uuid.empty() ? "" : c.uuid);
    EXPECT_EQ(back.volumeType, c.device.empty() && c.uuid.empty() ? "" : c.type);
    EXPECT_EQ(back.volumeDevice, c.device);
    EXPECT_EQ(back.Ranges(), m.Ranges());
  }
}

TEST(RescueMapText, ParseRefusesWhatIsNotAMap) {
  using namespace std::string_literals;
  const std::pair<std::string, const char*> cases[] = {
      {"", "no status line"},
      {"0x0 \0\n"s, "not a status line"},
      {"0x0 +\n0x0 0x10 \0\n"s, "not a \"pos size status\""},
      {"# Source: /etc/shadow\\x00.bin\n0x0 +\n0x0 0x10 -\n", "NUL"},
      {"# Sector size: 1152921504606846976\n0x0 +\n0x0 0x10 -\n", "not a sector size"},
      {"# Sector size: 1000\n0x0 +\n0x0 0x10 -\n", "not a sector size"},
      {"hello world\n", "not a status line"},
      {"0x0 +\n0x0 0x10 x\n", "not a \"pos size status\""},
      {"0x0 +\n0x0 0x10 +\n0x20 0x10 -\n", "not contiguous"},
      {"0x0 +\n0x0 0x0 +\n", "not a \"pos size status\""},
      {"0x0 +\n0x0 0x10 + extra\n", "not a \"pos size status\""},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    RescueMap m;
    std::string error;
    EXPECT_FALSE(RescueMap::Parse(text, &m, &error));
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
  // Areas left not trimmed or not scraped keep their status (a retry trims and scrapes them).
  RescueMap m;
  std::string error;
  ASSERT_TRUE(RescueMap::Parse("# x\n0x10 /\n0x0 0x10 +\n0x10 0x10 *\n0x20 0x10 /\n", &m, &error)) << error;
  EXPECT_EQ(m.Ranges(), (std::vector<R>{{0, 16, '+'}, {16, 16, '*'}, {32, 16, '/'}}));
}

RescueMap LoadOrFail(fakes::FakeFileLayer& files, const std::string& path) {
  RescueMap m;
  std::string error;
  EXPECT_TRUE(LoadRescueMap(files, path, &m, &error)) << path << ": " << error;
  return m;
}

// The worked example: 20480 bytes, one bad sector at 10240, ten-sector blocks.
TEST(CopyMap, DamagedCopyKeepsAMapThatFollowsTheMark) {
  struct Case {
    const char* name;
    bool fast;
    std::vector<R> want;
  };
  const Case cases[] = {
      {"sectors", false, {{0, 10240, '+'}, {10240, 512, '-'}, {10752, 9728, '+'}}},
      // A block given up whole: not trimmed, its sectors never read one by one.
      {"fast", true, {{0, 10240, '+'}, {10240, 5120, '*'}, {15360, 5120, '+'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.settings.skipblock = c.fast;
    h.files.AddPatternFile("/src/f.bin", 20480);
    h.files.AddBadRange("/src/f.bin", 10240, 512);
    h.AddJob("/src/f.bin", 20480);
    h.Run();
    ASSERT_TRUE(h.files.HasFile("/dst/!_f.bin"));
    EXPECT_FALSE(h.files.HasFile("/dst/f.bin.map"));
    EXPECT_FALSE(h.files.HasFile("/dst/!_f.bin.map.tmp"));
    RescueMap m = LoadOrFail(h.files, "/dst/!_f.bin.map");
    EXPECT_EQ(m.Ranges(), c.want);
    EXPECT_EQ(m.source, "/src/f.bin");
    EXPECT_EQ(m.sectorSize, 512);
    EXPECT_EQ(m.currentStatus, '+');
  }
}

TEST(CopyMap, CleanCopyHasNoMapAndAStaleOneIsRemoved) {
  for (bool keepMap : {true, false}) {
    SCOPED_TRACE(keepMap ? "maps on" : "maps off");
    EngineHarness h;
    h.settings.rescue_map = keepMap;
    h.files.AddPatternFile("/src/clean.bin", 8000);
    h.files.AddPatternFile("/src/bad.bin", 8000);
    h.files.AddBadRange("/src/bad.bin", 0, 512);
    h.files.AddFile("/dst/clean.bin.map", "0x0 +\n0x0 0x10 -\n");  // from an older copy
    h.AddJob("/src/clean.bin", 8000);
    h.AddJob("/src/bad.bin", 8000);
    h.settings.copy_count = 1;
    h.Run();
    EXPECT_EQ(h.files.HasFile("/dst/clean.bin.map"), !keepMap);  // --no-map leaves files alone
    EXPECT_EQ(h.files.HasFile("/dst/!_bad.bin.map"), keepMap);
    if (!keepMap) {
      for (const auto& w : h.files.Writes()) EXPECT_EQ(w.path.find(".map"), std::string::npos) << w.path;
    }
  }
}

TEST(CopyMap, ContinuedCopyCarriesTheBadRangesItsMapKnows) {
  EngineHarness h;
  const int64_t size = 40960;
  h.files.AddPatternFile("/src/f.bin", size);
  // An earlier copy stopped after 30000 bytes; its map was saved at 20480 with
  // one bad sector at 5120 (zero-filled in the copy).
  std::string earlier = fakes::FakeFileLayer::PatternBytes(0, 30000);
  std::fill(earlier.begin() + 5120, earlier.begin() + 5632, '\0');
  h.files.AddFile("/dst/f.bin", earlier);
  RescueMap old(size);
  old.source = "/src/f.bin";
  old.Mark(0, 20480, '+');
  old.Mark(5120, 512, '-');
  int err = 0;
  ASSERT_TRUE(SaveRescueMap(h.files, "/dst/f.bin.map", old, &err));
  h.presenter.Script({fakes::ConflictReply{ConflictAnswer::Append}});
  h.AddJob("/src/f.bin", size);
  h.files.ClearRecords();
  h.Run();

  // Marked, counted and reported although nothing failed in this run.
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 1);
  EXPECT_EQ(h.state.BadSectors.load(), 1);
  ASSERT_TRUE(h.files.HasFile("/dst/!_f.bin"));
  const auto lines = h.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   # Bad sector 5120 - 5632 bytes (from the rescue map of the earlier copy)"),
            lines.end());
  // The append check compares what the map holds as read; the known bad
  // sector is not read again, and the copy is written from 20480 on only
  // (what the map did not know yet).
  auto reads = h.files.ReadsOf("/src/f.bin");
  ASSERT_FALSE(reads.empty());
  for (const auto& r : reads)
    EXPECT_TRUE(r.offset + r.length <= 5120 || r.offset >= 5632) << r.offset << "+" << r.length;
  for (const auto& w : h.files.Writes())
    if (w.path == "/dst/f.bin") EXPECT_GE(w.offset, 20480) << w.offset;
  std::string want = fakes::FakeFileLayer::PatternBytes(0, size);
  std::fill(want.begin() + 5120, want.begin() + 5632, '\0');
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/!_f.bin"), want));
  EXPECT_EQ(LoadOrFail(h.files, "/dst/!_f.bin.map").Ranges(),
            (std::vector<R>{{0, 5120, '+'}, {5120, 512, '-'}, {5632, size - 5632, '+'}}));
}

// A copy made earlier with two bad ranges, then retried.
struct RetryFixture {
  EngineHarness h;
  std::string source = AddEarlierDamagedCopy(h);
};

TEST(RetryTask, RangesReadableNowCompleteTheCopyAndDropMarkAndMap) {
  RetryFixture f;
  f.h.files.ClearRecords();
  f.h.Run();
  EXPECT_TRUE(SameBytes(f.h.files.Contents("/dst/f.bin"), f.source));
  EXPECT_FALSE(f.h.files.HasFile("/dst/!_f.bin"));
  EXPECT_FALSE(f.h.files.HasFile("/dst/!_f.bin.map"));
  EXPECT_FALSE(f.h.files.HasFile("/dst/f.bin.map"));
  EXPECT_EQ(f.h.state.FilesWithBadSectors.load(), 0);
  // Only the missing ranges were read, besides a few sectors the map calls
  // copied (the check that the source is this copy's).
  int64_t readBytes = 0;
  int samples = 0;
  for (const auto& r : f.h.files.ReadsOf("/src/f.bin")) {
    if ((r.offset >= 1024 && r.offset < 1536) || r.offset >= 25600) readBytes += r.result;
    else samples += 1;
  }
  EXPECT_EQ(readBytes, 512 + 4400);
  EXPECT_LE(samples, kRetrySampleSectors);
}

TEST(RetryTask, RangesStillBadChangeNothingAndKeepTheMap) {
  RetryFixture f;
  f.h.settings.skipblock = false;
  f.h.settings.copy_count = 2;  // a failed block falls back to sectors before anything is given up
  f.h.files.AddBadRange("/src/f.bin", 1024, 512);
  f.h.files.AddBadRange("/src/f.bin", 28000, 100);  // one sector of the tail stays bad
  const std::string before = f.h.files.Contents("/dst/!_f.bin");
  f.h.Run();
  std::string want = f.source;
  std::fill(want.begin() + 1024, want.begin() + 1536, '\0');
  std::fill(want.begin() + 27648, want.begin() + 28160, '\0');
  EXPECT_TRUE(SameBytes(f.h.files.Contents("/dst/!_f.bin"), want));
  EXPECT_FALSE(f.h.files.HasFile("/dst/f.bin"));
  EXPECT_EQ(LoadOrFail(f.h.files, "/dst/!_f.bin.map").Ranges(),
            (std::vector<R>{{0, 1024, '+'}, {1024, 512, '-'}, {1536, 26112, '+'}, {27648, 512, '-'},
                            {28160, 1840, '+'}}));
  EXPECT_EQ(f.h.state.FilesWithBadSectors.load(), 1);
  EXPECT_EQ(f.h.state.BadSectors.load(), 2);
}

}  // namespace
// A block an earlier copy gave up whole ('*', fast mode) and a bad range
// ('-') are trimmed from both edges and scraped sector by sector, each
// sector with the attempts and the pause, whatever the copy mode: only the
// sectors that fail on their own stay bad.
TEST(RetryTask, TrimsAndScrapesEveryAreaNotCopiedSectorBySector) {
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast mode" : "sector mode");
    RetryFixture f;
    RescueMap m(30000);
    m.source = "/src/f.bin";
    m.Mark(0, 30000, '+');
    m.Mark(10240, 5120, '*');  // one block given up whole
    m.Mark(20480, 2048, '-');
    int err = 0;
    ASSERT_TRUE(SaveRescueMap(f.h.files, "/dst/!_f.bin.map", m, &err));
    // The copy holds what its map calls copied.
    std::string copy = f.source;
    std::fill(copy.begin() + 10240, copy.begin() + 15360, '\0');
    std::fill(copy.begin() + 20480, copy.begin() + 22528, '\0');
    f.h.files.AddFile("/dst/!_f.bin", copy);
    f.h.settings.skipblock = fast;
    f.h.settings.copy_count = 2;
    f.h.files.AddBadRange("/src/f.bin", 11264, 512);
    f.h.files.AddBadRange("/src/f.bin", 13312, 1);
    f.h.files.AddBadRange("/src/f.bin", 21504, 512);
    f.h.files.ClearRecords();
    f.h.Run();
    EXPECT_EQ(LoadOrFail(f.h.files, "/dst/!_f.bin.map").Ranges(),
              (std::vector<R>{{0, 11264, '+'}, {11264, 512, '-'}, {11776, 1536, '+'}, {13312, 512, '-'},
                              {13824, 7680, '+'}, {21504, 512, '-'}, {22016, 7984, '+'}}));
    // Every read is one sector of an area the map did not call copied (each
    // bad one twice), but for the few sectors of the check of the source.
    std::map<int64_t, int> failed;
    int samples = 0;
    for (const auto& r : f.h.files.ReadsOf("/src/f.bin")) {
      // The check reads whole aligned pieces around a sector.
      if (r.length != 512) {
        samples += 1;
        continue;
      }
      EXPECT_TRUE((r.offset >= 10240 && r.offset < 15360) || (r.offset >= 20480 && r.offset < 22528)) << r.offset;
      if (r.result == 0) failed[r.offset] += 1;
    }
    EXPECT_LE(samples, kRetrySampleSectors);
    EXPECT_EQ(failed, (std::map<int64_t, int>{{11264, 2}, {13312, 2}, {21504, 2}}));
    EXPECT_EQ(f.h.waiter.Waits().size(), 6u);
    EXPECT_EQ(f.h.state.BadSectors.load(), 3);
    EXPECT_TRUE(SameBytes(f.h.files.ReadBack("/dst/!_f.bin", 11776, 1536), f.source.substr(11776, 1536)));
  }
}

// A retry writes nothing into a copy until its map and its source are shown
// to be that copy's: a map that covers less of the copy leaves the rest to
// be read (none of its block lines: all of it), a source of another size or
// other bytes where the map says copied is refused with the reason, and a
// map whose sector size is no medium's cannot be used.
TEST(RetryTask, ChecksItsInputsBeforeItWritesAByte) {
  const std::string header = "# Source: /src/f.bin\n# Sector size: 512\n0x00000000 +\n";
  struct Case {
    const char* name;
    std::string mapText;      // "" the fixture's map
    std::string otherSource;  // "" the map's; else --source names this content
    bool refused;
    std::string reason;       // part of the refusal's line
  };
  const std::string source = fakes::FakeFileLayer::PatternBytes(0, 30000);
  std::string older = source;
  older[100] ^= 0x11;  // the copy's '+' bytes differ from it at 0
  const Case cases[] = {
      {"a map without block lines: all of the copy is read again", header, "", false, ""},
      {"a map that stops early: the rest is read", header + "0x00000000 0x00000400 +\n0x00000400 0x00000200 -\n",
       "", false, ""},
      {"a source of another size", "", source.substr(0, 20000), true, "the map of \"/dst/!_f.bin\" covers"},
      {"a source whose bytes differ where the map says copied", "", older, true, "it is not a copy of that source"},
      {"a sector size of 2^63", "# Source: /src/f.bin\n# Sector size: 9223372036854775807\n0x00000000 +\n", "",
       true, "not a sector size"},
      {"a sector size that is no power of two", "# Source: /src/f.bin\n# Sector size: 1000\n0x00000000 +\n", "",
       true, "not a sector size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RetryFixture f;
    if (!c.mapText.empty()) f.h.files.AddFile("/dst/!_f.bin.map", c.mapText);
    if (!c.otherSource.empty()) {
      f.h.files.AddFile("/other/f.bin", c.otherSource);
      f.h.jobs.At(0).SourcePath = "/other/f.bin";
    }
    const std::string before = f.h.files.Contents("/dst/!_f.bin");
    f.h.files.ClearRecords();
    f.h.Run();
    if (c.refused) {
      EXPECT_EQ(f.h.jobs.At(0).Status.load(), FileStatus::Error);
      EXPECT_TRUE(f.h.files.WritesOf("/dst/!_f.bin").empty());
      EXPECT_EQ(f.h.files.Contents("/dst/!_f.bin"), before);
      EXPECT_TRUE(f.h.files.HasFile("/dst/!_f.bin.map"));
      bool said = false;
      for (const auto& l : f.h.RunLines()) said = said || l.find(c.reason) != std::string::npos;
      EXPECT_TRUE(said) << ::testing::PrintToString(f.h.RunLines());
    } else {
      EXPECT_EQ(f.h.jobs.At(0).Status.load(), FileStatus::Complete);
      EXPECT_TRUE(SameBytes(f.h.files.Contents("/dst/f.bin"), source));
      EXPECT_FALSE(f.h.files.HasFile("/dst/!_f.bin.map"));
    }
  }
}

}  // namespace gleaner::testing
