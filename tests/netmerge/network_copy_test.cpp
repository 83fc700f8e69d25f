// One network attempt at a time, over an in-memory file layer whose source
// misbehaves the way broken shares do.
#include "engine/network_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/abandonable.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "fakes/fake_file_layer.h"
#include "fakes/gated_file_layer.h"
#include "fakes/recording_run_view.h"
#include "util/utils.h"

namespace gleaner {
namespace {

using fakes::FakeFileLayer;
using fakes::ReadScript;
using fakes::ScriptedRead;
using Bytes = std::string;

Bytes Pattern(std::size_t n, unsigned seed = 1) { return FakeFileLayer::SeededBytes(static_cast<int64_t>(n), seed); }

constexpr int64_t kUnit = NetworkCopy::kTransferUnit;
const std::string kSrc = "/share/data.bin";
const std::string kDst = "/dest/data.bin";

struct Fixture : ::testing::Test {
  // Replaced by a fresh one for each case of a table.
  std::unique_ptr<FakeFileLayer> fs = std::make_unique<FakeFileLayer>();
  RunState st;
  fakes::RecordingRunView view;
  FileRecord rec;
  std::vector<std::string> details;
  bool cancel = false;
  std::vector<int64_t> waits;  // pauses asked for by the copy
  std::atomic<int64_t> clockMs{0};  // the copy's clock: moved by its pauses and by read scripts

  void SetSource(Bytes data, std::time_t mtime = 0) {
    rec.Size = static_cast<int64_t>(data.size());
    rec.SourcePath = kSrc;
    st.BytesTotal = rec.Size;
    st.FilesTotal = 1;
    st.NetworkFilesLeft = 1;
    st.NetworkBytesLeft = rec.Size;
    fs->AddFile(kSrc, data);
    fs->SetModificationTime(kSrc, mtime);
  }
  Bytes Data(const std::string& path) const { return fs->Contents(path); }
  // A copy that ends early leaves its reads in flight to finish on their own
  // threads; they read the fake layer and the test's scripts, so those stay
  // until the reads are back (a blocked one the test never lets go is left).
  static void AwaitReadsInFlight() {
    for (int i = 0; i < 500 && AbandonedCalls() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override { AwaitReadsInFlight(); }
  RunBooks books{st, view, RunMode::Network};
  std::deque<FileCopyContext> contexts;  // one per copy made (each over the file layer of its time)
  NetworkCopy Make(int64_t readTimeoutMs = 60000, int64_t durableEveryMs = 0) {
    contexts.push_back(FileCopyContext{.files = *fs,
                                       .sideFiles = *fs,
                                       .books = books,
                                       .record = rec,
                                       .cancelled = [this] { return cancel || cancelFromOtherThread.load(); },
                                       .wait =
                                           [this](int64_t ms) {
                                             waits.push_back(ms);
                                             clockMs += ms;
                                             return !cancel;
                                           },
                                       .logDetail = [this](const std::string& t) { details.push_back(t); },
                                       .publish = [this](RunEvent e) { view.Publish(std::move(e)); }});
    return NetworkCopy(contexts.back(),
                       {.readTimeoutMs = readTimeoutMs,
                        .clockMs = [this] { return clockMs.load(); },
                        .durableEveryMs = durableEveryMs},
                       0);
  }
  std::atomic<bool> cancelFromOtherThread{false};
  // Attempts until one is not a failed attempt (bounded so a fault cannot hang the test).
  AttemptResult UntilDone(NetworkCopy& nc, int maxAttempts = 20) {
    AttemptResult r = AttemptResult::FailedAttempt;
    for (int i = 0; i < maxAttempts && r == AttemptResult::FailedAttempt; ++i) r = nc.Attempt(kSrc, kDst);
    return r;
  }
  std::vector<int64_t> WriteLengths() {
    std::vector<int64_t> v;
    for (auto& w : fs->WritesOf(kDst)) v.push_back(w.length);
    return v;
  }
};

using NetworkCopyTest = Fixture;

constexpr int64_t kFails = -1;

// The first attempt's reads deliver these counts in turn (kFails: the read
// fails), each capped by what the source still has; later attempts read
// plainly.
ReadScript FirstAttemptServes(std::vector<int64_t> served) {
  auto next = std::make_shared<std::size_t>(0);
  return [served, next](ScriptedRead& c, int* err) -> int64_t {
    if (c.openNumber > 1) return c.deliver(c.length);
    const int64_t n = *next < served.size() ? served[(*next)++] : kFails;
    if (n == kFails) {
      *err = EIO;
      return 0;
    }
    return c.deliver(std::min(n, c.length));
  };
}

TEST_F(NetworkCopyTest, CopiesInTransferUnitsAndEndsOnlyAtAReadOfZero) {
  struct Case {
    int64_t size;
    std::vector<int64_t> writes;    // one per transfer unit
    std::vector<int64_t> readsGot;  // reads take several units at once
  };
  const Case cases[] = {
      {100000, {kUnit, kUnit, 1696}, {100000, 0}},
      {98304, {kUnit, kUnit}, {98304, 0}},
      {0, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fs = std::make_unique<FakeFileLayer>();
    st.BytesDone = 0;
    st.FileNetworkReceived = 0;
    rec.Status = FileStatus::Waiting;
    view.Clear();
    SetSource(Pattern(static_cast<std::size_t>(c.size)), 1001);
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
    EXPECT_EQ(WriteLengths(), c.writes);
    std::vector<int64_t> got;
    for (auto& r : fs->ReadsOf(kSrc)) got.push_back(r.result);
    EXPECT_EQ(got, c.readsGot);
    EXPECT_EQ(Data(kDst), Data(kSrc));
    EXPECT_EQ(rec.Status, FileStatus::Complete);
    EXPECT_EQ(view.LastRowStatus(0), FileStatus::Complete);
    EXPECT_EQ(view.LastRowPercent(0), 100);
    EXPECT_EQ(st.NetworkFilesLeft, 0);
    EXPECT_EQ(st.NetworkBytesLeft, 0);
    std::time_t mtime = 0;
    EXPECT_TRUE(fs->ModificationTime(kDst, &mtime));
    EXPECT_EQ(mtime, 1000) << "two-second resolution, rounded down";
    bool bypassed = false;  // by the last open of the source
    for (const auto& o : fs->Opens())
      if (o.source) bypassed = o.bypassCache;
    EXPECT_TRUE(bypassed);
  }
}

// A destination this record did not write (an Append onto an existing file)
// is compared with the source whole before it is continued, and the
// comparison is said.
TEST_F(NetworkCopyTest, ContinuesADestinationHoldingTheFirstBytes) {
  Bytes src = Pattern(100000);
  SetSource(src);
  fs->AddFile(kDst, Bytes(src.begin(), src.begin() + 50000));
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_EQ(Data(kDst), src);
  EXPECT_EQ(view.PublishedOf(RunEventKind::BytesPassed).front().As<ev::BytesPassed>().filePercent, 50000 * 100 / 100000);
  for (auto& w : fs->WritesOf(kDst)) EXPECT_GE(w.offset, 50000) << "bytes that arrived are not written again";
  EXPECT_EQ(st.BytesDone, 100000) << "every byte counts once: those found equal, then the new ones";
  EXPECT_EQ(st.BytesMoved, 50000 + nc.BytesReread()) << "the speed counts what the link delivered, not what was there";
  EXPECT_EQ(st.FileNetworkReceived, 100000);
  EXPECT_EQ(nc.BytesReread(), 50000);
  EXPECT_EQ(details, std::vector<std::string>{FormatText(msg::AppendCompared, FormatSize(50000), kDst, "50000")});
  // From then on the file is the record's own: a later attempt checks only its end.
  ASSERT_NE(rec.Copy(), nullptr);
  EXPECT_EQ(rec.Copy()->path, kDst);
}

// An existing destination of the recorded size is continued like any other:
// checked against the source, never taken as complete unseen.
TEST_F(NetworkCopyTest, DestinationOfTheRecordedSizeIsCheckedBeforeItIsComplete) {
  Bytes src = Pattern(70000);
  SetSource(src);
  Bytes spoiled = src;
  spoiled[69000] ^= 0xff;
  for (const Bytes& dest : {src, spoiled}) {
    const bool same = dest == src;
    SCOPED_TRACE(same ? "identical" : "last bytes differ");
    fs->AddFile(kDst, dest);
    fs->ClearRecords();
    details.clear();
    rec.Status = FileStatus::Waiting;
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
    EXPECT_EQ(Data(kDst), src);
    EXPECT_EQ(nc.BytesReread(), 70000);
    EXPECT_EQ(fs->WritesOf(kDst).empty(), same);
    EXPECT_EQ(details.size(), same ? 1u : 2u);  // the comparison, and the repair
    EXPECT_EQ(rec.Status, FileStatus::Complete);
    EXPECT_EQ(view.LastRowStatus(0), FileStatus::Complete);
  }
}

TEST_F(NetworkCopyTest, DestinationLongerThanItsSourceIsAnErrorAndKept) {
  Bytes src = Pattern(70000);
  SetSource(src);
  Bytes longer = src;
  longer.push_back(1);
  fs->AddFile(kDst, longer);
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Error);
  EXPECT_EQ(nc.ErrorText(), "the copy (" + FormatSize(70001) + ") is longer than its source (" + FormatSize(70000) + ")");
  EXPECT_EQ(Data(kDst), longer);
  EXPECT_NE(rec.Status, FileStatus::Complete);
}

// Runs of a page of zeros or more are read again, after a pause, before the
// file is called complete, wherever they start: a share client may have
// made them up for a lost request.
TEST_F(NetworkCopyTest, ZeroPagesAreReadAgainBeforeTheFileIsComplete) {
  const int64_t size = 100000, len = 3 * 4096;
  struct Case {
    const char* name;
    bool realZeros;      // the source itself has zeros there
    bool reReadFails;    // the link is down when they are read again
    std::vector<std::string> details;
    int32_t failedAttempts;
    int64_t at = 8192;   // where the zeros start
  };
  const std::vector<Case> cases = {
      {"made-up zeros are found and copied again", false, false,
       {FormatSize(len) + " at offset 8192 had arrived as zeros, read again they differed and were copied again"}, 0},
      {"real zeros stay as they are", true, false, {}, 0},
      {"a failed re-read is a failed attempt; the next one repairs", false, true,
       {FormatSize(size - 8192) + " at offset 8192 differed from the source and were copied again"}, 1},
      {"made-up zeros that start inside a page", false, false,
       {FormatSize(len) + " at offset 9056 had arrived as zeros, read again they differed and were copied again"}, 0,
       9056},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t at = c.at;
    fs = std::make_unique<FakeFileLayer>();
    details.clear();
    waits.clear();
    rec.Status = FileStatus::Waiting;
    st.FileNetworkErrors = 0;
    Bytes src = Pattern(size, 3);
    if (c.realZeros) std::fill(src.begin() + at, src.begin() + at + len, 0);
    SetSource(src);
    auto readsThere = std::make_shared<int>(0);
    fs->SetReadScript(kSrc, [&, readsThere](ScriptedRead& rc, int* err) -> int64_t {
      const int64_t n = rc.deliver(rc.length);
      if (rc.openNumber == 1 && rc.offset <= at && at < rc.offset + n && ++*readsThere == 1)
        std::memset(rc.buf + (at - rc.offset), 0, static_cast<std::size_t>(len));  // the first read only
      else if (rc.openNumber == 1 && c.reReadFails && rc.offset == at) {
        *err = ECONNRESET;
        return 0;
      }
      return n;
    });
    NetworkCopy nc = Make();
    EXPECT_EQ(UntilDone(nc), AttemptResult::Done);
    EXPECT_EQ(Data(kDst), src);
    EXPECT_EQ(details, c.details);
    EXPECT_EQ(st.FileNetworkErrors, c.failedAttempts);
    EXPECT_EQ(rec.Status, FileStatus::Complete);
    EXPECT_FALSE(waits.empty());
    if (!c.reReadFails) {
      EXPECT_EQ(nc.ZeroBytesReread(), len);
      EXPECT_EQ(waits, std::vector<int64_t>{NetworkCopy::kZeroRecheckPauseMs});
    }
  }
}

// On a large file the zero pages are read again while the copy goes on: each
// once the pause has passed since it arrived, zero runs close together in one
// request. A re-read that fails there is a failed attempt, and the next
// attempt reads those pages again.
TEST_F(NetworkCopyTest, ZeroPagesAreReadAgainBesideTheCopyOnceTheirPauseHasPassed) {
  constexpr int64_t kChunk = NetworkCopy::kReadChunk;
  // What each read of the copy takes on the copy's clock: a pause spans ten
  // reads, so the copy is well past the window of a later attempt by then.
  constexpr int64_t kPerRead = 5;
  struct Run {
    int64_t at, len;
    int64_t arrivedBy;  // the clock once the copy read holding it has returned
  };
  // Two runs close together in the second read, one alone in the third.
  // (The copy notes a read once it and every read before it have returned.)
  const Run runs[] = {{kChunk + 8192, 3 * 4096, 2 * kPerRead},
                      {kChunk + 40960, 4096, 2 * kPerRead},
                      {2 * kChunk + 200 * 1024, 2 * 4096, 3 * kPerRead}};
  for (const bool reReadFails : {false, true}) {
    SCOPED_TRACE(reReadFails ? "the first re-read fails" : "every re-read works");
    fs = std::make_unique<FakeFileLayer>();
    details.clear();
    waits.clear();
    clockMs = 0;
    rec.Status = FileStatus::Waiting;
    st.FileNetworkErrors = 0;
    // Long enough that the copy's last read comes after every run's pause,
    // with the copy's reads in flight ahead of what it writes.
    const Bytes src = Pattern(24 * kChunk, 9);
    SetSource(src);
    struct ReRead {
      int64_t offset, len, clock;
    };
    struct Shared {
      std::mutex m;
      std::condition_variable cv;
      std::vector<ReRead> reReads;
      bool failed = false;
      bool copyWaitedInVain = false;
    };
    auto sh = std::make_shared<Shared>();
    fs->SetReadScript(kSrc, [&, sh](ScriptedRead& rc, int* err) -> int64_t {
      std::unique_lock lk(sh->m);
      if (rc.uncached) {
        if (reReadFails && !sh->failed) {
          sh->failed = true;
          *err = ECONNRESET;
          return 0;
        }
        sh->reReads.push_back({rc.offset, rc.length, clockMs.load()});
        sh->cv.notify_all();
        return rc.deliver(rc.length);
      }
      // The last read of the first attempt waits for the re-reads, which
      // must have been started beside the copy by then.
      if (!reReadFails && rc.openNumber == 1 && rc.offset >= 23 * kChunk &&
          !sh->cv.wait_for(lk, std::chrono::seconds(10), [&] { return sh->reReads.size() >= 2; }))
        sh->copyWaitedInVain = true;
      const int64_t n = rc.deliver(rc.length);
      if (rc.openNumber == 1)
        for (const Run& r : runs)
          if (rc.offset <= r.at && r.at < rc.offset + n)
            std::memset(rc.buf + (r.at - rc.offset), 0, static_cast<std::size_t>(r.len));
      clockMs += kPerRead;
      return n;
    });
    NetworkCopy nc = Make();
    EXPECT_EQ(UntilDone(nc), AttemptResult::Done);
    EXPECT_TRUE(Data(kDst) == src);
    EXPECT_EQ(rec.Status, FileStatus::Complete);
    EXPECT_EQ(st.FileNetworkErrors, reReadFails ? 1 : 0);
    std::vector<std::string> expected;
    for (const Run& r : runs)
      expected.push_back(FormatSize(r.len) + " at offset " + std::to_string(r.at) +
                         " had arrived as zeros, read again they differed and were copied again");
    EXPECT_EQ(details, expected);
    if (reReadFails) continue;
    EXPECT_FALSE(sh->copyWaitedInVain) << "the zero pages were not read again beside the copy";
    // The close runs in one request, the lone run in another, each after its
    // pause. Both may be in flight at once: their order here is not fixed.
    ASSERT_EQ(sh->reReads.size(), 2u);
    std::sort(sh->reReads.begin(), sh->reReads.end(),
              [](const ReRead& a, const ReRead& b) { return a.offset < b.offset; });
    EXPECT_EQ(sh->reReads[0].offset, runs[0].at);
    EXPECT_EQ(sh->reReads[0].len, runs[1].at + runs[1].len - runs[0].at);
    EXPECT_GE(sh->reReads[0].clock, runs[1].arrivedBy + NetworkCopy::kZeroRecheckPauseMs);
    EXPECT_EQ(sh->reReads[1].offset, runs[2].at);
    EXPECT_EQ(sh->reReads[1].len, runs[2].len);
    EXPECT_GE(sh->reReads[1].clock, runs[2].arrivedBy + NetworkCopy::kZeroRecheckPauseMs);
    EXPECT_TRUE(waits.empty()) << "their pause had passed during the copy: nothing left to wait";
    EXPECT_EQ(nc.ZeroBytesReread(), runs[0].len + runs[1].len + runs[2].len);
  }
}

// The next reads are on the link while a chunk is waited for and written,
// never more than kReadsInFlight at once, and each part of the file is asked
// once, in order.
TEST_F(NetworkCopyTest, ReadsAreInFlightAheadOfTheWriteButBounded) {
  constexpr int64_t kChunk = NetworkCopy::kReadChunk;
  const Bytes src = Pattern(6 * kChunk + 5000, 4);
  SetSource(src);
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    int outstanding = 0, most = 0;
    std::vector<int64_t> arrived;  // offsets, in the order the reads reached the share
    bool sawAhead = false;
  };
  auto sh = std::make_shared<Shared>();
  fs->SetReadScript(kSrc, [sh](ScriptedRead& rc, int*) -> int64_t {
    std::unique_lock lk(sh->m);
    ++sh->outstanding;
    sh->most = std::max(sh->most, sh->outstanding);
    sh->arrived.push_back(rc.offset);
    sh->cv.notify_all();
    // The second read answers only once the third was asked beside it.
    if (rc.offset == kChunk)
      sh->sawAhead = sh->cv.wait_for(lk, std::chrono::seconds(10), [&] {
        return std::find(sh->arrived.begin(), sh->arrived.end(), 2 * kChunk) != sh->arrived.end();
      });
    lk.unlock();
    const int64_t n = rc.deliver(rc.length);
    lk.lock();
    --sh->outstanding;
    return n;
  });
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_TRUE(Data(kDst) == src);
  EXPECT_TRUE(sh->sawAhead) << "no read was made while the one before it was outstanding";
  EXPECT_LE(sh->most, NetworkCopy::kReadsInFlight);
  std::vector<int64_t> offsets = sh->arrived;
  std::sort(offsets.begin(), offsets.end());
  std::vector<int64_t> expected;
  for (int64_t at = 0; at <= static_cast<int64_t>(src.size()); at += kChunk) expected.push_back(at);
  expected.push_back(static_cast<int64_t>(src.size()));  // the read of 0 that ends the file
  EXPECT_EQ(offsets, expected);
  EXPECT_EQ(AbandonedCalls(), 0) << "a clean copy leaves no read behind";
}

TEST_F(NetworkCopyTest, RefusesTheSameFileEvenUnderAnotherName) {
  for (const std::string& dst : {kSrc, std::string("/dest/link-to-source")}) {
    SCOPED_TRACE(dst);
    fs = std::make_unique<FakeFileLayer>();
    SetSource(Pattern(5000));
    fs->Link("/dest/link-to-source", kSrc);
    const Bytes before = Data(kSrc);
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, dst), AttemptResult::Error);
    EXPECT_EQ(nc.ErrorText(), "File cannot be copied to itself");
    EXPECT_EQ(Data(kSrc), before);
    EXPECT_TRUE(fs->Writes().empty());
    EXPECT_EQ(fs->SourceOpens(kSrc), 0);
    EXPECT_EQ(st.FileNetworkErrors, 0);
  }
}

TEST_F(NetworkCopyTest, LinkBreakAfterThreeBlocksIsContinuedAtBlockFour) {
  Bytes src = Pattern(5 * kUnit + 100);
  SetSource(src);
  fs->SetReadScript(kSrc, FirstAttemptServes({3 * kUnit, kFails}));
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::FailedAttempt);
  EXPECT_EQ(Data(kDst), Bytes(src.begin(), src.begin() + 3 * kUnit));
  EXPECT_EQ(st.FileNetworkErrors, 1);
  EXPECT_EQ(st.RunNetworkErrors, 1);
  EXPECT_EQ(st.NetworkErrors, 1);
  EXPECT_EQ(view.PublishedOf(RunEventKind::AttemptFailed).back().As<ev::AttemptFailed>().ofRun, 1);
  EXPECT_NE(rec.Status, FileStatus::Complete);

  fs->ClearRecords();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_EQ(Data(kDst), src);
  ASSERT_FALSE(fs->Writes().empty());
  EXPECT_EQ(fs->Writes().front().offset, 3 * kUnit);
  EXPECT_EQ(rec.Status, FileStatus::Complete);
}

// The ways a breaking share ends an attempt early; none may end the file as complete.
TEST_F(NetworkCopyTest, AnAttemptThatEndsShortOfTheSourceIsAFailedAttempt) {
  struct Case {
    const char* name;
    std::vector<int64_t> served;
  };
  const Case cases[] = {
      {"short read, then failure", {kUnit + 1000, kFails}},
      {"false end of file", {kUnit, 0}},
      {"short reads, then a false end of file", {300, 2 * kUnit - 300, 0}},
      {"full count, then failure at the end", {4 * kUnit + 17, kFails}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = std::make_unique<FakeFileLayer>();
    rec.Status = FileStatus::Waiting;
    st.FileNetworkErrors = 0;
    Bytes src = Pattern(4 * kUnit + 17, 3);
    SetSource(src);
    fs->SetReadScript(kSrc, FirstAttemptServes(c.served));
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::FailedAttempt);
    EXPECT_NE(rec.Status, FileStatus::Complete);
    EXPECT_EQ(st.FileNetworkErrors, 1);
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
    EXPECT_EQ(rec.Status, FileStatus::Complete);
    EXPECT_EQ(Data(kDst), src);
  }
}

// The share's behaviour: the reads in flight when the link dies return full
// counts with zeros from the break on; only the reads asked after it fail.
// Every such read lies within the window the next attempt reads again.
TEST_F(NetworkCopyTest, ZerosDeliveredWithAFullCountBeforeABreakAreFoundAndRewritten) {
  constexpr int64_t kChunk = NetworkCopy::kReadChunk;
  struct Case {
    const char* name;
    int64_t brk;      // where the zeros start
    int64_t spoiled;  // reads starting before this were in flight: zeros from brk on
  };
  const Case cases[] = {
      {"the read the link died in", kChunk / 2, kChunk},
      {"and the read in flight ahead of it", kChunk / 2, 2 * kChunk},
      {"and every read in flight", kChunk / 2, NetworkCopy::kReadsInFlight * kChunk},
      {"the read ahead of the one it died in", kChunk + kChunk / 2, 2 * kChunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = std::make_unique<FakeFileLayer>();
    details.clear();
    rec.Status = FileStatus::Waiting;
    st.FileNetworkErrors = 0;
    Bytes src = Pattern(40 * kUnit, 5);
    SetSource(src);
    fs->SetReadScript(kSrc, [c](ScriptedRead& r, int* err) -> int64_t {
      if (r.openNumber > 1) return r.deliver(r.length);
      if (r.offset >= c.spoiled) {
        *err = ENOTCONN;
        return 0;
      }
      const int64_t n = r.deliver(r.length);
      const int64_t from = std::clamp<int64_t>(c.brk - r.offset, 0, n);
      std::memset(r.buf + from, 0, static_cast<std::size_t>(n - from));
      return n;
    });
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::FailedAttempt);
    const int64_t held = static_cast<int64_t>(Data(kDst).size());
    EXPECT_EQ(held, c.spoiled) << "every read in flight was written";
    EXPECT_EQ(UntilDone(nc), AttemptResult::Done);
    EXPECT_EQ(Data(kDst), src);
    EXPECT_EQ(st.FileNetworkErrors, 1);
    // The first zero that differs from the source starts the repair, which
    // runs to the end of what the failed attempt wrote.
    int64_t first = c.brk;
    while (src[static_cast<std::size_t>(first)] == 0) ++first;
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0], FormatSize(held - first) + " at offset " + std::to_string(first) +
                              " differed from the source and were copied again");
    EXPECT_EQ(nc.BytesRepaired(), held - first);
    EXPECT_LE(nc.BytesReread(), NetworkCopy::kOverlapWindow);
  }
}

TEST_F(NetworkCopyTest, AppendedDestinationIsRepairedFromItsFirstDifference) {
  Bytes src = Pattern(200000, 7);
  SetSource(src);
  Bytes dest(src.begin(), src.begin() + 60000);
  for (int i = 59900; i < 60000; ++i) dest[i] ^= 0x5a;
  dest[59950] = src[59950];  // equal bytes inside the differing tail are rewritten too
  fs->AddFile(kDst, dest);
  rec.ResumeOffset = 60000;  // the Append answer
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_EQ(Data(kDst), src);
  ASSERT_FALSE(fs->Writes().empty());
  EXPECT_EQ(fs->Writes().front().offset, 59900);
  EXPECT_EQ(nc.BytesRepaired(), 100);
  ASSERT_EQ(details.size(), 2u);  // the repair, and the comparison up to the difference
  EXPECT_NE(details[0].find("offset 59900"), std::string::npos) << details[0];
  EXPECT_EQ(details[1], FormatText(msg::AppendCompared, FormatSize(59900), kDst, "59900"));
  EXPECT_EQ(st.BytesDone, 60000 + (200000 - 60000)) << "Append counts its offset once, re-read bytes not again";
  EXPECT_EQ(st.BytesMoved, 200000 - 60000 + nc.BytesReread()) << "the speed counts what the link delivered";
}

// An older or other file that matches its source only near its end: the
// difference far before the resume point is found, and the copy is right.
TEST_F(NetworkCopyTest, AppendOntoAnOlderFileIsRepairedFromFarBeforeItsEnd) {
  const int64_t size = 6 << 20, held = 4 << 20;
  Bytes src = Pattern(static_cast<std::size_t>(size), 5);
  SetSource(src);
  Bytes dest(src.begin(), src.begin() + held);
  for (int64_t i = 1000; i < (2 << 20); ++i) dest[static_cast<std::size_t>(i)] ^= 0x33;
  fs->AddFile(kDst, dest);
  rec.ResumeOffset = held;  // the Append answer
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_EQ(Data(kDst), src);
  ASSERT_FALSE(details.empty());
  EXPECT_EQ(details[0], FormatText(msg::AppendCompared, FormatSize(1000), kDst, "1000"));
}

TEST_F(NetworkCopyTest, IdenticalOverlapCostsOneReadOfTheWindowAndWritesNothingInIt) {
  struct Case {
    int64_t held, size;
  };
  // Under and over the window; the second resumes at an odd offset.
  for (const Case c : {Case{200000, 300000}, Case{3 * (1 << 20) + 5000, 3 * (1 << 20) + 90001}}) {
    SCOPED_TRACE(c.held);
    fs = std::make_unique<FakeFileLayer>();
    details.clear();
    rec.Status = FileStatus::Waiting;
    Bytes src = Pattern(static_cast<std::size_t>(c.size), 9);
    SetSource(src);
    fs->AddFile(kDst, Bytes(src.begin(), src.begin() + c.held));
    rec.ResumeOffset = 0;  // the last case's end
    // What this record's own earlier attempt wrote: only its end is read again.
    CopyMade own{.path = kDst};
    ASSERT_TRUE(fs->Identify(kDst, &own.copy));
    rec.SetCopy(std::make_shared<const CopyMade>(own));
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
    EXPECT_EQ(Data(kDst), src);
    EXPECT_TRUE(details.empty());
    for (auto& w : fs->WritesOf(kDst)) EXPECT_GE(w.offset, c.held);
    const int64_t window = std::min<int64_t>(c.held, NetworkCopy::kOverlapWindow);
    EXPECT_LE(nc.BytesReread(), window);
    EXPECT_GT(nc.BytesReread(), window - 4096);
    // Every byte of the source is read once: the window, then the rest
    // (reads in flight together may come back in either order).
    auto reads = fs->ReadsOf(kSrc);
    std::sort(reads.begin(), reads.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    int64_t readTotal = 0, expectOffset = reads.front().offset;
    bool previousWasFull = true;
    for (auto& r : reads) {
      EXPECT_EQ(r.offset, expectOffset);
      if (previousWasFull) {
        EXPECT_EQ(r.offset % 4096, 0) << "aligned reads, so the cache can be bypassed";
      }
      previousWasFull = r.result == r.length;
      expectOffset += r.result;
      readTotal += r.result;
    }
    EXPECT_EQ(readTotal, c.size - reads.front().offset);
  }
}

// A resume continues the interrupted run's own copy from the point its
// journal knew: what the copy holds past it (writes a power cut may have
// spoiled) is checked, however long the copy is.
TEST_F(NetworkCopyTest, AResumedCopyIsCheckedFromBeforeThePointItsJournalKnew) {
  constexpr int64_t kMiB = 1 << 20;
  const Bytes src = Pattern(4 * kMiB, 6);
  SetSource(src);
  Bytes held(src.begin(), src.begin() + 3 * kMiB);
  for (int64_t i = kMiB + kMiB / 2; i < 2 * kMiB; ++i) held[static_cast<std::size_t>(i)] ^= 0x42;
  fs->AddFile(kDst, held);
  CopyMade own{.path = kDst};
  ASSERT_TRUE(fs->Identify(kDst, &own.copy));
  rec.SetCopy(std::make_shared<const CopyMade>(own));
  rec.ResumeOffset = kMiB;  // what the journal knew
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_TRUE(Data(kDst) == src);
  ASSERT_FALSE(details.empty());
  EXPECT_EQ(details[0], FormatSize(3 * kMiB - (kMiB + kMiB / 2)) + " at offset " + std::to_string(kMiB + kMiB / 2) +
                            " differed from the source and were copied again");
  EXPECT_EQ(st.BytesDone, 4 * kMiB) << "the copy's bytes count once, up to the point known, then what came";
}

TEST_F(NetworkCopyTest, PausedFileStopsEvenWhileTheSourceIsUnreachable) {
  SetSource(Pattern(1000));
  fs->FailNextOpens(kSrc, 1000, EHOSTDOWN);
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::FailedAttempt);
  rec.Status = FileStatus::Paused;
  const int opens = fs->SourceOpens(kSrc);
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_EQ(fs->SourceOpens(kSrc), opens);
  EXPECT_EQ(rec.Status, FileStatus::Paused);
  EXPECT_EQ(st.FileNetworkErrors, 1);
}

TEST_F(NetworkCopyTest, PauseAndCancelStopAtTheNextUnit) {
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause" : "cancel");
    fs = std::make_unique<FakeFileLayer>();
    rec.Status = FileStatus::Waiting;
    cancel = false;
    SetSource(Pattern(4 * kUnit));
    fs->SetReadScript(kSrc, [&](ScriptedRead& c, int*) -> int64_t {
      if (c.offset == 0) (pause ? (void)(rec.Status = FileStatus::Paused) : (void)(cancel = true));
      return c.deliver(c.length);
    });
    NetworkCopy nc = Make();
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
    // A pause is checked before every unit; a cancel also right after the
    // read, so nothing that read delivered is written.
    EXPECT_EQ(Data(kDst).size(), static_cast<std::size_t>(pause ? kUnit : 0));
    EXPECT_NE(rec.Status, FileStatus::Complete);
    EXPECT_EQ(st.FileNetworkErrors, 0);
  }
}

// With a journal kept, the record's position (what the journal's "pos" line
// says the copy holds) advances only once the copy was forced to its disk
// that far, and a flush that fails ends the file with its reason.
TEST_F(NetworkCopyTest, PositionAdvancesOnlyOnceTheCopyIsOnItsDisk) {
  for (const bool syncFails : {false, true}) {
    SCOPED_TRACE(syncFails ? "the flush fails" : "the flushes work");
    fs = std::make_unique<FakeFileLayer>();
    rec.Status = FileStatus::Waiting;
    rec.ResumeOffset = 0;
    clockMs = 0;
    const int64_t size = 12 * NetworkCopy::kReadChunk + 99;
    SetSource(Pattern(static_cast<std::size_t>(size)));
    std::atomic<int64_t> synced{0}, seen{0}, ahead{-1};
    std::atomic<int> syncs{0};
    fs->onDestSync = [&](const std::string& path, int64_t at) {
      if (path != kDst) return true;
      ++syncs;
      if (syncFails) return false;
      synced = at;
      return true;
    };
    fs->SetReadScript(kSrc, [&](ScriptedRead& c, int*) -> int64_t {
      clockMs += NetworkCopy::kDurableEveryMs / 3;  // a slow link
      const int64_t pos = rec.ResumeOffset.load();
      if (pos > synced.load()) ahead = pos;
      seen = std::max(seen.load(), pos);
      return c.deliver(c.length);
    });
    AttemptResult r;
    std::string errorText;
    {
      NetworkCopy nc = Make(60000, NetworkCopy::kDurableEveryMs);
      r = nc.Attempt(kSrc, kDst);
      errorText = nc.ErrorText();
    }
    AwaitReadsInFlight();  // before the next round replaces the layer they read
    EXPECT_EQ(ahead.load(), -1) << "a position the disk did not hold yet";
    if (syncFails) {
      EXPECT_EQ(r, AttemptResult::Error);
      EXPECT_EQ(errorText, ErrnoText(EIO));
      EXPECT_EQ(syncs.load(), 1);
      EXPECT_EQ(rec.ResumeOffset.load(), 0);
      EXPECT_NE(rec.Status, FileStatus::Complete);
    } else {
      EXPECT_EQ(r, AttemptResult::Done);
      EXPECT_EQ(rec.Status, FileStatus::Complete);
      EXPECT_TRUE(Data(kDst) == Data(kSrc));
      // Durable points came while the file was under way, not only at its end.
      EXPECT_GT(seen.load(), 0);
      EXPECT_LT(seen.load(), size);
      EXPECT_GE(syncs.load(), 2);
    }
  }
}

TEST_F(NetworkCopyTest, DestinationFailureEndsTheFileWithItsReasonAndIsNotAnAttempt) {
  SetSource(Pattern(3 * kUnit));
  fs->SetWriteLimit(kDst, 0, ENOSPC);
  NetworkCopy nc = Make();
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Error);
  EXPECT_EQ(nc.ErrorText(), ErrnoText(ENOSPC));
  EXPECT_EQ(st.FileNetworkErrors, 0);
  EXPECT_EQ(st.NetworkErrors, 0);
  EXPECT_NE(rec.Status, FileStatus::Complete);
}

// A read that blocks at the gate until the test lets it go (the first
// attempt's second read); every other read is plain.
ReadScript BlockSecondReadOfFirstAttempt(std::shared_ptr<fakes::ReadGate> gate) {
  return [gate](ScriptedRead& c, int*) -> int64_t {
    if (c.openNumber == 1 && c.offset > 0) {
      gate->Block();
      std::memset(c.buf, 0xEE, static_cast<size_t>(c.length));  // what a late read brings is never used
      return c.length;
    }
    return c.deliver(c.length);
  };
}

void WaitForAbandonedCallsToEnd() {
  while (AbandonedCalls() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(NetworkCopyTest, AReadBlockedPastTheTimeoutIsAFailedAttemptAndTheCopyEndsIdentical) {
  const Bytes data = Pattern(3 * NetworkCopy::kReadChunk + 1000);
  SetSource(data);
  auto gate = std::make_shared<fakes::ReadGate>();
  fs->SetReadScript(kSrc, BlockSecondReadOfFirstAttempt(gate));
  NetworkCopy nc = Make(/*readTimeoutMs=*/150);
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::FailedAttempt);
  EXPECT_EQ(st.FileNetworkErrors, 1);
  EXPECT_EQ(nc.TimedOutCalls(), 1);
  ASSERT_FALSE(details.empty());
  EXPECT_NE(details.back().find("no data"), std::string::npos) << details.back();
  EXPECT_EQ(Data(kDst).size(), static_cast<size_t>(NetworkCopy::kReadChunk));
  // The next attempt opens the source afresh and continues.
  EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
  EXPECT_EQ(rec.Status, FileStatus::Complete);
  EXPECT_EQ(fs->SourceOpens(kSrc), 2);
  EXPECT_TRUE(Data(kDst) == data);
  // The blocked read comes back late: its bytes go nowhere.
  gate->Open();
  WaitForAbandonedCallsToEnd();
  EXPECT_TRUE(Data(kDst) == data);
  EXPECT_EQ(st.FileNetworkErrors, 1);
}

TEST_F(NetworkCopyTest, PauseOrCancelWhileAReadIsBlockedReturnsWithoutIt) {
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause" : "cancel");
    fs = std::make_unique<FakeFileLayer>();
    rec.Status = FileStatus::Waiting;
    cancelFromOtherThread = false;
    SetSource(Pattern(4 * NetworkCopy::kReadChunk));
    auto gate = std::make_shared<fakes::ReadGate>();
    fs->SetReadScript(kSrc, BlockSecondReadOfFirstAttempt(gate));
    NetworkCopy nc = Make(/*readTimeoutMs=*/0);  // no time limit: only the request ends the wait
    std::thread front([&] {
      EXPECT_TRUE(gate->WaitArrived());
      if (pause) rec.Status = FileStatus::Paused;
      else cancelFromOtherThread = true;
    });
    EXPECT_EQ(nc.Attempt(kSrc, kDst), AttemptResult::Done);
    front.join();
    EXPECT_EQ(st.FileNetworkErrors, 0);
    EXPECT_NE(rec.Status, FileStatus::Complete);
    const Bytes before = Data(kDst);
    gate->Open();
    WaitForAbandonedCallsToEnd();
    EXPECT_TRUE(Data(kDst) == before);
    EXPECT_EQ(gate->Released(), NetworkCopy::kReadsInFlight) << "every read in flight was left behind";
  }
}

TEST(NetworkCopyHelpers, EvenSecondsAndPercent) {
  EXPECT_EQ(EvenSecondTime(1001), 1000);
  EXPECT_EQ(EvenSecondTime(1000), 1000);
  EXPECT_EQ(EvenSecondTime(-1), -2);
  EXPECT_EQ(PercentOf(1, 0), 100);
  EXPECT_EQ(PercentOf(50000, 100000), 50);
  EXPECT_EQ(PercentOf(int64_t{5} << 40, int64_t{10} << 40), 50) << "64-bit products";
}

}  // namespace
}  // namespace gleaner
