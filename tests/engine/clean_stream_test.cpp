// The clean stretch of a copy taken straight out of the read-ahead's
// buffers: a clean file is streamed whole, with no block loop and no copy of
// its bytes; on a damaged file the read core takes over at a point of its
// own grid, so the copy, its map, the bad ranges and every read after that
// point are what the read core alone makes; a cancel that comes while a
// lend waits for a read is honoured before anything is written.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "engine/rescue_map.h"
#include "engine/run_control.h"
#include "engine_harness.h"
#include "fakes/gated_file_layer.h"
#include "util/sha256.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using fakes::ReadRecord;

constexpr int64_t kKiB = 1024;
// Small chunks growing from 4 KiB, so a file of a few hundred KiB spans many
// reads and their edges fall inside blocks and large reads.
const ReadAheadTuning kChunks{4096, 64 * kKiB, 3600000000};
const std::string kSrc = "/src/f.bin";

// The reads of `all` from the first one at or past `from` on.
std::vector<ReadRecord> From(const std::vector<ReadRecord>& all, int64_t from) {
  auto it = std::find_if(all.begin(), all.end(), [&](const ReadRecord& r) { return r.offset >= from; });
  return {it, all.end()};
}

struct Outcome {
  std::string copy, sums;
  std::vector<MapRange> map;  // of the map kept beside a damaged copy (empty: none)
  std::vector<std::string> badRows;
  std::vector<int64_t> waits;
  std::vector<ReadRecord> reads, lends;
  FileStatus status = FileStatus::Waiting;
};

struct Case {
  const char* name;
  int64_t size;     // of the file
  int64_t listed;   // the size the job list has (a source that shrank since: more)
  std::function<void(FakeFileLayer&)> damage;
  // The core's reads after the hand-over are its reads without the stream.
  // Not so for a sector that fails once: whichever read meets it first takes
  // the failure (the stream's large read, or the first pass's own).
  bool sameReads = true;
};

Outcome Copy(const Case& c, bool goodFirst, bool fast, bool lend) {
  EngineHarness h;
  h.settings.good_first = goodFirst;
  h.settings.skipblock = fast;
  h.settings.copy_count = 2;
  h.settings.mark = false;
  h.settings.rescue_map = true;
  h.files.SetLargeReads(kChunks);
  h.files.SetLending(lend);
  h.files.AddPatternFile(kSrc, c.size);
  if (c.damage) c.damage(h.files);
  h.AddJob(kSrc, c.listed);
  h.Run();
  Outcome o;
  o.copy = h.files.Contents("/dst/f.bin");
  o.sums = h.files.HasFile("/dst/SHA256SUMS") ? h.files.Contents("/dst/SHA256SUMS") : "";
  RescueMap m;
  std::string why;
  if (h.files.HasFile("/dst/f.bin.map") && LoadRescueMap(h.files, "/dst/f.bin.map", &m, &why)) o.map = m.Ranges();
  o.badRows = h.view.EntriesStartingWith("BadRange");
  o.waits = h.waiter.Waits();
  o.reads = h.files.ReadsOf(kSrc);
  o.lends = h.files.LendsOf(kSrc);
  o.status = h.jobs.At(0).Status.load();
  return o;
}

TEST(CleanStream, ACleanFileIsLentWholeInPiecesOfItsReadsAndListedWithItsSum) {
  const int64_t size = 300 * kKiB + 1000;  // ends in a partial sector
  for (bool goodFirst : {false, true}) {
    SCOPED_TRACE(goodFirst ? "good data first" : "one pass");
    const Outcome o = Copy({"clean", size, size, nullptr}, goodFirst, true, true);
    const std::string want = FakeFileLayer::PatternBytes(0, size);
    EXPECT_TRUE(SameBytes(o.copy, want));
    EXPECT_EQ(o.status, FileStatus::Complete);
    // Not one block read by the copy itself: every byte came lent, in few pieces.
    EXPECT_TRUE(o.reads.empty()) << o.reads.size() << " reads, the first at " << o.reads[0].offset;
    int64_t lent = 0;
    for (const auto& l : o.lends) {
      EXPECT_EQ(l.offset, lent);
      lent += l.result;
    }
    EXPECT_EQ(lent, size);
    EXPECT_LE(o.lends.size(), 10u);  // 4 KiB doubling to 64 KiB: 4 + 8 + 16 + 32 + 64 * 4 ...
    // The sum hashed out of the lent buffers is the file's.
    Sha256 sha;
    sha.Update(want.data(), want.size());
    EXPECT_NE(o.sums.find(sha.HexFinal() + "  f.bin"), std::string::npos) << o.sums;
  }
}

TEST(CleanStream, OnDamageTheReadCoreGoesOnFromItsOwnGridAsWithoutTheStream) {
  const int64_t size = 600 * kKiB;
  // Damage inside a block and inside a large read, never on an edge of either.
  const std::vector<Case> cases = {
      // Lent before it fails: less than one block, none of it passed.
      {"a dead sector in the first block", size, size, [](FakeFileLayer& f) { f.AddBadRange(kSrc, 4608, 512); }},
      {"a dead sector far in", size, size, [](FakeFileLayer& f) { f.AddBadRange(kSrc, 333 * kKiB + 1536, 512); }},
      {"a sector that fails once", size, size, [](FakeFileLayer& f) { f.AddFlakyRange(kSrc, 77 * kKiB, 512, 1); },
       false},
      {"bad sectors up to the end", size, size,
       [](FakeFileLayer& f) { f.AddBadRange(kSrc, size - 9 * kKiB, 9 * kKiB); }},
      {"a source shorter than listed", size - 70 * kKiB + 512, size, nullptr},
  };
  for (const Case& c : cases) {
    for (bool goodFirst : {false, true}) {
      for (bool fast : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (goodFirst ? ", good data first" : ", one pass") +
                     (fast ? ", fast" : ", sectors"));
        const Outcome streamed = Copy(c, goodFirst, fast, true);
        const Outcome core = Copy(c, goodFirst, fast, false);
        ASSERT_FALSE(streamed.lends.empty());
        EXPECT_TRUE(SameBytes(streamed.copy, core.copy));
        EXPECT_EQ(streamed.map, core.map);
        EXPECT_EQ(streamed.badRows, core.badRows);
        EXPECT_EQ(streamed.waits, core.waits);
        EXPECT_EQ(streamed.status, core.status);
        // The stream's bytes were passed up to where the core's own reads begin,
        // and from there on the reads are the core's, one for one.
        ASSERT_FALSE(streamed.reads.empty());
        const int64_t handedOver = streamed.reads.front().offset;
        EXPECT_GE(streamed.lends.back().offset + streamed.lends.back().result, handedOver);
        if (c.sameReads) EXPECT_EQ(streamed.reads, From(core.reads, handedOver));
      }
    }
  }
}

// The read the stream waits for blocks until the test lets it go: the first
// physical read (made on the copy's own thread) or the second (on the
// read-ahead's). A cancel meanwhile returns at once, and the worker, when
// the read comes back, writes nothing and tells nothing.
TEST(CleanStream, ACancelWhileALendWaitsForItsReadIsHonouredBeforeAnythingIsWritten) {
  for (int blocked : {1, 2}) {
    SCOPED_TRACE(blocked == 1 ? "the copy's own read" : "the read-ahead's read");
    EngineHarness h;
    h.settings.mark = false;
    fakes::ReadGate gate;
    h.files.SetLargeReads(kChunks);
    h.files.SetLending(true);
    h.files.AddPatternFile(kSrc, 200 * kKiB);
    h.AddJob(kSrc, 200 * kKiB);
    std::atomic<int> reads{0};
    h.files.SetReadScript(kSrc, [&](fakes::ScriptedRead& r, int*) {
      if (++reads == blocked) gate.Block();
      return r.deliver(r.length);
    });
    EngineContext ctx = h.Ctx();
    RunController controller(ctx);
    h.presenter.SetHandshake(&controller.Conflicts());
    controller.Start(RunMode::Copy, h.settings);
    ASSERT_TRUE(gate.WaitArrived());
    const size_t entries = h.view.Entries().size();
    controller.Cancel();  // returns although the worker is inside the read
    EXPECT_FALSE(h.state.JobRunning.load());
    h.state.CancelRequested = false;  // what a new run's start does: the worker keeps its cancel
    gate.Open();
    controller.WaitIdle();
    EXPECT_TRUE(h.files.WritesOf("/dst/f.bin").empty());
    EXPECT_EQ(h.view.Entries().size(), entries);
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Waiting);
    EXPECT_EQ(h.state.BytesDone.load(), 0);
  }
}

}  // namespace
}  // namespace gleaner::testing
