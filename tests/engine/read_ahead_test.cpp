// Large physical reads under the copy: how many reach the medium, what
// happens at a failing range and after it, how their length follows the
// medium's speed, and that a read that never comes back holds nothing up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/read_ahead.h"
#include "engine_harness.h"
#include "fakes/gated_file_layer.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using fakes::ReadRecord;

constexpr int64_t kMiB = 1 << 20;
// Sized by doubling alone: the fake medium's speed is whatever the machine's is.
const ReadAheadTuning kTuning{4096, 256 << 10, 3600000000};

bool Overlaps(const ReadRecord& r, int64_t offset, int64_t length) {
  return r.offset < offset + length && offset < r.offset + r.length;
}

// One copy of `path` (size bytes) with large reads on or off; returns the
// reads the copy made.
struct CopyRun {
  EngineHarness h;
  std::vector<ReadRecord> logical, physical;
};

void RunCopy(CopyRun& run, const std::string& path, int64_t size, bool large, int attempts,
             const std::function<void(FakeFileLayer&)>& fault, ReadAheadTuning tuning = kTuning) {
  EngineHarness& h = run.h;
  if (large) h.files.SetLargeReads(tuning);
  h.settings.copy_count = attempts;
  h.settings.mark = false;
  h.files.AddPatternFile(path, size);
  if (fault) fault(h.files);
  h.AddJob(path, size);
  h.Run();
  run.logical = h.files.ReadsOf(path);
  run.physical = h.files.PhysicalReadsOf(path);
}

TEST(LargeReads, ACleanFileReachesTheMediumInFewGrowingReadsEachByteOnce) {
  CopyRun run;
  RunCopy(run, "/src/f.bin", 3 * kMiB + 1000, true, 1, nullptr);
  EXPECT_EQ(run.h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(SameBytes(run.h.files.Contents("/dst/f.bin"), FakeFileLayer::PatternBytes(0, 3 * kMiB + 1000)));
  EXPECT_EQ(run.logical.size(), static_cast<size_t>((3 * kMiB + 1000 + 5119) / 5120));
  ASSERT_LT(run.physical.size(), 25u);
  // Sequential, without gaps or repeats, starting small and growing to the largest length.
  int64_t expect = 0;
  for (const auto& r : run.physical) {
    EXPECT_EQ(r.offset, expect);
    expect += r.result;
  }
  EXPECT_EQ(expect, 3 * kMiB + 1000);
  EXPECT_EQ(run.physical.front().length, kTuning.minChunk);
  EXPECT_EQ(run.physical[1].length, 2 * kTuning.minChunk);
  EXPECT_EQ(run.physical[run.physical.size() / 2].length, kTuning.maxChunk);
}

TEST(LargeReads, AFailedLargeReadIsNeverRepeatedAndLargeReadsComeBackAfterIt) {
  struct Case {
    const char* name;
    int attempts;
    std::function<void(FakeFileLayer&)> fault;
    int64_t badAt;
    bool sameLogicalReads;  // as without large reads
    int64_t badRangesWanted;
  };
  const int64_t size = 2 * kMiB;
  const int64_t bad = 300 * 1024;  // one sector inside the first megabyte
  std::vector<Case> cases = {
      {"a dead sector", 1, [&](FakeFileLayer& f) { f.AddBadRange("/src/f.bin", bad, 512); }, bad, true, 1},
      {"a dead sector, three attempts", 3, [&](FakeFileLayer& f) { f.AddBadRange("/src/f.bin", bad, 512); }, bad,
       true, 1},
      // Fails once, reads on the retry: the large read takes the failure, and
      // the copy goes on in blocks instead of sector steps to the end.
      {"a block that fails once", 2, [&](FakeFileLayer& f) { f.AddFlakyRange("/src/f.bin", bad, 512, 1); }, bad,
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CopyRun with, without;
    RunCopy(with, "/src/f.bin", size, true, c.attempts, c.fault);
    RunCopy(without, "/src/f.bin", size, false, c.attempts, c.fault);
    EXPECT_EQ(with.h.files.Contents("/dst/f.bin"), without.h.files.Contents("/dst/f.bin"));
    EXPECT_EQ(with.h.state.BadSectors.load(), c.badRangesWanted);
    if (c.sameLogicalReads) {
      EXPECT_EQ(with.logical, without.logical);
    } else {
      EXPECT_EQ(with.logical.size(), static_cast<size_t>((size + 5119) / 5120));  // blocks only, as if clean
      EXPECT_GT(without.logical.size(), 5 * with.logical.size());
    }

    // Exactly one large read met the fault; no other large read touches its range.
    const int64_t block = 5120;
    std::vector<ReadRecord> failedLarge;
    for (const auto& r : with.physical)
      if (r.length > block && r.err != 0) failedLarge.push_back(r);
    ASSERT_EQ(failedLarge.size(), 1u);
    const ReadRecord failed = failedLarge[0];
    EXPECT_TRUE(Overlaps(failed, c.badAt, 512));
    size_t after = 0;
    for (size_t i = 0; i < with.physical.size() && after == 0; ++i)
      if (with.physical[i].offset >= failed.offset + failed.length) after = i;
    for (const auto& r : with.physical) {
      if (r.length > block && !(r.offset == failed.offset && r.err != 0)) {
        EXPECT_FALSE(Overlaps(r, failed.offset, failed.length)) << r.offset << "+" << r.length;
      }
    }
    // Large reads again past the failed range: small first, then growing.
    ASSERT_GT(after, 0u);
    EXPECT_EQ(with.physical[after].length, kTuning.minChunk);
    EXPECT_EQ(with.physical.back().offset + with.physical.back().result, size);
    EXPECT_GT(with.physical[after + 3].length, kTuning.minChunk);
  }
}

TEST(LargeReads, UnderDenseDamageLargeReadsBackOffAndComeBackPastIt) {
  // A bad sector every 20 KiB through the first MiB, then clean: nearly every
  // large read there would fail. Backing off, few do; lone failures far apart
  // are each followed by large reads at once.
  const int64_t size = 4 * kMiB;
  const int64_t block = 5120;
  ReadAheadTuning backoff = kTuning;
  backoff.minChunk = 8192;  // every large read longer than a block
  backoff.maxBackoff = 128 << 10;
  ReadAheadTuning eager = backoff;
  eager.maxBackoff = 0;  // large reads re-armed right after every failed one
  auto dense = [](FakeFileLayer& f) {
    for (int64_t at = 7 * 512; at < kMiB; at += 20 << 10) f.AddBadRange("/src/f.bin", at, 512);
  };
  auto twoLone = [](FakeFileLayer& f) {
    f.AddBadRange("/src/f.bin", 300 << 10, 512);
    f.AddBadRange("/src/f.bin", 2 * kMiB + (300 << 10), 512);
  };
  struct Case {
    const char* name;
    std::function<void(FakeFileLayer&)> fault;
    int64_t damageEnd;       // no failing sector from here on
    size_t maxFailedLarge;   // with back-off
    int64_t largeAgainFrom;  // the first large read past the last failing one starts before here
  };
  // Dense: the distance doubles from minChunk to maxBackoff (5 failures),
  // then one failed large read per maxBackoff of damage, one more at its end.
  const size_t denseFailures = 5 + kMiB / backoff.maxBackoff + 1;
  const std::vector<Case> cases = {
      {"dense damage", dense, kMiB, denseFailures, kMiB + backoff.maxBackoff + 2 * backoff.maxChunk},
      {"two lone sectors", twoLone, 2 * kMiB + (301 << 10), 2, 2 * kMiB + (301 << 10) + backoff.maxChunk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CopyRun with, without, eagerRun;
    RunCopy(with, "/src/f.bin", size, true, 1, c.fault, backoff);
    RunCopy(without, "/src/f.bin", size, false, 1, c.fault);
    RunCopy(eagerRun, "/src/f.bin", size, true, 1, c.fault, eager);
    // The copy is the one made without large reads, read for read.
    EXPECT_EQ(with.h.files.Contents("/dst/f.bin"), without.h.files.Contents("/dst/f.bin"));
    EXPECT_EQ(with.logical, without.logical);
    EXPECT_EQ(with.h.state.BadSectors.load(), without.h.state.BadSectors.load());

    auto failedLarge = [&](const std::vector<ReadRecord>& reads) {
      std::vector<ReadRecord> failed;
      for (const auto& r : reads)
        if (r.length > block && r.err != 0) failed.push_back(r);
      return failed;
    };
    const auto failed = failedLarge(with.physical);
    EXPECT_LE(failed.size(), c.maxFailedLarge);
    if (c.maxFailedLarge > 2) {
      EXPECT_GT(failedLarge(eagerRun.physical).size(), 2 * failed.size());
    }
    // No large read touches a range a large read failed on.
    for (const auto& f : failed) {
      for (const auto& r : with.physical) {
        if (r.length > block && !(r.offset == f.offset && r.err != 0)) {
          EXPECT_FALSE(Overlaps(r, f.offset, f.length)) << r.offset << "+" << r.length;
        }
      }
    }
    // Past the damage the large reads come back, small first, and serve the rest of the file.
    ASSERT_FALSE(failed.empty());
    auto again = std::find_if(with.physical.begin(), with.physical.end(), [&](const ReadRecord& r) {
      return r.offset == failed.back().offset && r.err != 0;
    });
    again = std::find_if(again, with.physical.end(), [&](const ReadRecord& r) { return r.length > block && r.err == 0; });
    ASSERT_NE(again, with.physical.end());
    EXPECT_GE(again->offset, c.damageEnd - backoff.maxChunk);
    EXPECT_LT(again->offset, c.largeAgainFrom);
    EXPECT_EQ(again->length, backoff.minChunk);
    for (auto r = again; r != with.physical.end(); ++r) {
      EXPECT_GT(r->length, block) << r->offset;
    }
    EXPECT_EQ(with.physical.back().offset + with.physical.back().result, size);
  }
}

TEST(LargeReads, TheReadLengthFollowsTheMediumsSpeed) {
  // A medium whose speed the test sets; the clock moves by the reads' durations.
  struct Medium {
    std::mutex m;
    int64_t nowUs = 0;
    int64_t bytesPerSecond = 1000000000;
    std::vector<int64_t> lengths;
  };
  auto medium = std::make_shared<Medium>();
  ReadAheadTuning tuning;  // the defaults the program uses
  ReadAhead ahead(
      [medium](int64_t, void* buf, int64_t len, int*) -> int64_t {
        std::lock_guard g(medium->m);
        std::memset(buf, 7, static_cast<size_t>(len));
        medium->nowUs += len * 1000000 / medium->bytesPerSecond;
        medium->lengths.push_back(len);
        return len;
      },
      4096, tuning,
      [medium] {
        std::lock_guard g(medium->m);
        return medium->nowUs;
      });
  std::vector<char> buf(5120);
  int64_t pos = 0, n = 0;
  auto readMiB = [&](int64_t mib) {
    for (int64_t end = pos + mib * kMiB; pos < end; pos += 5120) ASSERT_TRUE(ahead.Read(pos, buf.data(), 5120, &n));
  };
  readMiB(64);  // fast disk: the largest reads
  EXPECT_EQ(ahead.NextChunk(), tuning.maxChunk);
  {
    std::lock_guard g(medium->m);
    medium->bytesPerSecond = 1000000;  // 1 MB/s
  }
  readMiB(40);
  // Small reads now, each within the wanted duration at 1 MB/s.
  EXPECT_EQ(ahead.NextChunk(), tuning.minChunk);
  std::lock_guard g(medium->m);
  for (size_t i = medium->lengths.size() - 5; i < medium->lengths.size(); ++i)
    EXPECT_LE(medium->lengths[i] * 1000000 / medium->bytesPerSecond, 100000);
}

TEST(LargeReads, RequestsLargerThanTheChunksAreServedWholeAndLargeOnesDirectly) {
  FakeFileLayer files;
  files.SetLargeReads(kTuning);
  files.AddPatternFile("/src/f.bin", 3 * kMiB);
  int err = 0;
  auto src = files.OpenSource("/src/f.bin", true, &err);
  std::vector<char> buf(kMiB);
  // Larger than a small chunk: gathered from several.
  for (int64_t pos = 0; pos < kMiB; pos += 200 << 10) {
    const int64_t len = std::min<int64_t>(200 << 10, kMiB - pos);
    ASSERT_EQ(src->ReadAt(pos, buf.data(), len, &err), len);
    EXPECT_EQ(std::string(buf.data(), len), FakeFileLayer::PatternBytes(pos, len));
  }
  // The network copy's own large reads reach the medium as they are.
  files.ClearRecords();
  ASSERT_EQ(src->ReadAt(kMiB, buf.data(), kMiB, &err), kMiB);
  EXPECT_EQ(std::string(buf.data(), kMiB), FakeFileLayer::PatternBytes(kMiB, kMiB));
  auto physical = files.PhysicalReadsOf("/src/f.bin");
  EXPECT_TRUE(std::any_of(physical.begin(), physical.end(),
                          [](const ReadRecord& r) { return r.offset == kMiB && r.length == kMiB; }));
}

// Lent bytes are never read over while they are held, however far reading
// goes on. What a large read could not deliver is never lent nor read
// again, and lending goes on past it.
TEST(LargeReads, LentBytesStayAsReadWhileHeldAndAFailedRangeIsNotLent) {
  const int64_t size = 2 * kMiB + 512;
  const int64_t bad = kMiB + 4096;
  auto ahead = std::make_unique<ReadAhead>(
      [&](int64_t offset, void* buf, int64_t len, int* err) -> int64_t {
        if (offset <= bad && bad < offset + len) {
          *err = 5;
          return -1;
        }
        const int64_t n = std::clamp<int64_t>(size - offset, 0, len);
        const std::string bytes = FakeFileLayer::PatternBytes(offset, n);
        std::memcpy(buf, bytes.data(), static_cast<size_t>(n));
        return n;
      },
      4096, kTuning);
  std::vector<LentBytes> held;
  int64_t pos = 0;
  for (LentBytes b; pos < bad && ahead->Lend(pos, bad - pos, &b); pos += b.len) {
    ASSERT_GT(b.len, 0);
    held.push_back(b);
  }
  EXPECT_LT(pos, bad + 4096);  // stopped at the failed read
  EXPECT_GE(pos, bad - kTuning.maxChunk);
  LentBytes none;
  EXPECT_FALSE(ahead->Lend(bad, 512, &none));
  int64_t at = 0;
  for (const LentBytes& b : held) {
    EXPECT_TRUE(SameBytes(std::string(b.data, static_cast<size_t>(b.len)), FakeFileLayer::PatternBytes(at, b.len))) << at;
    at += b.len;
  }
  held.clear();
  // Past the failed range (never read again): lent again, to the end of the
  // file, where a lend holds nothing.
  pos = bad + 4096;
  LentBytes b;
  while (!ahead->Lend(pos, size, &b) && pos < bad + kTuning.maxChunk) pos += 4096;
  while (b.len > 0) {
    EXPECT_TRUE(SameBytes(std::string(b.data, static_cast<size_t>(b.len)), FakeFileLayer::PatternBytes(pos, b.len)))
        << pos << "+" << b.len;
    pos += b.len;
    if (!ahead->Lend(pos, size, &b)) break;
  }
  EXPECT_EQ(pos, size);
  EXPECT_EQ(ahead->FailedReads(), 1);
}

// The network copy keeps several large reads on a share's link at once: the
// layer must not make them one after another.
TEST(LargeReads, LargeReadsFromSeveralThreadsReachTheMediumAtOnce) {
  FakeFileLayer files;
  files.SetLargeReads(kTuning);
  files.AddPatternFile("/src/f.bin", 4 * kMiB);
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool together = false;
  };
  auto sh = std::make_shared<Shared>();
  files.SetReadScript("/src/f.bin", [sh](fakes::ScriptedRead& r, int*) -> int64_t {
    {
      std::unique_lock lk(sh->m);
      ++sh->arrived;
      sh->cv.notify_all();
      // The first answers only once the second is at the medium beside it.
      if (r.offset == 0) sh->together = sh->cv.wait_for(lk, std::chrono::seconds(10), [&] { return sh->arrived >= 2; });
    }
    return r.deliver(r.length);
  });
  int err = 0;
  std::shared_ptr<SourceFile> src = files.OpenSource("/src/f.bin", true, &err);
  ASSERT_TRUE(src);
  auto readAt = [src](int64_t at) {
    std::vector<char> buf(kReadAheadDirectFrom);
    int e = 0;
    const int64_t n = src->ReadAt(at, buf.data(), kReadAheadDirectFrom, &e);
    return n == kReadAheadDirectFrom && std::string(buf.data(), n) == FakeFileLayer::PatternBytes(at, n);
  };
  std::thread first([&] { EXPECT_TRUE(readAt(0)); });
  {
    std::unique_lock lk(sh->m);
    sh->cv.wait_for(lk, std::chrono::seconds(10), [&] { return sh->arrived >= 1; });
  }
  EXPECT_TRUE(readAt(kMiB));
  first.join();
  EXPECT_TRUE(sh->together) << "the second large read waited for the first";
}

TEST(LargeReads, AReadAheadThatNeverComesBackDoesNotHoldUpTheEnd) {
  // The third physical read (the one made ahead of the copy) blocks until the test lets it go.
  auto gate = std::make_shared<fakes::ReadGate>();
  auto reads = std::make_shared<std::atomic<int>>(0);
  auto ahead = std::make_unique<ReadAhead>(
      [gate, reads](int64_t, void* buf, int64_t len, int*) -> int64_t {
        if (++*reads == 3) gate->Block();
        std::memset(buf, 1, static_cast<size_t>(len));
        return len;
      },
      4096, kTuning);
  std::vector<char> buf(8192);
  int64_t n = 0;
  ASSERT_TRUE(ahead->Read(0, buf.data(), 4096, &n));
  ASSERT_TRUE(ahead->Read(4096, buf.data(), 8192, &n));
  EXPECT_TRUE(gate->WaitArrived());
  ahead.reset();  // returns although the read in flight never does
  gate->Open();   // its late result goes nowhere
}

}  // namespace
}  // namespace gleaner::testing
