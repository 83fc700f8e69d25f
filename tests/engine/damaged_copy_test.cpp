// The copy of one file from a failing medium: the exact reads, the bad
// ranges and what lands in the copy; the read loop's table also runs
// through its other user, the retry.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using fakes::ReadRecord;

// Runs the whole copy engine over a fake file layer with planted faults and compares what it did
// with exact expectations. Each test builds an EngineHarness, sets settings and faults, adds a job
// and calls Run; only then does it look at the recorded reads, waits, events and writes and at the
// bytes of the copy. Settings and faults must be in place before Run, because that call hands the
// settings to the worker and finishes the run before it returns. The small helpers build the
// expected read sequences. Many tests repeat with large reads on, and the same expectations must
// hold.
constexpr int EIO_ = 5;

// A read without its path and error number. Result 0 stands both for a failed read and for one at
// the end of a shortened source, so a test that must tell them apart compares whole ReadRecords
// instead.
struct Read {
  int64_t offset, length, result;
  bool operator==(const Read&) const = default;
};
// GoogleTest finds this operator and prints the reads in a failed comparison as offsets and
// lengths rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.offset << "," << r.length << "->" << r.result << "}";
}
// Keeps the order in which the reads were made, since the tests compare sequences, not sets.
std::vector<Read> ReadsOf(const EngineHarness& h, const std::string& path) {
  std::vector<Read> out;
  for (const auto& r : h.files.ReadsOf(path)) out.push_back({r.offset, r.length, r.result});
  return out;
}
// Successful sector reads only: the result equals the length. The bound "to" is the offset of the
// last read, not the end of the data: Sectors(5632, 9216) gives 8 reads and covers the bytes up to
// 9728.
std::vector<Read> Sectors(int64_t from, int64_t to, int64_t s = 512) {
  std::vector<Read> out;
  for (int64_t o = from; o <= to; o += s) out.push_back({o, s, s});
  return out;
}
std::vector<Read> Join(std::vector<std::vector<Read>> parts) {
  std::vector<Read> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Large reads in the file layer change how the reads are served, never which
// reads the copy makes: the tests below run with and without them. Small
// chunks, so files of a few blocks already span several.
const ReadAheadTuning kSmallChunks{4096, 16384, 60000};
// With large false the layer keeps its default, so one loop can run the same test body both ways.
void LargeReadsIf(EngineHarness& h, bool large) {
  if (large) h.files.SetLargeReads(kSmallChunks);
}

TEST(DamagedCopy, WorkedExampleReadsExactly) {
  for (bool large : {false, true}) {
  SCOPED_TRACE(large ? "large reads" : "direct reads");
  EngineHarness h;
  LargeReadsIf(h, large);
  h.files.AddPatternFile("/src/f.bin", 20480);
  h.files.AddBadRange("/src/f.bin", 10240, 512);
  h.AddJob("/src/f.bin", 20480);
  h.Run();

  std::vector<ReadRecord> expected = {
      {"/src/f.bin", 0, 5120, 5120, 0},
      {"/src/f.bin", 5120, 5120, 5120, 0},
      {"/src/f.bin", 10240, 5120, 0, EIO_},
      // A failed block read is no attempt at its first sector: it gets a read of its own.
      {"/src/f.bin", 10240, 512, 0, EIO_},
  };
  for (int64_t o = 10752; o <= 14336; o += 512) expected.push_back({"/src/f.bin", o, 512, 512, 0});
  expected.push_back({"/src/f.bin", 14848, 5120, 5120, 0});
  expected.push_back({"/src/f.bin", 19968, 5120, 512, 0});
  EXPECT_EQ(h.files.Reads(), expected);

  std::string want = FakeFileLayer::PatternBytes(0, 20480);
  std::fill(want.begin() + 10240, want.begin() + 10752, '\0');
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/!_f.bin"), want));
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.jobs.At(0).ResumeOffset.load(), 20480 - 512);  // bad ranges are not counted
  EXPECT_EQ(h.state.BadSectors.load(), 1);
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 1);
  EXPECT_EQ(h.state.BytesDone.load(), 20480);
  EXPECT_EQ(h.waiter.Waits(), std::vector<int64_t>{100});  // after the sector's attempt, not the block's
  // The range's row: start, length, the file's percent, ranges in the file / in the run.
  EXPECT_TRUE(h.view.Has("BadRange 0 10240 512 52% 1/1 Bad sector 10240 - 10752 bytes"));
  EXPECT_TRUE(h.view.Has("Note copy T Bad sector 10240 - 10752 bytes"));
  }
}

// Each case: a 10240-byte file (unless size says otherwise) with one fault,
// the settings, and the exact reads, waits and bad ranges that must follow.
struct LoopCase {
  const char* name;
  int64_t size;
  int attempts;
  bool skipBlock;
  std::function<void(FakeFileLayer&)> fault;
  std::vector<Read> reads;
  std::vector<int64_t> waits;
  std::vector<std::string> badRanges;  // event texts
  // A sector that fails a number of times counts the large read that met it
  // as one of them: the sequence then differs with large reads, by design.
  bool countsFailures = false;
  // The copy's alone: the retry reads sector by sector whatever the copy
  // mode, and refuses a source of another size than its map.
  bool copyOnly = false;
};

// The two users of the read loop: the copy in one pass, and the retry of a
// copy whose map has tried nothing yet (it sweeps the file with the loop).
enum class User { Copy, Retry };

void RunAs(User user, EngineHarness& h, const std::string& src, int64_t size) {
  if (user == User::Copy) {
    h.AddJob(src, size);
    h.Run();
    return;
  }
  h.files.AddFile("/dst/f.bin", std::string(static_cast<size_t>(size), '\0'));
  RescueMap m(size);
  m.source = src;
  int err = 0;
  ASSERT_TRUE(SaveRescueMap(h.files, "/dst/f.bin.map", m, &err));
  h.AddJob(src, size).CopyPath = "/dst/f.bin";
  h.settings.retry = true;
  h.files.ClearRecords();
  h.Run();
}

TEST(DamagedCopy, RetriesSectorStepsAndBadRanges) {
  const std::string src = "/src/f.bin";
  std::vector<LoopCase> cases = {
      {"three attempts at a dead sector (the failed block is none of them), then sector steps back to blocks",
       10240,
       3,
       false,
       [&](FakeFileLayer& f) { f.AddBadRange(src, 5120, 512); },
       Join({{{0, 5120, 5120}, {5120, 5120, 0}, {5120, 512, 0}, {5120, 512, 0}, {5120, 512, 0}},
             Sectors(5632, 9216),
             {{9728, 5120, 512}}}),
       {100, 100, 100},
       {"Bad sector 5120 - 5632 bytes"}},
      {"a block that fails once and whose sector then reads: no bad range, sector steps to the end",
       10240,
       2,
       false,
       [&](FakeFileLayer& f) { f.AddFlakyRange(src, 5120, 5120, 1); },
       Join({{{0, 5120, 5120}, {5120, 5120, 0}}, Sectors(5120, 9728)}),
       {},  // the failed block read was no attempt: no pause
       {},
       true},
      {"skip-block mode gives the whole block up",
       20480,
       1,
       true,
       [&](FakeFileLayer& f) { f.AddBadRange(src, 10240 + 1024, 512); },
       {{0, 5120, 5120}, {5120, 5120, 5120}, {10240, 5120, 0}, {15360, 5120, 5120}},
       {100},
       {"Bad sector 10240 - 15360 bytes"},
       false,
       true},
      {"skip-block mode with three attempts retries the block",
       10240,
       3,
       true,
       [&](FakeFileLayer& f) { f.AddBadRange(src, 0, 1); },
       {{0, 5120, 0}, {0, 5120, 0}, {0, 5120, 0}, {5120, 5120, 5120}},
       {100, 100, 100},
       {"Bad sector 0 - 5120 bytes"},
       false,
       true},
      {"a bad range in the short last part has that part's length (sector mode)",
       10240 + 300,
       1,
       false,
       [&](FakeFileLayer& f) { f.AddBadRange(src, 10240, 300); },
       {{0, 5120, 5120}, {5120, 5120, 5120}, {10240, 5120, 0}, {10240, 512, 0}},
       {100},
       {"Bad sector 10240 - 10540 bytes"}},
      {"a bad range in the short last part has that part's length (skip-block mode)",
       10240 + 300,
       1,
       true,
       [&](FakeFileLayer& f) { f.AddBadRange(src, 10240, 300); },
       {{0, 5120, 5120}, {5120, 5120, 5120}, {10240, 5120, 0}},
       {100},
       {"Bad sector 10240 - 10540 bytes"},
       false,
       true},
      {"a source shorter than its recorded size ends in one bad range up to the size, at once",
       10240,
       3,
       false,
       [&](FakeFileLayer& f) { f.Truncate(src, 8000); },
       {{0, 5120, 5120}, {5120, 5120, 2880}, {8000, 5120, 0}},
       {},
       {"The source is now 7.81 KB long (10.00 KB when the list was made): the rest from offset 8000 is one bad range",
        "Bad sector 8000 - 10240 bytes"},
       false,
       true},
  };
  for (User user : {User::Copy, User::Retry})
  for (bool large : {false, true})
  for (const auto& c : cases) {
    if ((large && c.countsFailures) || (user == User::Retry && c.copyOnly)) continue;
    SCOPED_TRACE(std::string(c.name) + (large ? " (large reads)" : "") + (user == User::Retry ? " (retry)" : ""));
    EngineHarness h;
    LargeReadsIf(h, large);
    h.settings.copy_count = c.attempts;
    h.settings.skipblock = c.skipBlock;
    h.settings.mark = false;
    h.files.AddPatternFile(src, c.size);
    c.fault(h.files);
    RunAs(user, h, src, c.size);
    EXPECT_EQ(ReadsOf(h, src), c.reads);
    EXPECT_EQ(h.waiter.Waits(), c.waits);
    std::vector<std::string> bad;
    for (const auto& e : h.view.Events())
      if (e.rfind("Bad sector ", 0) == 0 || e.rfind("The source is now", 0) == 0) bad.push_back(e);
    EXPECT_EQ(bad, c.badRanges);
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
    EXPECT_EQ(h.state.BytesDone.load(), c.size);
    EXPECT_EQ(h.state.BytesMoved.load(), c.size) << "a fresh copy got through every byte itself";
    // Zero-fill mode: the copy has the full size, readable bytes as read, zeroes elsewhere.
    std::string got = h.files.Contents("/dst/f.bin");
    ASSERT_EQ(static_cast<int64_t>(got.size()), c.size);
    std::string source = h.files.Contents(src);
    for (int64_t i = 0; i < c.size; ++i) {
      char want = i < static_cast<int64_t>(source.size()) ? source[static_cast<size_t>(i)] : '\0';
      if (got[static_cast<size_t>(i)] != want && got[static_cast<size_t>(i)] != '\0') {
        ADD_FAILURE() << "byte " << i << " is neither the source's nor zero";
        break;
      }
    }
  }
}

// A failed read delivers nothing, so a bad range holds zero bytes in both
// modes, whatever the buffer held before; "as is" writes them (allocated),
// zero-fill leaves a gap.
TEST(DamagedCopy, BadRangesHoldZeroesWrittenOrLeftAsAGap) {
  struct Case {
    const char* name;
    bool copyAsIs;
    int failedFill;  // -1: the failed read leaves the buffer alone
  };
  std::vector<Case> cases = {
      {"zero-fill", false, -1},
      {"as-is, the buffer still holds the previous block", true, -1},
      {"as-is, the failed read left garbage", true, 0xEE},
  };
  for (bool large : {false, true})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (large ? " (large reads)" : ""));
    EngineHarness h;
    LargeReadsIf(h, large);
    h.settings.copy_mode = c.copyAsIs;
    h.settings.mark = false;
    h.files.AddPatternFile("/src/f.bin", 10240);
    h.files.AddBadRange("/src/f.bin", 5120, 512);
    h.files.SetFailedReadFill(c.failedFill);
    h.AddJob("/src/f.bin", 10240);
    h.Run();
    std::string got = h.files.Contents("/dst/f.bin");
    ASSERT_EQ(got.size(), 10240u);
    EXPECT_TRUE(SameBytes(got.substr(5120, 512), std::string(512, '\0')));
    EXPECT_TRUE(SameBytes(got.substr(0, 5120), FakeFileLayer::PatternBytes(0, 5120)));
    EXPECT_TRUE(SameBytes(got.substr(5632), FakeFileLayer::PatternBytes(5632, 10240 - 5632)));
    // The bytes are the same in both modes, so only the list of writes tells written zeroes from a
    // gap.
    bool written = false;
    for (const auto& w : h.files.Writes()) written |= w.offset == 5120 && w.length == 512;
    EXPECT_EQ(written, c.copyAsIs);
  }
}

// The bad range runs from 5120 to the end at 6000, so no later write can stretch the copy over it.
// Without setting the length, the copy would stop at 5120.
TEST(DamagedCopy, ZeroFilledBadRangeAtTheEndStillGivesTheFullSize) {
  EngineHarness h;
  h.settings.mark = false;
  h.files.AddPatternFile("/src/f.bin", 6000);
  h.files.AddBadRange("/src/f.bin", 5120, 880);
  h.AddJob("/src/f.bin", 6000);
  h.Run();
  std::string want = FakeFileLayer::PatternBytes(0, 5120) + std::string(880, '\0');
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/f.bin"), want));
  // The tail was not written: the length was set.
  for (const auto& w : h.files.Writes()) EXPECT_LT(w.offset, 5120);
}

TEST(DamagedCopy, OffsetsBeyondFourGiB) {
  const int64_t base = (int64_t{1} << 32) + 4096;  // a resume point beyond 4 GiB
  const int64_t size = base + 20480;
  for (bool large : {false, true}) {
  SCOPED_TRACE(large ? "large reads" : "direct reads");
  EngineHarness h(/*keepProgress=*/false);
  LargeReadsIf(h, large);
  h.settings.mark = false;
  h.files.AddPatternFile("/src/big.bin", size);
  h.files.AddBadRange("/src/big.bin", base + 10240, 512);
  h.files.AddFile("/dst/big.bin", "");
  FileRecord& rec = h.AddJob("/src/big.bin", size);
  rec.ResumeOffset = base;
  h.state.ConflictAnswerValue = ConflictAnswer::Append;
  h.Run();

  auto reads = ReadsOf(h, "/src/big.bin");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front(), (Read{base, 5120, 5120}));
  EXPECT_EQ(reads[2], (Read{base + 10240, 5120, 0}));
  EXPECT_EQ(reads.back(), (Read{base + 19968, 5120, 512}));
  EXPECT_TRUE(h.view.Has("Note copy T Bad sector 4294981632 - 4294982144 bytes"));
  EXPECT_EQ(h.files.FileSize("/dst/big.bin"), size);
  EXPECT_TRUE(SameBytes(h.files.ReadBack("/dst/big.bin", base, 10240), FakeFileLayer::PatternBytes(base, 10240)));
  EXPECT_TRUE(SameBytes(h.files.ReadBack("/dst/big.bin", base + 10752, 20480 - 10752),
                        FakeFileLayer::PatternBytes(base + 10752, 20480 - 10752)));
  EXPECT_EQ(h.state.BytesDone.load(), size);  // resume offset plus what was passed
  EXPECT_EQ(h.state.BytesMoved.load(), size - base) << "the speed counts what was passed alone";
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  }
}

TEST(DamagedCopy, EmptyFileCompletesAtOnce) {
  EngineHarness h;
  h.files.AddFile("/src/empty", "");
  h.files.AddFile("/dst/old", "x");
  h.AddJob("/src/empty", 0);
  h.Run();
  // One read only looks whether a file of size 0 holds more (a /proc-like file).
  const auto reads = h.files.ReadsOf("/src/empty");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].offset, 0);
  EXPECT_EQ(reads[0].result, 0);
  EXPECT_TRUE(h.files.HasFile("/dst/empty"));
  EXPECT_EQ(h.files.FileSize("/dst/empty"), 0);
  // A size of 0 gives no ratio to compute, yet the file must still be reported as 100 percent.
  EXPECT_TRUE(h.view.Has("BytesPassed 0 100 -1"));
  EXPECT_TRUE(h.view.Has("FileFinished 0 Complete"));
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
}

TEST(DamagedCopy, CleanFileIsReadInBlocksWithOneProgressUpdateEach) {
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 12000);
  h.AddJob("/src/f.bin", 12000);
  h.Run();
  EXPECT_EQ(ReadsOf(h, "/src/f.bin"), (std::vector<Read>{{0, 5120, 5120}, {5120, 5120, 5120}, {10240, 5120, 1760}}));
  // Percentages are rounded down: 5120 of 12000 is 42.7 and shows as 42, 10240 is 85.3 and shows
  // as 85. The closing entry with -1 comes on top of the three block updates.
  EXPECT_EQ(h.view.EntriesStartingWith("BytesPassed 0"),
            (std::vector<std::string>{"BytesPassed 0 42 42", "BytesPassed 0 85 85", "BytesPassed 0 100 100",
                                      "BytesPassed 0 100 -1"}));
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/f.bin"), FakeFileLayer::PatternBytes(0, 12000)));
  EXPECT_TRUE(h.waiter.Waits().empty());
  // Mark is at its default here too, but without a bad range the name stays plain.
  EXPECT_FALSE(h.files.HasFile("/dst/!_f.bin"));
}

TEST(DamagedCopy, SectorSizeOfTheSourceVolumeSetsTheBlock) {
  for (bool large : {false, true}) {
  SCOPED_TRACE(large ? "large reads" : "direct reads");
  EngineHarness h;
  LargeReadsIf(h, large);
  h.settings.damages = 1;  // 5 sectors per block
  h.settings.mark = false;
  h.files.SetSectorSize("/cdrom", 2048);
  h.files.AddPatternFile("/cdrom/track.iso", 30000);
  h.files.AddBadRange("/cdrom/track.iso", 10240, 2048);
  h.AddJob("/cdrom/track.iso", 30000);
  h.Run();
  auto reads = ReadsOf(h, "/cdrom/track.iso");
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[0], (Read{0, 10240, 10240}));
  EXPECT_EQ(reads[1], (Read{10240, 10240, 0}));
  EXPECT_EQ(reads[2], (Read{10240, 2048, 0}));
  EXPECT_EQ(reads[3], (Read{12288, 2048, 2048}));
  EXPECT_TRUE(h.view.Has("Note copy T Bad sector 10240 - 12288 bytes"));
  }
}

}  // namespace
}  // namespace gleaner::testing
