// The network task's walk over the fake file layer: reconnection, the lines
// and rows of failed attempts, their bound, conflicts, refusals, pause and
// cancel while the share is unreachable.
#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_harness.h"
#include "engine/network_copy.h"
#include "engine/rescue_map.h"

namespace gleaner::testing {
namespace {

using fakes::ConflictReply;
using fakes::FakeFileLayer;

// Runs the network mode from its job list to its log, with scripted faults in a fake file layer in
// place of a real share. Each test first places files, faults and answers, then adds jobs and runs
// them; afterwards it compares job statuses, destination bytes, log lines, view entries and error
// counts. Most go through the harness below, whose waiter records the pauses asked for. Two build
// the worker by hand with a waiter of their own, because they must change the state in the middle
// of a pause between attempts.
constexpr int64_t kUnit = NetworkCopy::kTransferUnit;

// A waiter that runs a step at every wait (so a test can pause or cancel at
// the n-th interval) and never sleeps.
class StepWaiter : public Waiter {
 public:
  std::function<void(int)> onWait;
  int waits = 0;
  // The step runs before the flag is read, so a cancel requested inside it already makes this same
  // wait return false. Waits are counted from 1.
  bool WaitMs(int64_t, const std::atomic<bool>& cancel) override {
    ++waits;
    if (onWait) onWait(waits);
    return !cancel.load();
  }
  void WaitWhileHeld(const std::atomic<bool>&, const std::atomic<bool>&) override {}
  void Wake() override {}
};

struct NetHarness : EngineHarness {
  NetHarness() {
    // With keep_lan off, the source's folders are dropped: "/share/docs/a.bin" arrives as
    // "/dst/a.bin". Tests rely on these paths and on the interval of 250 when they check
    // destinations and waits.
    settings.lan_directory = "/dst";
    settings.keep_lan = false;
    settings.lan_interval = 250;
  }
  void RunNet() { Run(RunMode::Network); }
  // Failed attempts that got a row of their own.
  std::vector<std::string> ErrorRows(int row) {
    // The space after the row number keeps row 1 from also matching row 10.
    return view.EntriesStartingWith("AttemptLogged " + std::to_string(row) + " Error");
  }
};

TEST(NetworkWalk, ReconnectsAfterTheIntervalAndLogsEveryFailedAttempt) {
  NetHarness h;
  h.files.AddPatternFile("/share/docs/a.bin", 100000);
  // Two opens fail and the third works, so the file takes three attempts.
  h.files.FailNextOpens("/share/docs/a.bin", 2);
  h.AddJob("/share/docs/a.bin", 100000);
  h.RunNet();

  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), FakeFileLayer::PatternBytes(0, 100000)));
  // One pause for each failed attempt and none after the success.
  EXPECT_EQ(h.waiter.Waits(), (std::vector<int64_t>{250, 250}));
  // The whole log is compared, so an extra, absent or reordered line fails the test. The size is
  // 100000 / 1024 = 97.66.
  std::vector<std::string> want = {" ",
                                   "Total files in list - 1 \\ 97.66 KB",
                                   " ",
                                   "### Copying file \"a.bin\" from \"/share/docs/\" to \"/dst/\"",
                                   "   # Error 1",
                                   "   # Error 2",
                                   " ",
                                   "Finished:",
                                   "Files copied - 1",
                                   "Errors - 2",
                                   " ",
                                   std::string(56, '#'),
                                   " ",
                                   " "};
  EXPECT_EQ(h.RunLines(), want);
  auto errors = h.ErrorRows(0);
  ASSERT_EQ(errors.size(), 2u);
  // Searching from position 0 makes this a prefix test. The bar ends the number, so 2 cannot match
  // 20; the text after it is left open.
  EXPECT_EQ(errors[1].rfind("AttemptLogged 0 Error 2|", 0), 0u) << errors[1];
  EXPECT_TRUE(h.view.Has("AttemptFailed 0 2/2"));
  EXPECT_TRUE(h.view.Has("Totals network Total 1 (97.66 KB) / Left 0 (0 Byte(s))"));
  // Retries belong to the same file: three attempts still give a single start entry and a single
  // finish entry.
  EXPECT_EQ(h.view.EntriesStartingWith("FileStarted 0 Started:").size(), 1u);
  EXPECT_EQ(h.view.EntriesStartingWith("FileLeft 0 Finished:").size(), 1u);
  EXPECT_EQ(h.state.NetworkErrors.load(), 2);
  EXPECT_EQ(h.state.FilesCopied.load(), 1);
}

TEST(NetworkWalk, EndlessRetriesKeepRowsAndLinesBounded) {
  NetHarness h;
  h.files.AddPatternFile("/share/a.bin", 1000);
  // A large but finite number of failures: attempt 1001 succeeds, so the run ends by itself.
  h.files.FailNextOpens("/share/a.bin", 1000);
  h.AddJob("/share/a.bin", 1000);
  h.RunNet();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.state.NetworkErrors.load(), 1000);
  // Every one of the first ten, then the powers of two.
  std::vector<std::string> logged;
  // The prefix is 11 characters long, so substr(11) leaves just the attempt number.
  for (const auto& l : h.RunLines())
    if (l.rfind("   # Error ", 0) == 0) logged.push_back(l.substr(11));
  // Ten lines plus six powers of two make 16 for 1000 failures; the next would be 1024.
  EXPECT_EQ(logged, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "16", "32", "64",
                                              "128", "256", "512"}));
  // Rows follow the same thinning as the log lines.
  EXPECT_EQ(h.ErrorRows(0).size(), logged.size());
  // The row's counter and the errors label still follow every attempt.
  EXPECT_EQ(h.view.EntriesStartingWith("AttemptFailed 0 ").size(), 1000u);
  EXPECT_TRUE(h.view.Has("AttemptFailed 0 1000/1000"));
}

TEST(NetworkWalk, LinkBreakAfterThreeBlocksContinuesAtBlockFour) {
  NetHarness h;
  const int64_t size = 5 * kUnit + 123;
  h.files.AddPatternFile("/share/big.bin", size);
  h.files.SetLinkDrop("/share/big.bin", {3 * kUnit, 1, false, false});
  h.AddJob("/share/big.bin", size);
  h.RunNet();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.state.NetworkErrors.load(), 1);
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/big.bin"), FakeFileLayer::PatternBytes(0, size)));
  // The second attempt re-reads the three blocks it holds, then writes from block 4 on.
  std::vector<int64_t> writeOffsets;
  for (const auto& w : h.files.Writes()) writeOffsets.push_back(w.offset);
  // Each offset appears once, so the three blocks that arrived were not written again. The last
  // write, at 5 * kUnit, carries the remaining 123 bytes.
  EXPECT_EQ(writeOffsets, (std::vector<int64_t>{0, kUnit, 2 * kUnit, 3 * kUnit, 4 * kUnit, 5 * kUnit}));
}

TEST(NetworkWalk, CancelDuringTheIntervalReturnsAtOnceWithoutClosingLines) {
  NetHarness h;
  StepWaiter waiter;
  // Cancels within the first pause, after exactly one failed attempt.
  waiter.onWait = [&](int) { h.state.CancelRequested = true; };
  h.files.AddPatternFile("/share/a.bin", 1000);
  h.files.SetUnopenable("/share/a.bin");
  h.AddJob("/share/a.bin", 1000);
  EngineContext ctx = h.Ctx();
  // The step waiter has to be in the context before the worker is built from it.
  ctx.waiter = &waiter;
  h.state.JobRunning = true;
  RunWorker w(ctx, h.handshake, RunMode::Network, h.settings);
  w.Execute();
  EXPECT_EQ(waiter.waits, 1);
  EXPECT_EQ(h.state.NetworkErrors.load(), 1);
  // A cancelled file keeps its waiting status; it is neither an error nor complete.
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Waiting);
  auto lines = h.RunLines();
  EXPECT_EQ(lines.back(), "   # Error 1");
  EXPECT_FALSE(h.view.Has("RunFinished network"));
}

TEST(NetworkWalk, PausingAnUnreachableFileLetsTheWalkGoOn) {
  NetHarness h;
  StepWaiter waiter;
  waiter.onWait = [&](int n) {
    // Each pause follows a failed attempt, so the third comes after error 3. The source never
    // opens, and without this change of status the walk would stay on the first file.
    if (n == 3) h.jobs.At(0).Status = FileStatus::Paused;
  };
  h.files.SetUnopenable("/share/gone.bin");
  h.files.AddPatternFile("/share/b.bin", 5000);
  h.AddJob("/share/gone.bin", 1000);
  h.AddJob("/share/b.bin", 5000);
  EngineContext ctx = h.Ctx();
  ctx.waiter = &waiter;
  h.state.JobRunning = true;
  RunWorker w(ctx, h.handshake, RunMode::Network, h.settings);
  w.Execute();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Paused);
  // A fourth error would mean the paused file had been tried again.
  EXPECT_EQ(h.state.NetworkErrors.load(), 3);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(h.view.Has("RunFinished network"));
}

TEST(NetworkWalk, ConflictAnswers) {
  struct Case {
    const char* name;
    ConflictReply reply;
    std::string line;
    FileStatus status;
    std::string dest;  // content of /dst/a.bin afterwards ("" when removed)
    bool removed;
    bool removeFails = false;  // the share refuses the delete
    bool openFails = false;    // ... and the file cannot be emptied either
  };
  const std::string src = FakeFileLayer::PatternBytes(0, 70000);
  const std::string partial = src.substr(0, 30000);
  const Case cases[] = {
      {"overwrite deletes and copies anew", {ConflictAnswer::Overwrite},
       "### Overwriting file \"a.bin\" from \"/share/\" to \"/dst/\"", FileStatus::Complete, src, true},
      {"append continues the partial copy", {ConflictAnswer::Append},
       "### Appending file \"a.bin\" from \"/share/a.bin\"", FileStatus::Complete, src, false},
      {"skip leaves it", {ConflictAnswer::Skip}, "### Skipping file \"a.bin\"", FileStatus::Skipped, partial, false},
      // An overwrite never continues the old file.
      {"overwrite whose delete fails empties the file", {ConflictAnswer::Overwrite},
       "### Overwriting file \"a.bin\" from \"/share/\" to \"/dst/\"", FileStatus::Complete, src, false, true},
      {"overwrite that can neither delete nor empty fails with the reason", {ConflictAnswer::Overwrite},
       "### Error: the file \"a.bin\" was not copied: \"/dst/a.bin\" cannot be replaced (Permission denied)",
       FileStatus::Error, partial, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetHarness h;
    h.files.AddFile("/share/a.bin", src);
    h.files.AddFile("/dst/a.bin", partial);
    if (c.removeFails) h.files.FailRemove("/dst/a.bin");
    if (c.openFails) h.files.FailDestOpen("/dst/a.bin");
    h.presenter.Script({c.reply});
    h.AddJob("/share/a.bin", 70000);
    h.RunNet();
    EXPECT_EQ(h.presenter.Questions().size(), 1u);
    auto lines = h.RunLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(h.jobs.At(0).Status.load(), c.status);
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), c.dest));
    if (c.reply.answer == ConflictAnswer::Append) {
      for (const auto& wr : h.files.Writes()) EXPECT_GE(wr.offset, 30000);
    }
    if (c.status == FileStatus::Skipped) {
      EXPECT_TRUE(h.view.Has("FileFinished 0 Skipped"));
    }
  }
}

// The record's own partial copy (an earlier attempt's, or the one a resume
// continues) goes on without a question, whatever the last answer was; a
// file that took its place since is someone else's, asked about.
TEST(NetworkWalk, TheRecordsOwnPartialCopyGoesOnWithoutAQuestion) {
  const std::string src = FakeFileLayer::PatternBytes(0, 70000);
  const std::string partial = src.substr(0, 30000);
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another file at its path" : "the record's own copy");
    NetHarness h;
    h.files.AddFile("/share/a.bin", src);
    h.files.AddFile("/dst/a.bin", partial);
    FileRecord& rec = h.AddJob("/share/a.bin", 70000);
    CopyMade own{.path = "/dst/a.bin"};
    ASSERT_TRUE(h.files.Identify("/dst/a.bin", &own.copy));
    rec.SetCopy(std::make_shared<const CopyMade>(own));
    rec.ResumeOffset = 30000;
    const std::string others = FakeFileLayer::PatternBytes(5, 30000);
    if (replaced) {
      ASSERT_TRUE(h.files.Remove("/dst/a.bin"));
      h.files.AddFile("/dst/a.bin", others);
    }
    h.state.ConflictAnswerValue = ConflictAnswer::Overwrite;  // an earlier file's answer
    h.presenter.Script({{ConflictAnswer::Skip}});
    h.RunNet();
    EXPECT_EQ(h.presenter.Questions().size(), replaced ? 1u : 0u);
    EXPECT_EQ(h.jobs.At(0).Status.load(), replaced ? FileStatus::Skipped : FileStatus::Complete);
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), replaced ? others : src));
    if (!replaced)  // continued, never deleted and made anew
      for (const auto& wr : h.files.Writes()) EXPECT_GE(wr.offset, 30000);
  }
}

// A copy stopped before its end never keeps the clean name: it is "!_" +
// name with a map whose part not yet arrived is '?'. The next run of the
// record goes on in it and gives the clean name back; a copy stopped before
// any byte arrived is removed rather than left empty.
TEST(NetworkWalk, AStoppedCopyIsMarkedAndGetsItsNameBackWhenComplete) {
  constexpr int64_t kChunk = NetworkCopy::kReadChunk;
  const int64_t size = 3 * kChunk + 777;
  const std::string src = FakeFileLayer::PatternBytes(0, size);
  struct Case {
    const char* name;
    bool pause;        // else a cancel
    int64_t stopAt;    // the read whose asking stops the copy
    bool leavesBytes;  // something arrived before the stop
  };
  const Case cases[] = {
      {"paused mid-file", true, 2 * kChunk, true},
      {"cancelled mid-file", false, 2 * kChunk, true},
      {"cancelled in its first read", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetHarness h;
    h.files.AddFile("/share/a.bin", src);
    FileRecord& rec = h.AddJob("/share/a.bin", size);
    bool stopped = false;
    h.files.SetReadScript("/share/a.bin", [&](fakes::ScriptedRead& r, int*) -> int64_t {
      if (r.offset == c.stopAt && !stopped) {
        stopped = true;
        if (c.pause) rec.Status = FileStatus::Paused;
        else h.state.CancelRequested = true;
      }
      return r.deliver(r.length);
    });
    h.RunNet();
    ASSERT_TRUE(stopped);
    EXPECT_NE(rec.Status.load(), FileStatus::Complete);
    EXPECT_FALSE(h.files.Exists("/dst/a.bin")) << "an incomplete copy under the clean name";
    if (!c.leavesBytes) {
      EXPECT_FALSE(h.files.Exists("/dst/!_a.bin"));
      EXPECT_FALSE(h.files.Exists("/dst/!_a.bin.map"));
      continue;
    }
    const std::string held = h.files.Contents("/dst/!_a.bin");
    ASSERT_GT(held.size(), 0u);
    ASSERT_LT(held.size(), src.size());
    EXPECT_TRUE(SameBytes(held, src.substr(0, held.size())));
    RescueMap map;
    std::string error;
    ASSERT_TRUE(LoadRescueMap(h.files, MapPathFor("/dst/!_a.bin"), &map, &error)) << error;
    EXPECT_EQ(map.Size(), size);
    EXPECT_EQ(map.GoodPrefix(), static_cast<int64_t>(held.size()));
    EXPECT_EQ(map.BytesWith(RescueMap::kUntried), size - static_cast<int64_t>(held.size()));

    // Its next run (a resume of the file, or of the task): no question, the
    // same copy goes on to the end under its clean name, no map left.
    h.files.SetReadScript("/share/a.bin", nullptr);
    h.state.CancelRequested = false;
    rec.Status = FileStatus::Waiting;
    h.presenter.Script({{ConflictAnswer::Overwrite}});
    h.RunNet();
    EXPECT_TRUE(h.presenter.Questions().empty());
    EXPECT_EQ(rec.Status.load(), FileStatus::Complete);
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), src));
    EXPECT_FALSE(h.files.Exists("/dst/!_a.bin"));
    EXPECT_FALSE(h.files.Exists("/dst/!_a.bin.map"));
  }
}

// A later run (no journal) over a file an earlier one left "!_"-marked: the
// marked copy is the existing destination, put to the question; Append
// compares and continues it and gives the clean name back, Skip leaves it.
TEST(NetworkWalk, AMarkedCopyAnEarlierRunLeftIsTheExistingDestination) {
  const std::string src = FakeFileLayer::PatternBytes(0, 90000);
  for (const ConflictAnswer answer : {ConflictAnswer::Append, ConflictAnswer::Skip}) {
    const bool append = answer == ConflictAnswer::Append;
    SCOPED_TRACE(append ? "append" : "skip");
    NetHarness h;
    h.files.AddFile("/share/a.bin", src);
    h.files.AddFile("/dst/!_a.bin", src.substr(0, 30000));
    h.files.AddFile("/dst/!_a.bin.map", "0x00000000  ?\n");
    h.AddJob("/share/a.bin", 90000);
    h.presenter.Script({{answer}});
    h.RunNet();
    ASSERT_EQ(h.presenter.Questions().size(), 1u);
    EXPECT_EQ(h.presenter.Questions()[0].first, "/dst/!_a.bin");
    EXPECT_EQ(h.files.Exists("/dst/a.bin"), append);
    EXPECT_EQ(h.files.Exists("/dst/!_a.bin"), !append);
    EXPECT_EQ(h.files.Exists("/dst/!_a.bin.map"), !append);
    if (append) EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a.bin"), src));
    else EXPECT_EQ(h.files.Contents("/dst/!_a.bin"), src.substr(0, 30000));
  }
}

// A task resumed from its journal: the file that journal called complete is
// neither copied again nor counted as left.
TEST(NetworkWalk, FilesAResumedJournalCompletedAreNotLeft) {
  NetHarness h;
  h.files.AddPatternFile("/share/done.bin", 4000);
  h.files.AddPatternFile("/share/b.bin", 6000);
  h.AddJob("/share/done.bin", 4000).Status = FileStatus::Complete;
  h.AddJob("/share/b.bin", 6000);
  h.RunNet();
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
  EXPECT_FALSE(h.files.Exists("/dst/done.bin"));
  EXPECT_TRUE(h.view.Has("Totals network Total 2 (9.77 KB) / Left 0 (0 Byte(s))"))
      << ::testing::PrintToString(h.view.EntriesStartingWith("Totals network"));
}

TEST(NetworkWalk, SourceItselfAsDestinationIsRefusedUntouched) {
  NetHarness h;
  const std::string content = FakeFileLayer::PatternBytes(0, 4000);
  h.files.AddFile("/share/a.bin", content);
  h.files.Link("/dst/a.bin", "/share/a.bin");  // the destination folder holds a link to the source
  // The most destructive answer is ready on purpose: the refusal has to come before the conflict
  // question, since deleting the destination first could cost the source.
  h.presenter.Script({{ConflictAnswer::Overwrite}});
  h.AddJob("/share/a.bin", 4000);
  h.RunNet();
  EXPECT_TRUE(h.presenter.Questions().empty()) << "an Overwrite answer would delete it";
  EXPECT_EQ(h.files.Contents("/share/a.bin"), content);
  EXPECT_TRUE(h.files.Writes().empty());
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_TRUE(h.view.Has("FileFinished 0 Error"));
}

TEST(NetworkWalk, DestinationFailureShowsErrorWithItsReasonAndTheWalkGoesOn) {
  NetHarness h;
  h.files.AddPatternFile("/share/a.bin", 3 * kUnit);
  h.files.AddPatternFile("/share/b.bin", 1000);
  // The first unit fits and the second does not, so the failure comes in the middle of the file.
  h.files.SetWriteLimit("/dst/a.bin", kUnit);
  h.AddJob("/share/a.bin", 3 * kUnit);
  h.AddJob("/share/b.bin", 1000);
  h.RunNet();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_TRUE(h.view.Has("FileFinished 0 Error"));
  auto lines = h.RunLines();
  // The log line has to carry the system's text for the error number the write failed with, here
  // 28.
  const std::string want = "### Error: the file \"a.bin\" was not copied: " + ErrnoText(28);
  EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end());
  EXPECT_EQ(h.state.NetworkErrors.load(), 0) << "a destination failure is not a failed attempt";
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.state.FilesCopied.load(), 1);
}

TEST(NetworkWalk, DestinationKeepsThePathBelowTheMountPoint) {
  NetHarness h;
  // With keep_lan on, only the mount point is cut off: "/mnt/server/docs/a.txt" keeps "docs/a.txt"
  // below "/dst".
  h.settings.keep_lan = true;
  h.files.AddMountPoint("/mnt/server");
  h.files.AddPatternFile("/mnt/server/docs/a.txt", 10);
  h.AddJob("/mnt/server/docs/a.txt", 10);
  h.RunNet();
  EXPECT_TRUE(h.files.HasFile("/dst/docs/a.txt"));
}

}  // namespace
}  // namespace gleaner::testing
