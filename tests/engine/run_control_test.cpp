// The run controller: workers on threads, pause, resume, cancel and the
// conflict handshake, with the real waiter where promptness matters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_harness.h"
#include "fakes/gated_file_layer.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using fakes::ReadGate;  // stops the worker inside a read until the test lets it go

// Counts workers reading at the same time.
struct Overlap {
  // The read hook updates both counters on the worker's thread while the test's thread may read
  // them, hence atomics.
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  void Enter() {
    int n = ++inside;
    int m = most.load();
    // A failed compare_exchange_weak reloads m, so the loop retries only while n is still the
    // larger value. With n = 2 and m = 1 it stores 2; if another thread has already stored 3, it
    // ends and leaves 3.
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
  }
  void Leave() { --inside; }
};

// Gives each test a controller built on the harness's context. Settings are passed at Start, so a
// test may still change them after construction.
struct ControllerHarness : EngineHarness {
  std::unique_ptr<RunController> controller;
  explicit ControllerHarness(bool realWaiter = false) {
    EngineContext c = Ctx();
    if (realWaiter) c.waiter = nullptr;  // the controller brings its own
    controller = std::make_unique<RunController>(c);
    // The handshake belongs to the controller, so the presenter can be given it only once the
    // controller exists.
    presenter.SetHandshake(&controller->Conflicts());
    settings.mark = false;
  }
};

TEST(RunControl, CancelDuringALongRetryPauseReturnsPromptly) {
  ControllerHarness h(/*realWaiter=*/true);
  h.settings.copy_interval = 6000000;  // 100 minutes
  h.files.AddPatternFile("/src/f.bin", 20480);
  h.files.AddBadRange("/src/f.bin", 5120, 512);
  h.AddJob("/src/f.bin", 20480);
  h.controller->Start(RunMode::Copy, h.settings);
  // Cancelling before the bad range is reported could stop the worker ahead of its retry pause,
  // and the test would then prove nothing about that pause.
  ASSERT_TRUE(h.view.WaitForEntry("BadRange 0 "));
  h.controller->Cancel();
  h.controller->WaitIdle();  // would hang for the whole pause if the wait ignored the cancel
  EXPECT_FALSE(h.state.JobRunning.load());
  // A cancelled file goes back to Waiting, not Error, so a later run can take it up again.
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Waiting);
  EXPECT_TRUE(h.view.EntriesStartingWith("FileLeft 0 Finished:").empty());
}

TEST(RunControl, ResumeWithNoWorkerStartsOneThatCopiesOnlyTheResumedFile) {
  ControllerHarness h;
  h.files.AddFile("/src/a", "aaaa");
  h.files.AddFile("/src/b", "bbbb");
  h.AddJob("/src/a", 4);
  FileRecord& b = h.AddJob("/src/b", 4);
  // A record can be paused before any run exists; the walk then passes over it and copies only row
  // 0.
  EXPECT_TRUE(h.controller->Pause(1));
  h.controller->Start(RunMode::Copy, h.settings);
  h.controller->WaitIdle();
  EXPECT_EQ(b.Status.load(), FileStatus::Paused);
  EXPECT_FALSE(h.state.JobRunning.load());
  EXPECT_TRUE(h.view.Has("FilePaused 1"));

  // Forgets the first run's reads, so the check on /src/a below sees only what the resumed run
  // read.
  h.files.ClearRecords();
  // There is no Start call here: Resume itself must launch the worker that WaitIdle then waits
  // for.
  EXPECT_TRUE(h.controller->Resume(1));
  EXPECT_FALSE(h.controller->Resume(1));  // no longer paused
  h.controller->WaitIdle();
  EXPECT_EQ(b.Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.files.Contents("/dst/b"), "bbbb");
  EXPECT_TRUE(h.files.ReadsOf("/src/a").empty());
  EXPECT_FALSE(h.state.JobRunning.load());
}

TEST(RunControl, PauseAndResumeRefuseRecordsInOtherStates) {
  ControllerHarness h;
  FileRecord& r = h.AddJob("/src/a", 4);
  // Waiting and Copying are left out because those are the two states Pause accepts.
  for (FileStatus s : {FileStatus::Complete, FileStatus::Skipped, FileStatus::Error, FileStatus::Paused}) {
    r.Status = s;
    EXPECT_FALSE(h.controller->Pause(0)) << s;
  }
  for (FileStatus s : {FileStatus::Complete, FileStatus::Skipped, FileStatus::Error, FileStatus::Waiting, FileStatus::Copying}) {
    r.Status = s;
    EXPECT_FALSE(h.controller->Resume(0)) << s;
  }
  // No worker runs in this test, so the answer rests on the record's status and on whether the
  // index exists. With one record, 7 and -1 are both out of range.
  r.Status = FileStatus::Copying;
  EXPECT_TRUE(h.controller->Pause(0));
  EXPECT_FALSE(h.controller->Pause(7));
  EXPECT_FALSE(h.controller->Resume(-1));
}

TEST(RunControl, ResumeWhileAWorkerRunsStartsNoSecondWorker) {
  ControllerHarness h;
  ReadGate gate;
  Overlap overlap;
  h.files.AddPatternFile("/src/a", 20000);
  h.files.AddFile("/src/b", "bbbb");
  h.AddJob("/src/a", 20000);
  FileRecord& b = h.AddJob("/src/b", 4);
  b.Status = FileStatus::Paused;
  std::atomic<bool> first{true};
  h.files.SetReadHook([&](const fakes::ReadRecord&) {
    overlap.Enter();
    // Blocks between Enter and Leave, so the held read stays counted. A second worker that started
    // reading meanwhile would raise most to 2.
    if (first.exchange(false)) gate.Block();
    overlap.Leave();
  });
  h.controller->Start(RunMode::Copy, h.settings);
  EXPECT_TRUE(gate.WaitArrived());
  // The worker is still held in row 0, so its walk has yet to reach row 1 and can pick up the
  // resumed file in the same run.
  EXPECT_TRUE(h.controller->Resume(1));
  gate.Open();
  h.controller->WaitIdle();
  EXPECT_EQ(overlap.most.load(), 1);
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(b.Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.view.EntriesStartingWith("RunStarted").size(), 1u);  // one run
  EXPECT_FALSE(h.state.JobRunning.load());
}

TEST(RunControl, WorkerStartedWhileACancelledOneStopsWaitsForIt) {
  ControllerHarness h;
  ReadGate gate;
  Overlap overlap;
  h.files.AddPatternFile("/src/a", 20000);
  h.files.AddFile("/src/b", "bbbb");
  FileRecord& a = h.AddJob("/src/a", 20000);
  FileRecord& b = h.AddJob("/src/b", 4);
  b.Status = FileStatus::Paused;
  // Blocked in its second read: the first block is written, so the new run
  // continues the file from there (a cancelled read itself is never written).
  std::atomic<int> reads{0};
  h.files.SetReadHook([&](const fakes::ReadRecord&) {
    overlap.Enter();
    // The post-increment yields the old value: 0 for the first read, 1 for the second, so only the
    // second one blocks.
    if (reads++ == 1) gate.Block();
    overlap.Leave();
  });
  h.controller->Start(RunMode::Copy, h.settings);
  EXPECT_TRUE(gate.WaitArrived());
  h.controller->Cancel();
  // Cancel ends the run for the shared state at once, although its worker is still blocked.
  // JobRunning being false therefore does not mean that the thread has ended; WaitIdle is what
  // waits for that.
  EXPECT_FALSE(h.state.JobRunning.load());
  EXPECT_TRUE(h.controller->Resume(1));  // the cancelled worker is still inside its read
  EXPECT_TRUE(h.state.JobRunning.load());
  gate.Open();
  h.controller->WaitIdle();
  // Both runs read through the same hook, so a maximum of 1 shows that the new worker did not read
  // until the old one had left its read.
  EXPECT_EQ(overlap.most.load(), 1);
  // The new run walks from the first row: the cancelled file continues, the resumed one is copied.
  EXPECT_EQ(a.Status.load(), FileStatus::Complete);
  EXPECT_EQ(b.Status.load(), FileStatus::Complete);
  // Comparing all 20000 bytes would reveal a gap or a repeated block at the point where the second
  // run took over.
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/a"), FakeFileLayer::PatternBytes(0, 20000)));
  EXPECT_FALSE(h.state.JobRunning.load());
  // The new run must clear the earlier cancel, or it would stop on a request that was not meant
  // for it.
  EXPECT_FALSE(h.state.CancelRequested.load());
}

// A cancel seen once is kept: a new run clearing the shared flag while the
// cancelled worker is still inside its read never brings that worker back.
TEST(RunControl, CancelledWorkerNeverComesBackWhenTheSharedFlagIsCleared) {
  for (RunMode mode : {RunMode::Copy, RunMode::Network, RunMode::Merge}) {
    SCOPED_TRACE(mode);
    ControllerHarness h;
    ReadGate gate;
    h.settings.lan_directory = "/dst";
    h.settings.split_directory = "/dst";
    h.files.AddPatternFile("/src/a", 3 << 20);
    h.AddJob("/src/a", 3 << 20);
    h.settings.merge_output_name = "out";
    std::atomic<bool> first{true};
    h.files.SetReadHook([&](const fakes::ReadRecord& r) {
      // The path is tested first, so a read of some other file does not use up the one-time flag.
      if (r.path == "/src/a" && first.exchange(false)) gate.Block();
    });
    h.controller->Start(mode, h.settings);
    EXPECT_TRUE(gate.WaitArrived());
    h.controller->Cancel();
    // These counts are taken after Cancel returns, so whatever Cancel itself reports is in the
    // baseline, and any later increase must come from the worker.
    const size_t writes = h.files.Writes().size();
    const size_t lines = h.LogLines().size();
    const size_t entries = h.view.Entries().size();
    h.state.CancelRequested = false;  // what a new run's start does
    gate.Open();
    h.controller->WaitIdle();
    // The one read is the blocked one. Its data arrives after the cancel and must be dropped, as
    // the unchanged write count shows.
    EXPECT_EQ(h.files.ReadsOf("/src/a").size(), 1u);
    EXPECT_EQ(h.files.Writes().size(), writes);
    EXPECT_EQ(h.LogLines().size(), lines);
    EXPECT_EQ(h.view.Entries().size(), entries);  // not a row, event or figure
    EXPECT_EQ(h.state.FilesCopied.load() + h.state.FilesMerged.load(), 0);
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Waiting);
  }
}

TEST(RunControl, ResumeAfterTheWalkEndedButBeforeTheWorkerEndedGetsARun) {
  ControllerHarness h;
  h.files.AddFile("/src/a", "aaaa");
  h.files.AddFile("/src/b", "bbbb");
  h.AddJob("/src/a", 4);
  FileRecord& b = h.AddJob("/src/b", 4);
  b.Status = FileStatus::Paused;
  // The view's closing request comes after the walk's last look at the flag.
  struct ResumingView : fakes::RecordingRunView {
    std::function<void()> onFinish;
    void Publish(RunEvent e) override {
      // The event's type is read before the move on the next line, since e must not be relied on
      // afterwards.
      const bool finished = e.Is<ev::RunFinished>();
      fakes::RecordingRunView::Publish(std::move(e));
      // The exchange empties onFinish before calling it, so the second run's RunFinished does not
      // try to resume again.
      if (finished && onFinish) std::exchange(onFinish, nullptr)();
    }
  } view;
  EngineContext c = h.Ctx();
  c.events = &view;
  RunController controller(c);
  // Set before Start, so the worker never sees the callback half assigned. It runs inside Publish,
  // which keeps the first run from ending until Resume has returned.
  view.onFinish = [&] { EXPECT_TRUE(controller.Resume(1)); };
  controller.Start(RunMode::Copy, h.settings);
  controller.WaitIdle();
  EXPECT_EQ(b.Status.load(), FileStatus::Complete);
  EXPECT_EQ(view.EntriesStartingWith("RunStarted").size(), 2u);
  EXPECT_FALSE(h.state.JobRunning.load());
}

TEST(RunControl, ConflictAnsweredFromTheUiThreadAndCancelWakesTheWorker) {
  ControllerHarness h;
  fakes::FakeConflictPresenter ui(&h.controller->Conflicts(), /*fromOtherThread=*/true);
  ui.Script({{ConflictAnswer::Append}});
  h.files.AddFile("/src/a", "0123456789");
  // The destination already holds the first 4 of the 10 source bytes, so Append has to add only
  // "456789".
  h.files.AddFile("/dst/a", "0123");
  h.AddJob("/src/a", 10);
  EngineContext c = h.Ctx();
  c.conflicts = &ui;
  RunController controller(c);
  // The context needs the presenter before this controller exists, so the presenter is pointed at
  // the right handshake afterwards. Left on the harness controller's handshake, its answer would
  // not reach the worker that asked.
  ui.SetHandshake(&controller.Conflicts());
  controller.Start(RunMode::Copy, h.settings);
  controller.WaitIdle();
  EXPECT_EQ(h.files.Contents("/dst/a"), "0123456789");
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);

  // A question nobody answers: the run's cancel wakes the worker.
  struct SilentPresenter : ConflictPresenter {
    std::atomic<bool> asked{false};
    void PresentConflict(const std::string&, const std::string&) override { asked = true; }
  } silent;
  h.files.AddFile("/src/b", "b");
  h.files.AddFile("/dst/b", "old");
  h.AddJob("/src/b", 1);
  c.conflicts = &silent;
  RunController second(c);
  second.Start(RunMode::Copy, h.settings);
  while (!silent.asked.load()) std::this_thread::yield();
  while (!h.state.AwaitingAnswer.load()) std::this_thread::yield();
  // Both loops above must finish first: the question has been presented and the state says an
  // answer is awaited, so this cancel meets an open question.
  second.Cancel();
  second.WaitIdle();
  EXPECT_EQ(h.files.Contents("/dst/b"), "old");
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Waiting);
  EXPECT_FALSE(h.state.AwaitingAnswer.load());
  second.Conflicts().Answer(ConflictAnswer::Overwrite);  // a late click after the cancel changes nothing
  // Both controllers share h.state, so a late Overwrite that was accepted would show here.
  EXPECT_EQ(h.state.ConflictAnswerValue.load(), ConflictAnswer::Append);
}

TEST(RunControl, ConflictHandshakeAnswersChangeTheRecordAndDestination) {
  RunState state;
  FakeFileLayer files;
  files.AddFile("/dst/x", std::string(1000, 'x'));
  FileRecord rec;
  rec.ResumeOffset = 77;
  state.CurrentRecord = &rec;
  state.SetCurrentDestination("/dst/x");
  ConflictHandshake hs(state, &files);
  struct Answering : ConflictPresenter {
    ConflictHandshake* hs;
    ConflictAnswer a;
    std::string rename;
    // Answers on the asking thread, before PresentConflict returns. Ask must therefore open the
    // question before presenting it, because an answer with no question open is ignored.
    void PresentConflict(const std::string&, const std::string&) override { hs->Answer(a, rename); }
  } p;
  p.hs = &hs;

  p.a = ConflictAnswer::Append;
  hs.Ask(p, "/dst/x", "/src/x");
  // Append continues at the destination's present size, so the old offset of 77 gives way to 1000.
  EXPECT_EQ(rec.ResumeOffset.load(), 1000);
  p.a = ConflictAnswer::Overwrite;
  hs.Ask(p, "/dst/x", "/src/x");
  EXPECT_EQ(rec.ResumeOffset.load(), 0);
  p.a = ConflictAnswer::Rename;
  p.rename = "/dst/y";
  hs.Ask(p, "/dst/x", "/src/x");
  EXPECT_EQ(state.CurrentDestination(), "/dst/y");
  EXPECT_EQ(state.ConflictAnswerValue.load(), ConflictAnswer::Rename);
  p.a = ConflictAnswer::Append;  // the destination is now /dst/y, which does not exist: 0
  // A non-zero start value shows that the 0 below was set by the answer and not left over from the
  // Overwrite.
  rec.ResumeOffset = 5;
  hs.Ask(p, "/dst/y", "/src/x");
  EXPECT_EQ(rec.ResumeOffset.load(), 0);

  hs.Answer(ConflictAnswer::SkipAll);  // no question open: ignored
  EXPECT_EQ(state.ConflictAnswerValue.load(), ConflictAnswer::Append);
  EXPECT_FALSE(state.AwaitingAnswer.load());
}

// The time a question stays open is kept apart: speed and time left leave it out.
TEST(RunControl, TheTimeAQuestionStaysOpenIsCounted) {
  RunState state;
  FileRecord rec;
  state.CurrentRecord = &rec;
  ConflictHandshake hs(state, nullptr);
  struct Late : ConflictPresenter {
    ConflictHandshake* hs;
    std::thread answer;
    void PresentConflict(const std::string&, const std::string&) override {
      // Answering from another thread lets PresentConflict return at once, so Ask really has to
      // wait about 300 ms.
      answer = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hs->Answer(ConflictAnswer::Skip);
      });
    }
  } p;
  p.hs = &hs;
  hs.Ask(p, "/dst/x", "/src/x");
  // Must be joined before the next Ask: assigning to a std::thread that is still joinable
  // terminates the program.
  p.answer.join();
  EXPECT_GE(state.QuestionMs.load(), 300);
  const int64_t first = state.QuestionMs.load();
  hs.Ask(p, "/dst/x", "/src/x");
  p.answer.join();
  // Compared with the first total, since a sleep may overrun: after 304 ms the second question
  // must bring it to at least 604.
  EXPECT_GE(state.QuestionMs.load(), first + 300) << "it adds up over the task";
}

TEST(RunControl, HoldKeepsTheWorkerUntilLiftedOrCancelled) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "lift");
    ControllerHarness h(/*realWaiter=*/true);
    h.files.AddPatternFile("/src/a", 20000);
    h.AddJob("/src/a", 20000);
    std::atomic<int> readsAfterHold{0};
    std::atomic<bool> held{false};
    h.files.SetReadHook([&](const fakes::ReadRecord& r) {
      if (r.offset == 0) {
        h.controller->SetHold(true);
        // Set only after SetHold(true) has returned. The other way round, the test could lift the
        // hold before it was placed, and the worker would then stay held.
        held = true;
      } else if (held) {
        ++readsAfterHold;
      }
    });
    h.controller->Start(RunMode::Copy, h.settings);
    while (!held.load()) std::this_thread::yield();
    EXPECT_EQ(readsAfterHold.load(), 0);
    if (cancel) {
      h.controller->Cancel();
    } else {
      h.controller->SetHold(false);
    }
    h.controller->WaitIdle();
    EXPECT_EQ(h.jobs.At(0).Status.load(), cancel ? FileStatus::Waiting : FileStatus::Complete);
    // The file takes four reads: the one at offset 0, which sets the hold, and three more that
    // happen only if it is lifted.
    EXPECT_EQ(readsAfterHold.load(), cancel ? 0 : 3);
  }
}

}  // namespace
}  // namespace gleaner::testing
