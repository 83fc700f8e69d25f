// The merge of copies that have rescue maps: a byte comes from a copy that
// read it, the majority wins a disagreement (logged), what no copy has stays
// zero and is marked bad in the output's map; copies without a map fill in
// by the first-non-zero rule.
#include <gtest/gtest.h>

#include "engine/engine_harness.h"
#include "engine/rescue_map.h"
#include "util/utils.h"

namespace gleaner::testing {
namespace {

struct MapMergeHarness : EngineHarness {
  MapMergeHarness() {
    settings.split_directory = "/out";
    settings.merge_output_name = "merged.bin";
  }
  // A copy and, when bad is given, its map saying those ranges were given up.
  void AddCopy(const std::string& path, const std::string& bytes, std::vector<MapRange> bad = {},
               bool withMap = true) {
    files.AddFile(path, bytes);
    AddJob(path, static_cast<int64_t>(bytes.size()));
    if (!withMap) return;
    RescueMap m(static_cast<int64_t>(bytes.size()));
    m.Mark(0, m.Size(), '+');
    for (const MapRange& r : bad) m.Mark(r.pos, r.size, '-');
    int err = 0;
    ASSERT_TRUE(SaveRescueMap(files, MapPathFor(path), m, &err));
  }
  std::vector<std::string> DetailLines() {
    std::vector<std::string> out;
    for (const std::string& l : LogLines())
      if (l.rfind("   # ", 0) == 0) out.push_back(l.substr(5));
    return out;
  }
};

TEST(MapMerge, RealZeroOfOneCopyBeatsGarbageWhereTheOtherGaveUp) {
  MapMergeHarness h;
  // Copy 1 read everything and holds real zeroes at 2..3; copy 2 was copied
  // "as is" and holds garbage there, but its map says it gave up 2..3.
  h.AddCopy("/c/one.bin", std::string("AB\0\0EF", 6));
  h.AddCopy("/c/two.bin", std::string("ABxyEF", 6), {{2, 2, '-'}});
  h.Run(RunMode::Merge);
  EXPECT_EQ(h.files.Contents("/out/merged.bin"), std::string("AB\0\0EF", 6));
  EXPECT_FALSE(h.files.HasFile("/out/merged.bin.map"));  // nothing stays bad
  EXPECT_EQ(h.state.FilesMerged.load(), 2);
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 0);
}

TEST(MapMerge, MajorityOfThreeWinsAndTheDisagreementIsLogged) {
  MapMergeHarness h;
  h.AddCopy("/c/a.bin", "0123456789");
  h.AddCopy("/c/b.bin", "01234XY789");
  h.AddCopy("/c/c.bin", "0123456789");
  h.Run(RunMode::Merge);
  EXPECT_EQ(h.files.Contents("/out/merged.bin"), "0123456789");
  auto details = h.DetailLines();
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0], "The copies disagree at offset 5 (2 Byte(s)): b.bin");
}

TEST(MapMerge, WhatNoCopyHasStaysZeroAndTheOutputMapSaysSo) {
  MapMergeHarness h;
  h.AddCopy("/c/a.bin", "abcdefghij", {{2, 3, '-'}});
  h.AddCopy("/c/b.bin", "abcXXXghij", {{3, 4, '-'}});
  h.Run(RunMode::Merge);
  // 2 from b, 3..4 from nobody, 5..6 from a.
  EXPECT_EQ(h.files.Contents("/out/merged.bin"), std::string("abc\0\0fghij", 10));
  RescueMap m;
  std::string error;
  ASSERT_TRUE(LoadRescueMap(h.files, "/out/merged.bin.map", &m, &error)) << error;
  EXPECT_EQ(m.Ranges(), (std::vector<MapRange>{{0, 3, '+'}, {3, 2, '-'}, {5, 5, '+'}}));
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 1);
  // The closing lines and the run report tell the bytes the map calls bad.
  EXPECT_EQ(h.state.MergeSkippedBytes.load(), 2);
  const auto lines = h.LogLines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.ends_with("Unreadable, not merged - 2 Byte(s)"); }),
            lines.end());
  auto details = h.DetailLines();
  EXPECT_NE(std::find(details.begin(), details.end(), "No copy holds 3 - 5 bytes; they stay zero"), details.end());
}

TEST(MapMerge, CopiesWithoutAMapFillWhatNoMappedCopyRead) {
  MapMergeHarness h;
  h.AddCopy("/c/mapped.bin", std::string("ab\0\0ef", 6), {{2, 2, '-'}});
  h.AddCopy("/c/plain.bin", std::string("zzc\0zz", 6), {}, /*withMap=*/false);
  h.Run(RunMode::Merge);
  // The mapped copy's bytes where it read them, the plain copy's non-zero ones elsewhere.
  EXPECT_EQ(h.files.Contents("/out/merged.bin"), std::string("abc\0ef", 6));
  EXPECT_FALSE(h.files.HasFile("/out/merged.bin.map"));
}

// What the merge cannot know it does not claim: a tie between the copies is
// logged and not known ('?') in the output's map; an existing output's
// non-zero bytes are never replaced (what no copy holds keeps what it had,
// and the log says so); nothing is written past the copies' real size, even
// where a map says more.
TEST(MapMerge, ATieIsNotKnownAnExistingOutputKeepsItsBytesAndNothingGoesPastTheCopies) {
  {
    MapMergeHarness h;
    h.AddCopy("/c/a.bin", "0123456789");
    h.AddCopy("/c/b.bin", "01234XY789");
    h.Run(RunMode::Merge);
    EXPECT_EQ(h.files.Contents("/out/merged.bin"), "0123456789");
    RescueMap m;
    std::string error;
    ASSERT_TRUE(LoadRescueMap(h.files, "/out/merged.bin.map", &m, &error)) << error;
    EXPECT_EQ(m.Ranges(), (std::vector<MapRange>{{0, 5, '+'}, {5, 2, '?'}, {7, 3, '+'}}));
    const auto details = h.DetailLines();
    EXPECT_NE(std::find(details.begin(), details.end(),
                        FormatText(msg::MergeTie, FormatSize(2), std::string("5"))),
              details.end())
        << ::testing::PrintToString(details);
  }
  {
    MapMergeHarness h;
    h.files.AddFile("/out/merged.bin", std::string("XY\0\0\0\0\0\0\0Z", 10));
    h.AddCopy("/c/a.bin", "abcdefghij", {{2, 3, '-'}});
    h.AddCopy("/c/b.bin", "abcXXXghij", {{3, 4, '-'}});
    h.Run(RunMode::Merge);
    EXPECT_EQ(h.files.Contents("/out/merged.bin"), std::string("XYc\0\0fghiZ", 10));
    const auto details = h.DetailLines();
    EXPECT_NE(std::find(details.begin(), details.end(), "No copy holds 3 - 5 bytes; the output keeps what it had there"),
              details.end())
        << ::testing::PrintToString(details);
  }
  {
    MapMergeHarness h;
    h.AddCopy("/c/short.bin", "abcde");
    RescueMap longer(10);
    longer.Mark(0, 10, '+');
    int err = 0;
    ASSERT_TRUE(SaveRescueMap(h.files, "/c/short.bin.map", longer, &err));
    h.AddCopy("/c/other.bin", "abcde");
    h.Run(RunMode::Merge);
    EXPECT_EQ(h.files.Contents("/out/merged.bin"), "abcde");
  }
}

// An existing output's own map counts: what it calls read stays (its zeros
// too, which are real) and is known in the merged map; where it says
// nothing was read and no copy holds the bytes, they stay bad.
TEST(MapMerge, AnExistingOutputsOwnMapCountsAsACopys) {
  struct Case {
    const char* name;
    std::vector<MapRange> own;  // the output's map
    std::string want;
    std::vector<MapRange> wantMap;  // empty: no map left (the merge is whole)
    bool saysKept;                  // "No copy holds 3 - 5 bytes; the output keeps what it had there"
  };
  const Case cases[] = {
      {"it read 0-5 and 9", {{0, 5, '+'}, {5, 4, '-'}, {9, 1, '+'}}, std::string("XY\0\0\0fghiZ", 10), {}, false},
      {"it read 0-3 only", {{0, 3, '+'}, {3, 7, '-'}}, std::string("XY\0\0\0fghiZ", 10),
       {{0, 3, '+'}, {3, 2, '-'}, {5, 5, '+'}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapMergeHarness h;
    h.files.AddFile("/out/merged.bin", std::string("XY\0\0\0\0\0\0\0Z", 10));
    RescueMap own(10);
    for (const MapRange& r : c.own) own.Mark(r.pos, r.size, r.status);
    int err = 0;
    ASSERT_TRUE(SaveRescueMap(h.files, "/out/merged.bin.map", own, &err));
    h.AddCopy("/c/a.bin", "abcdefghij", {{2, 3, '-'}});
    h.AddCopy("/c/b.bin", "abcXXXghij", {{3, 4, '-'}});
    h.Run(RunMode::Merge);
    EXPECT_EQ(h.files.Contents("/out/merged.bin"), c.want);
    RescueMap m;
    EXPECT_EQ(LoadRescueMap(h.files, "/out/merged.bin.map", &m, nullptr), !c.wantMap.empty());
    if (!c.wantMap.empty()) {
      EXPECT_EQ(m.Ranges(), c.wantMap);
    }
    const auto details = h.DetailLines();
    EXPECT_EQ(std::find(details.begin(), details.end(),
                        "No copy holds 3 - 5 bytes; the output keeps what it had there") != details.end(),
              c.saysKept)
        << ::testing::PrintToString(details);
  }
}

}  // namespace
}  // namespace gleaner::testing
