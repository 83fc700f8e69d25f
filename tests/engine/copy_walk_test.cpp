// The copy task's walk: destinations, conflict answers, the "!_" mark, the
// rows and log lines of a run, failures that are reported, pause, restart,
// cancel and hold.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "engine_harness.h"
#include "util/utils.h"

namespace gleaner::testing {
namespace {

using fakes::ConflictReply;
using fakes::FakeFileLayer;

// Compares whole lines, so the text passed in must be the complete line with its "### " or other
// prefix; a mere part of a logged line is not found.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Pins the complete log of a run without jobs. The vectors are compared whole, so an extra,
// missing or reordered line fails, blank lines included. The counts must be written as 0 rather
// than left out.
TEST(CopyWalk, EmptyJobListWritesOpeningAndClosingWithZeroCounts) {
  EngineHarness h;
  h.Run();
  std::vector<std::string> want = {" ",
                                   "Total files in list - 0 \\ 0 Byte(s)",
                                   " ",
                                   " ",
                                   "Finished:",
                                   "Files copied - 0",
                                   "Files with bad sectors - 0",
                                   "Bad sectors - 0",
                                   " ",
                                   std::string(56, '#'),
                                   " ",
                                   " "};
  EXPECT_EQ(h.RunLines(), want);
  // The view gets the same texts without the blank lines and the line of 56 signs: those twelve
  // log lines shrink to six events here.
  EXPECT_EQ(h.view.Events(), (std::vector<std::string>{"Started:", "Total files in list - 0 \\ 0 Byte(s)",
                                                       "Finished:", "Files copied - 0", "Files with bad sectors - 0",
                                                       "Bad sectors - 0"}));
  auto entries = h.view.Entries();
  EXPECT_EQ(entries.front(), "Note copy T Started:");
  EXPECT_EQ(entries[1], "RunStarted copy Progress [0%]");
  EXPECT_EQ(entries.back(), "RunEnded copy Passed 0:00:00 / Remain 0:00:00|Average 0 Byte(s)/sec, Current 0 Byte(s)/sec");
  EXPECT_TRUE(h.view.Has("RunFinished copy"));
  // The flag must be down once Run has returned, even though there was no file to work on.
  EXPECT_FALSE(h.state.JobRunning.load());
}

// Follows one damaged file through both outputs, the log and the view. A bad sector does not make
// the copy fail: the file still ends as Complete and counts under "Files copied" as well as under
// "Files with bad sectors".
TEST(CopyWalk, RunWithABadSectorLogsEveryLineWithItsMarker) {
  EngineHarness h;
  h.files.AddPatternFile("/src/a/report.doc", 10240);
  // The range begins at 5120 and is 512 bytes long, which gives the logged "5120 - 5632": the
  // second number is the first offset after the damage. 512 bytes count as one bad sector in the
  // closing lines.
  h.files.AddBadRange("/src/a/report.doc", 5120, 512);
  h.AddJob("/src/a/report.doc", 10240);
  h.Run();
  std::vector<std::string> want = {" ",
                                   "Total files in list - 1 \\ 10.00 KB",
                                   " ",
                                   "### Copying file \"report.doc\" from \"/src/a/\" to \"/dst/\"",
                                   "   # Bad sector 5120 - 5632 bytes",
                                   " ",
                                   "Finished:",
                                   "Files copied - 1",
                                   "Files with bad sectors - 1",
                                   "Bad sectors - 1",
                                   " ",
                                   std::string(56, '#'),
                                   " ",
                                   " "};
  EXPECT_EQ(h.RunLines(), want);
  // The row: started, copying, the bad range, complete, finished.
  auto started = h.view.EntriesStartingWith("FileStarted 0 Started:");
  auto finished = h.view.EntriesStartingWith("FileLeft 0 Finished:");
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(h.view.Has("FileWorking 0"));
  EXPECT_TRUE(h.view.Has("FileFinished 0 Complete"));
  EXPECT_TRUE(h.view.Has("Totals copy Total 1 (10.00 KB) / Left 0 (0 Byte(s))"));
  // Progress reaches 100 although 512 bytes could not be read, so unreadable bytes have to count
  // as dealt with.
  EXPECT_EQ(h.view.LastOverallProgress(), 100);
}

// The "!_" prefix needs both the setting and a bad range. Each of the other two cases lacks one of
// them and must keep the plain name.
TEST(CopyWalk, MarkRenamesFilesWithBadRanges) {
  struct Case {
    bool mark;
    bool bad;
    std::string name;
  };
  for (const auto& c :
       std::vector<Case>{{true, true, "!_report.doc"}, {false, true, "report.doc"}, {true, false, "report.doc"}}) {
    SCOPED_TRACE(c.name + (c.bad ? " bad" : " clean"));
    EngineHarness h;
    h.settings.mark = c.mark;
    h.files.AddPatternFile("/src/report.doc", 8000);
    if (c.bad) h.files.AddBadRange("/src/report.doc", 0, 512);
    h.AddJob("/src/report.doc", 8000);
    h.Run();
    EXPECT_TRUE(h.files.HasFile("/dst/" + c.name));
    // The marked copy replaces the plain one: when "!_report.doc" is expected, nothing may remain
    // under "report.doc". In the other cases both checks look at the same name.
    EXPECT_EQ(h.files.HasFile("/dst/report.doc"), c.name == "report.doc");
    // The flag has to be down again after the run, also in the case where the file did have a bad
    // sector and was renamed.
    EXPECT_FALSE(h.state.FileHadBadSectors.load());
  }
}

// A copy with bad ranges from before its pause is still damaged when the
// resumed part reads cleanly: it is marked and counted.
TEST(CopyWalk, ResumedCopyWithEarlierBadRangesIsStillMarked) {
  // The damage lies in the first 512 bytes and is passed before the pause, so the second run meets
  // only readable data. Whatever the first run learned about bad ranges must therefore outlive it,
  // or the finished copy would pass as undamaged.
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 30000);
  h.files.AddBadRange("/src/f.bin", 0, 512);
  FileRecord& rec = h.AddJob("/src/f.bin", 30000);
  int reads = 0;
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    // The path is tested first, so reads of other files do not advance the counter. The comparison
    // is with exactly 12, which makes the hook pause the file once and not again on later reads.
    if (r.path == "/src/f.bin" && ++reads == 12) rec.Status = FileStatus::Paused;  // past the bad sector
  });
  h.Run();
  ASSERT_EQ(rec.Status.load(), FileStatus::Paused);
  h.files.SetReadHook(nullptr);
  rec.Status = FileStatus::Waiting;
  h.Run();
  EXPECT_EQ(rec.Status.load(), FileStatus::Complete);
  EXPECT_TRUE(h.files.HasFile("/dst/!_f.bin"));
  EXPECT_FALSE(h.files.HasFile("/dst/f.bin"));
  EXPECT_EQ(h.state.FilesWithBadSectors.load(), 1);
}

// Append onto a file the program cannot tell is its own: all of it is read
// again and compared, the copy goes on from the first difference (one far
// before the end too: an older file), or from where the source does not
// read; how much was compared is said.
TEST(CopyWalk, AppendComparesTheWholeExistingPartAndGoesOnFromTheFirstDifference) {
  const int64_t size = 1 << 21, held = (1 << 20) + 5000;
  struct Case {
    const char* name;
    int64_t differsAt;  // -1: the existing bytes match
    int64_t badAt;      // -1: no bad sector in the existing part
    int64_t continuesAt;
    std::vector<std::string> lines;
  };
  auto compared = [](int64_t n, int64_t at) {
    return FormatText(msg::AppendCompared, FormatSize(n), "/dst/f.bin", std::to_string(at));
  };
  const std::vector<Case> cases = {
      {"a true beginning goes on at its end", -1, -1, held, {compared(held, held)}},
      {"other bytes are copied again from the first difference", held - 3000, -1, held - 3000,
       {FormatSize(3000) + " before the end of \"/dst/f.bin\" differ from the source: the copy continues at offset " +
            std::to_string(held - 3000),
        compared(held - 3000, held - 3000)}},
      {"an older file that differs far before its end", 2000, -1, 2000,
       {FormatSize(held - 2000) + " before the end of \"/dst/f.bin\" differ from the source: the copy continues at offset 2000",
        compared(2000, 2000)}},
      {"a part that does not read is written again from there", -1, 10240, 10240,
       {"The source of \"/dst/f.bin\" cannot be read at offset 10240 (Input/output error): the copy is written again "
        "from there",
        compared(10240, 10240)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.settings.mark = false;
    h.files.AddPatternFile("/src/f.bin", size);
    if (c.badAt >= 0) h.files.AddFlakyRange("/src/f.bin", c.badAt, 512, 1);
    std::string existing = FakeFileLayer::PatternBytes(0, held);
    if (c.differsAt >= 0) existing[static_cast<size_t>(c.differsAt)] ^= 0x55;
    h.files.AddFile("/dst/f.bin", existing);
    h.presenter.Script({{ConflictAnswer::Append}});
    h.AddJob("/src/f.bin", size);
    h.Run();
    auto reads = h.files.ReadsOf("/src/f.bin");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().offset, 0);  // the whole existing part
    // Nothing is written before the point it goes on from.
    for (const auto& w : h.files.WritesOf("/dst/f.bin")) EXPECT_GE(w.offset, c.continuesAt);
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
    // What the copy held is done, but the speed counts only what the source
    // delivered now: the check's reads and the rest of the file.
    int64_t delivered = 0;
    for (const auto& r : reads) delivered += r.result;
    EXPECT_EQ(h.state.BytesDone.load(), size);
    EXPECT_EQ(h.state.BytesMoved.load(), delivered);
    EXPECT_TRUE(SameBytes(h.files.ReadBack("/dst/f.bin", 0, size), FakeFileLayer::PatternBytes(0, size)));
    std::vector<std::string> details;
    for (const auto& l : h.RunLines())
      if (l.rfind("   # ", 0) == 0) details.push_back(l.substr(5));
    EXPECT_EQ(details, c.lines);
  }
}

// An appended destination longer than its source is not a part of it.
TEST(CopyWalk, AppendToADestinationLongerThanItsSourceIsAnError) {
  // The destination holds 6000 bytes and the source 5000. Append must refuse on the sizes alone:
  // the destination keeps its content, and the source is not read even for the comparison of the
  // last bytes.
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 5000);
  h.files.AddFile("/dst/f.bin", std::string(6000, 'x'));
  h.presenter.Script({{ConflictAnswer::Append}});
  h.AddJob("/src/f.bin", 5000);
  h.Run();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_EQ(h.files.Contents("/dst/f.bin"), std::string(6000, 'x'));
  EXPECT_TRUE(HasLine(h.RunLines(), "### Error: \"/dst/f.bin\" (" + FormatSize(6000) + ") is longer than its source (" +
                                       FormatSize(5000) + "): it cannot be continued"));
  EXPECT_TRUE(h.files.ReadsOf("/src/f.bin").empty());
}

// Folders: a destination folder that cannot be created fails its file with
// the reason; empty source folders are created when the structure is kept.
TEST(CopyWalk, DestinationFoldersAreMadeOrFailWithTheirReason) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "structure kept" : "flat");
    EngineHarness h;
    h.settings.keep_copy = keep;
    h.files.AddMountPoint("/media/usb");
    h.files.AddFile("/media/usb/docs/a.txt", "abc");
    h.files.AddFile("/media/usb/locked/b.txt", "def");
    // Error 13 is EACCES on Linux, hence the "Permission denied" in the expected lines. The
    // failure applies to the folder below /dst that only a run keeping the structure needs.
    h.files.FailMakeDirs("/dst/locked", 13);
    h.AddJob("/media/usb/docs/a.txt", 3);
    h.AddJob("/media/usb/locked/b.txt", 3);
    h.jobs.AddEmptyFolder("/media/usb/docs/void");
    h.jobs.AddEmptyFolder("/media/usb/locked/void");
    h.Run();
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
    EXPECT_EQ(h.files.Exists("/dst/docs/void"), keep);
    // A flat run leaves empty folders out altogether. It does not create them directly under the
    // destination, which is what this path would show.
    EXPECT_FALSE(h.files.Exists("/dst/void"));
    // In the flat run b.txt goes straight to /dst and never needs the folder that cannot be made,
    // so it succeeds. With the structure kept the same file fails, while a.txt before it completes
    // in both runs.
    EXPECT_EQ(h.jobs.At(1).Status.load(), keep ? FileStatus::Error : FileStatus::Complete);
    const auto lines = h.RunLines();
    EXPECT_EQ(HasLine(lines, "### Error: the folder \"/dst/locked/void\" cannot be created: Permission denied"), keep);
    EXPECT_EQ(HasLine(lines, "### Error: the folder \"/dst/locked\" cannot be created: Permission denied"), keep);
  }
}

// The part of the source path up to its mount point is dropped: with /media/u/USB mounted,
// "/media/u/USB/Photos/a.jpg" becomes "Photos/a.jpg" under the destination. A source outside that
// mount, such as /srv/data/b.txt, keeps its whole path. A slash at the end of the destination
// folder must not be doubled.
TEST(CopyWalk, DestinationKeepsThePathBelowTheMountPoint) {
  struct Case {
    std::string source, folder;
    bool keep;
    std::string dest;
  };
  std::vector<Case> cases = {
      {"/media/u/USB/Photos/a.jpg", "/home/u/saved", true, "/home/u/saved/Photos/a.jpg"},
      {"/media/u/USB/Photos/a.jpg", "/home/u/saved/", false, "/home/u/saved/a.jpg"},
      {"/media/u/USB/./x/../Photos//a.jpg", "/home/u/saved", true, "/home/u/saved/Photos/a.jpg"},
      {"/srv/data/b.txt", "/backup", true, "/backup/srv/data/b.txt"},
      {"/srv/data/b.txt", "/", false, "/b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EngineHarness h;
    h.files.AddMountPoint("/media/u/USB");
    h.settings.copy_directory = c.folder;
    h.settings.keep_copy = c.keep;
    h.settings.mark = false;
    // The fake holds the file under its normalised path while the job gets the path as written. In
    // the third case "/./x/../Photos//" must thus come down to "/Photos/", both to find the source
    // and to name the destination.
    h.files.AddFile(NormalisePath(c.source), "data");
    h.AddJob(c.source, 4);
    h.Run();
    EXPECT_EQ(h.files.Contents(c.dest), "data");
    EXPECT_EQ(h.state.CurrentDestination(), c.dest);
  }
}

// Two files whose destinations exist; the script answers the questions.
struct ConflictCase {
  const char* name;
  std::vector<ConflictReply> replies;
  // How many times the run has to ask. An answer "for all" gives 1 for two conflicts, the single
  // answers give 2.
  size_t questions;
  std::string destA, destB;        // contents afterwards ("" when missing)
  std::string renamed;             // content of /dst/a2.txt
  std::vector<std::string> lines;  // "### " lines of the log
  FileStatus statusA, statusB;
};

// Both files of each case meet an existing destination. The table fixes what the answer does to
// the old file, how long it holds and which line it logs. Each case has a harness of its own, so
// an "all" answer cannot reach into the next one.
TEST(CopyWalk, ConflictAnswers) {
  const std::string A = "AAAAAAAAAA", B = "BBBBBBBBBB";
  std::vector<ConflictCase> cases = {
      {"overwrite asks again for the next file",
       {{ConflictAnswer::Overwrite}, {ConflictAnswer::Overwrite}},
       2,
       A,
       B,
       "",
       {"### Overwriting file \"a.txt\" from \"/src/\" to \"/dst/\"",
        "### Overwriting file \"b.txt\" from \"/src/\" to \"/dst/\""},
       FileStatus::Complete,
       FileStatus::Complete},
      {"overwrite all holds for later files",
       {{ConflictAnswer::OverwriteAll}},
       1,
       A,
       B,
       "",
       {"### Overwriting file \"a.txt\" from \"/src/\" to \"/dst/\"",
        "### Overwriting file \"b.txt\" from \"/src/\" to \"/dst/\""},
       FileStatus::Complete,
       FileStatus::Complete},
      {"skip then overwrite",
       {{ConflictAnswer::Skip}, {ConflictAnswer::Overwrite}},
       2,
       "old-a",
       B,
       "",
       {"### Skipping file \"a.txt\"", "### Overwriting file \"b.txt\" from \"/src/\" to \"/dst/\""},
       FileStatus::Skipped,
       FileStatus::Complete},
      {"skip all holds for later files",
       {{ConflictAnswer::SkipAll}},
       1,
       "old-a",
       "old-b",
       "",
       {"### Skipping file \"a.txt\"", "### Skipping file \"b.txt\""},
       FileStatus::Skipped,
       FileStatus::Skipped},
      {"rename writes to the new name and keeps the old file",
       {{ConflictAnswer::Rename, "/dst/a2.txt"}, {ConflictAnswer::Skip}},
       2,
       "old-a",
       "old-b",
       A,
       {"### Renaming file \"a.txt\" to \"a2.txt\"", "### Skipping file \"b.txt\""},
       FileStatus::Complete,
       FileStatus::Skipped},
      {"append continues only what matches the source (here nothing)",
       {{ConflictAnswer::Append}, {ConflictAnswer::Skip}},
       2,
       A,
       "old-b",
       "",
       {"### Appending file \"a.txt\" from \"/src/a.txt\"", "### Skipping file \"b.txt\""},
       FileStatus::Complete,
       FileStatus::Skipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.files.AddFile("/src/a.txt", A);
    h.files.AddFile("/src/b.txt", B);
    h.files.AddFile("/dst/a.txt", "old-a");
    h.files.AddFile("/dst/b.txt", "old-b");
    h.presenter.Script(c.replies);
    h.AddJob("/src/a.txt", 10);
    h.AddJob("/src/b.txt", 10);
    h.Run();
    auto q = h.presenter.Questions();
    EXPECT_EQ(q.size(), c.questions);
    // The count above is checked with EXPECT, which lets the test go on after a failure. This
    // guard keeps q[0] from being read when no question came. A question is the pair of
    // destination and source, in that order.
    if (!q.empty()) {
      EXPECT_EQ(q[0], std::make_pair(std::string("/dst/a.txt"), std::string("/src/a.txt")));
    }
    // In the append case "old-a" differs from the source in its very first byte, so the copy
    // continues at offset 0 and ends as the plain source. In the rename case the old content stays
    // here and the new content is found in a2.txt.
    EXPECT_EQ(h.files.Contents("/dst/a.txt"), c.destA);
    EXPECT_EQ(h.files.Contents("/dst/b.txt"), c.destB);
    EXPECT_EQ(h.files.Contents("/dst/a2.txt"), c.renamed);
    std::vector<std::string> marked;
    // Only the lines that begin with "### " are compared. Since errors of a file use the same
    // marker, an unexpected one would fail the case too.
    for (const auto& l : h.RunLines())
      if (l.rfind("### ", 0) == 0) marked.push_back(l);
    EXPECT_EQ(marked, c.lines);
    EXPECT_EQ(h.jobs.At(0).Status.load(), c.statusA);
    EXPECT_EQ(h.jobs.At(1).Status.load(), c.statusB);
    EXPECT_FALSE(h.state.AwaitingAnswer.load());
  }
}

// The answer arrives from a thread other than the one running the walk. The presenter and the
// worker must be given the same handshake object, since that is where question and answer meet.
// The worker is built by hand because the context has to name this presenter in place of the
// harness's own.
TEST(CopyWalk, ConflictAnsweredFromAnotherThread) {
  EngineHarness h;
  fakes::FakeConflictPresenter presenter(&h.handshake, /*fromOtherThread=*/true);
  presenter.Script({{ConflictAnswer::Overwrite}});
  h.files.AddFile("/src/a.txt", "new");
  h.files.AddFile("/dst/a.txt", "old");
  h.AddJob("/src/a.txt", 3);
  EngineContext ctx = h.Ctx();
  ctx.conflicts = &presenter;
  RunWorker w(ctx, h.handshake, RunMode::Copy, h.settings);
  w.Execute();
  EXPECT_EQ(h.files.Contents("/dst/a.txt"), "new");
}

// Cancel outweighs the answer sent along with it: the reply says Skip, yet the file is left
// Waiting and not Skipped, so a later run can still take it up. The old destination stays as it
// was, and a cancelled run writes no closing lines.
TEST(CopyWalk, CancelInTheConflictDialogStopsTheRunUntouched) {
  EngineHarness h;
  h.files.AddFile("/src/a.txt", "new");
  h.files.AddFile("/dst/a.txt", "old");
  h.presenter.Script({{ConflictAnswer::Skip, "", /*cancel=*/true}});
  h.AddJob("/src/a.txt", 3);
  h.Run();
  EXPECT_EQ(h.files.Contents("/dst/a.txt"), "old");
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Waiting);
  EXPECT_FALSE(HasLine(h.RunLines(), "Finished:"));
  EXPECT_TRUE(h.view.EntriesStartingWith("RunEnded").empty());
}

// A file with a resume offset has an existing destination because an earlier run wrote it, so no
// question is due. The answer given earlier still applies: Skip leaves the 5120 bytes as they are,
// Overwrite and Append both complete the file.
TEST(CopyWalk, ResumedFileIsNotAskedAndTheLastAnswerStands) {
  struct Case {
    ConflictAnswer last;
    std::string dest;
    FileStatus status;
  };
  const std::string src = FakeFileLayer::PatternBytes(0, 12000);
  for (const auto& c : std::vector<Case>{
           {ConflictAnswer::Skip, src.substr(0, 5120), FileStatus::Skipped}, {ConflictAnswer::Overwrite, src, FileStatus::Complete}, {ConflictAnswer::Append, src, FileStatus::Complete}}) {
    SCOPED_TRACE(c.last);
    EngineHarness h;
    h.settings.mark = false;
    h.files.AddPatternFile("/src/f.bin", 12000);
    h.files.AddFile("/dst/f.bin", src.substr(0, 5120));
    FileRecord& rec = h.AddJob("/src/f.bin", 12000);
    rec.ResumeOffset = 5120;
    h.state.ConflictAnswerValue = c.last;
    h.Run();
    EXPECT_TRUE(h.presenter.Questions().empty());
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/f.bin"), c.dest));
    EXPECT_EQ(h.jobs.At(0).Status.load(), c.status);
    if (c.status == FileStatus::Complete) {
      // Overwrite must not begin at 0 again, and Append must not first read back the bytes before
      // the resume point: with either answer the first read is at 5120.
      EXPECT_EQ(h.files.ReadsOf("/src/f.bin").front().offset, 5120);
    }
  }
}

TEST(CopyWalk, PauseThenResumeContinuesAtResumeOffsetWithTheCopyReopened) {
  EngineHarness h;
  h.settings.mark = false;
  h.files.AddPatternFile("/src/f.bin", 30000);
  h.files.AddPatternFile("/src/g.bin", 100);
  FileRecord& rec = h.AddJob("/src/f.bin", 30000);
  h.AddJob("/src/g.bin", 100);
  int reads = 0;
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    if (r.path == "/src/f.bin" && ++reads == 2) rec.Status = FileStatus::Paused;
  });
  h.Run();
  EXPECT_EQ(rec.Status.load(), FileStatus::Paused);
  EXPECT_EQ(rec.ResumeOffset.load(), 10240);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);  // the walk went on
  EXPECT_EQ(h.view.EntriesStartingWith("FileLeft 0 Finished:").size(), 1u);

  h.files.SetReadHook(nullptr);
  h.files.ClearRecords();
  rec.Status = FileStatus::Waiting;
  h.Run();
  EXPECT_EQ(rec.Status.load(), FileStatus::Complete);
  EXPECT_TRUE(h.presenter.Questions().empty());
  EXPECT_EQ(h.files.ReadsOf("/src/f.bin").front().offset, 10240);
  auto opens = h.files.Opens();
  bool reopened = false;
  for (const auto& o : opens)
    if (!o.source && o.path == "/dst/f.bin") reopened = o.how == DestOpen::OpenExisting;
  EXPECT_TRUE(reopened);
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/f.bin"), FakeFileLayer::PatternBytes(0, 30000)));
  // What was read before the pause counts once in how far the task is.
  EXPECT_EQ(h.state.BytesDone.load(), 30100);
  EXPECT_EQ(h.state.BytesMoved.load(), 30100);
}

// A paused file is set to Waiting while another one is being copied. The restart request must not
// interrupt the file in progress, and the new walk must pass over it once it is complete.
TEST(CopyWalk, ResumeDuringACopyFinishesThatFileThenWalksAgain) {
  EngineHarness h;
  h.settings.mark = false;
  h.files.AddPatternFile("/src/a", 20000);
  h.files.AddPatternFile("/src/b", 100);
  FileRecord& a = h.AddJob("/src/a", 20000);
  FileRecord& b = h.AddJob("/src/b", 100);
  b.Status = FileStatus::Paused;
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    if (r.path == "/src/a" && r.offset == 5120) {
      // The status is set before the request is raised, so a walk that acts on the request already
      // finds this file Waiting.
      b.Status = FileStatus::Waiting;
      h.state.RestartRequested = true;
    }
  });
  h.Run();
  EXPECT_EQ(a.Status.load(), FileStatus::Complete);
  EXPECT_EQ(b.Status.load(), FileStatus::Complete);
  // Row 0 got its "Finished:" row before the walk started again, and is not copied twice.
  auto entries = h.view.Entries();
  auto finishedA = std::find_if(entries.begin(), entries.end(),
                                [](const std::string& e) { return e.rfind("FileLeft 0 Finished:", 0) == 0; });
  auto startedB = std::find_if(entries.begin(), entries.end(),
                               [](const std::string& e) { return e.rfind("FileStarted 1 Started:", 0) == 0; });
  ASSERT_NE(finishedA, entries.end());
  ASSERT_NE(startedB, entries.end());
  EXPECT_LT(finishedA - entries.begin(), startedB - entries.begin());
  // 20000 bytes in reads of 5120 make three full reads and one of 4640. More than 4 would mean
  // that the second walk had copied the file again.
  EXPECT_EQ(h.files.ReadsOf("/src/a").size(), 4u);
  EXPECT_FALSE(h.state.RestartRequested.load());
}

TEST(CopyWalk, CancelStopsAtTheNextCheckWithoutClosingLines) {
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 30000);
  FileRecord& rec = h.AddJob("/src/f.bin", 30000);
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    if (r.offset == 5120) h.state.CancelRequested = true;
  });
  h.Run();
  EXPECT_EQ(h.files.Reads().size(), 2u);
  EXPECT_EQ(rec.Status.load(), FileStatus::Waiting);
  // The read during which the cancel came is not written: the copy stops
  // where the cancel was seen.
  EXPECT_EQ(rec.ResumeOffset.load(), 5120);
  // Not complete, so not under the clean name (see AnIncompleteCopyIsMarked...).
  EXPECT_EQ(h.files.Contents("/dst/!_f.bin").size(), 5120u);
  EXPECT_FALSE(HasLine(h.RunLines(), "Finished:"));
  EXPECT_TRUE(h.view.EntriesStartingWith("FileLeft 0 Finished:").empty());
  EXPECT_TRUE(h.view.EntriesStartingWith("RunEnded").empty());
}

// A hold stops the walk without ending it, and the same call of Run carries on afterwards. The
// file therefore completes within a single run.
TEST(CopyWalk, HoldWaitsUntilLiftedThenGoesOn) {
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 30000);
  h.AddJob("/src/f.bin", 30000);
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    if (r.offset == 5120) h.state.HoldRequested = true;
  });
  // The lifter waits until the worker is really in its hold before it lowers the flag. Lowering it
  // on a timer could come before the hook has raised it, and then nobody would end the hold.
  std::thread lifter([&] {
    while (h.waiter.HoldWaits() == 0) std::this_thread::yield();
    h.state.HoldRequested = false;
  });
  h.Run();
  lifter.join();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.waiter.HoldWaits(), 1);
}

// ---- failures that are reported rather than hidden ----

// Every file is named: one gone since the list was made, or whose look fails
// (an inode the medium no longer gives is no "no such file"), is a line with
// its reason and counted in the closing lines; a later walk says it as before.
TEST(CopyWalk, SourceThatCannotBeExaminedAtItsTurnIsNamedWithItsReasonAndCounted) {
  EngineHarness h;
  h.AddJob("/src/gone.txt", 10);
  h.files.AddFile("/src/inode.txt", "unreadable inode");
  h.files.SetExamineError("/src/inode.txt", EIO);
  h.files.AddFile("/src/next.txt", "next");
  h.AddJob("/src/inode.txt", 16);
  h.AddJob("/src/next.txt", 4);
  h.Run();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Error);
  EXPECT_EQ(h.jobs.At(2).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(h.view.Has("FileFinished 0 Error"));
  auto first = h.RunLines();
  EXPECT_TRUE(HasLine(first, "### Error: the source \"/src/gone.txt\" no longer exists"));
  EXPECT_TRUE(HasLine(first, "### Error: the source \"/src/inode.txt\" cannot be examined: Input/output error"));
  EXPECT_TRUE(HasLine(first, "Sources not examined - 2"));
  EXPECT_EQ(h.state.SourcesNotExamined.load(), 2);
  h.Run();
  EXPECT_TRUE(HasLine(h.RunLines(), "### Error: The file \"gone.txt\" is in use by another process"));
  EXPECT_EQ(h.state.SourcesNotExamined.load(), 2);
}

// The source has to be opened before the destination is created, or an empty locked.txt would be
// left behind. A failed open is an error of the file and not a series of unreadable sectors, hence
// the count of 0, and the next file is copied as usual.
TEST(CopyWalk, UnopenableSourceIsAnErrorAndNothingIsWritten) {
  EngineHarness h;
  h.files.AddFile("/src/locked.txt", "secret");
  h.files.SetUnopenable("/src/locked.txt", EACCES);
  h.files.AddFile("/src/next.txt", "next");
  h.AddJob("/src/locked.txt", 6);
  h.AddJob("/src/next.txt", 4);
  h.Run();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_FALSE(h.files.HasFile("/dst/locked.txt"));
  EXPECT_TRUE(HasLine(h.RunLines(), "### Error: the file \"/src/locked.txt\" cannot be opened: Permission denied"));
  EXPECT_TRUE(h.view.Has("FileFinished 0 Error"));
  EXPECT_FALSE(h.view.Has("FileFinished 0 Complete"));
  EXPECT_EQ(h.state.BadSectors.load(), 0);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.state.FilesCopied.load(), 1);
}

// Each case plants one failure on the destination side of the first file. That file must end in
// Error without ever being shown as Complete, and the second file must still be copied, which
// leaves exactly one in the closing count.
TEST(CopyWalk, DestinationFailuresAreErrorsAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::function<void(FakeFileLayer&)> fault;
    std::string line;
  };
  std::vector<Case> cases = {
      {"disk full while writing", [](FakeFileLayer& f) { f.SetWriteLimit("/dst/a.bin", 6000); },
       "### Error: writing the copy \"/dst/a.bin\" failed: No space left on device"},
      {"disk full when the zero-filled tail is set",
       [](FakeFileLayer& f) {
         // The unreadable range reaches to the end of the file, so there is no data to write for
         // the last bytes. The copy needs its full length of 10240 all the same, beyond the limit
         // of 10000, and a failure in that last step has to be reported like any failed write.
         f.AddBadRange("/src/a.bin", 10000, 240);
         f.SetWriteLimit("/dst/a.bin", 10000);
       },
       "### Error: writing the copy \"/dst/a.bin\" failed: No space left on device"},
      {"cannot be created", [](FakeFileLayer& f) { f.FailDestOpen("/dst/a.bin", EACCES); },
       "### Error: the copy \"/dst/a.bin\" cannot be created or opened: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.files.AddPatternFile("/src/a.bin", 10240);
    h.files.AddFile("/src/b.bin", "bee");
    c.fault(h.files);
    h.AddJob("/src/a.bin", 10240);
    h.AddJob("/src/b.bin", 3);
    h.Run();
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
    EXPECT_TRUE(h.view.Has("FileFinished 0 Error"));
    EXPECT_FALSE(h.view.Has("FileFinished 0 Complete"));
    EXPECT_TRUE(HasLine(h.RunLines(), c.line));
    EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
    EXPECT_EQ(h.state.FilesCopied.load(), 1);
    EXPECT_TRUE(HasLine(h.RunLines(), "Files copied - 1"));
  }
}

// In the first case the destination path equals the source path, because the kept structure is put
// back under "/". In the second the paths differ but lead to the same file, so comparing names
// would not be enough to notice it.
TEST(CopyWalk, DestinationThatIsTheSourceItselfIsRefusedUntouched) {
  struct Case {
    const char* name;
    std::string folder;
    bool keep;
    std::function<void(FakeFileLayer&)> setup;
  };
  std::vector<Case> cases = {
      {"a destination folder of /", "/", true, [](FakeFileLayer&) {}},
      {"the destination is a link to the source", "/dst", false,
       [](FakeFileLayer& f) { f.Link("/dst/f.txt", "/src/f.txt"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.settings.copy_directory = c.folder;
    h.settings.keep_copy = c.keep;
    h.files.AddFile("/src/f.txt", "precious");
    c.setup(h.files);
    // An Overwrite lies ready so that a wrongly asked question would get the most harmful answer.
    // The check must come before the conflict question, which is why no question is expected.
    h.presenter.Script({{ConflictAnswer::Overwrite}});
    h.AddJob("/src/f.txt", 8);
    h.Run();
    EXPECT_EQ(h.files.Contents("/src/f.txt"), "precious");
    EXPECT_TRUE(h.presenter.Questions().empty());
    // Checking the content alone would miss a copy that rewrote the file with its own bytes. No
    // opening other than as a source is allowed here, and no write.
    for (const auto& o : h.files.Opens()) EXPECT_TRUE(o.source) << "opened for writing: " << o.path;
    EXPECT_TRUE(h.files.Writes().empty());
    EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
    EXPECT_TRUE(
        HasLine(h.RunLines(), "### Error: the copy of \"/src/f.txt\" would be the file itself; it was left untouched"));
  }
}

// The step looks at the destination once and creates a copy where it found
// nothing by an open that fails when something came there since: a file put
// there between the look and the copy is neither overwritten nor emptied.
TEST(CopyWalk, AFileThatAppearsAtTheDestinationAfterItsLookIsLeftAlone) {
  EngineHarness h;
  h.files.AddFile("/src/f.txt", "precious");
  h.files.SetSourceOpenHook([&](const std::string& path) {
    if (path == "/src/f.txt" && !h.files.Exists("/dst/f.txt")) h.files.AddFile("/dst/f.txt", "theirs");
  });
  h.AddJob("/src/f.txt", 8);
  h.Run();
  EXPECT_EQ(h.files.Contents("/dst/f.txt"), "theirs");
  EXPECT_TRUE(h.files.Writes().empty());
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_TRUE(h.presenter.Questions().empty());
}

// A folder this run made is not looked into while it holds only the run's
// copies at their names; once the run put anything else there (a marked
// copy, a map), a later source of that name finds it and is asked about.
TEST(CopyWalk, WhatTheRunPutInItsOwnFolderBesideItsCopiesIsFoundByALaterSource) {
  struct Case {
    const char* name;
    bool mark;
    const char* second;  // the later source, of the name the first's damage left
    const char* found;   // what it meets at the destination
  };
  const std::vector<Case> cases = {
      {"a marked copy", true, "/src2/!_a.bin", "/dst/!_a.bin"},
      {"the map of a damaged copy left unmarked", false, "/src2/a.bin.map", "/dst/a.bin.map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.settings.mark = c.mark;
    h.settings.rescue_map = true;
    h.files.AddPatternFile("/src1/a.bin", 8192);
    h.files.AddBadRange("/src1/a.bin", 0, 512);
    h.files.AddFile(c.second, "later source");
    h.AddJob("/src1/a.bin", 8192);
    h.AddJob(c.second, 12);
    h.Run();  // the question is answered Skip
    ASSERT_TRUE(h.files.HasFile(c.found));
    EXPECT_NE(h.files.Contents(c.found), "later source");
    ASSERT_EQ(h.presenter.Questions().size(), 1u);
    EXPECT_EQ(h.presenter.Questions()[0].first, c.found);
    EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Skipped);
  }
}

// The original destination is a different file and passes the check, so the conflict is asked. The
// new name from the answer then leads to the source and must be checked again before anything is
// opened for writing.
TEST(CopyWalk, RenameAnswerOntoTheSourceIsRefused) {
  EngineHarness h;
  h.files.AddFile("/src/f.txt", "precious");
  h.files.AddFile("/dst/f.txt", "old");
  h.presenter.Script({{ConflictAnswer::Rename, "/src/f.txt"}});
  h.AddJob("/src/f.txt", 8);
  h.Run();
  EXPECT_EQ(h.files.Contents("/src/f.txt"), "precious");
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
}

}  // namespace
}  // namespace gleaner::testing

namespace gleaner::testing {
namespace {

TEST(CopyWalk, WhatTheRunWroteIsFlushedBeforeItsClosingLinesAndAFailedFlushIsAnError) {
  struct Case {
    const char* name;
    const char* failing;  // destinations under this prefix fail to flush; empty: none
    FileStatus a, b;
    const char* line;
    int copied;
  };
  std::vector<Case> cases = {
      {"flushed", "", FileStatus::Complete, FileStatus::Complete, nullptr, 2},
      // A flush is of a whole file system: every file written there fails with it.
      {"the flush of the destination fails", "/dst/", FileStatus::Error, FileStatus::Error,
       "### Error: writing the copy \"/dst/!_a.bin\" failed: Input/output error", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.files.AddPatternFile("/src/a.bin", 10240);
    h.files.AddBadRange("/src/a.bin", 0, 512);  // marked: renamed after it was written
    h.files.AddFile("/src/b.bin", "bee");
    if (*c.failing) h.files.FailSync(c.failing);
    h.AddJob("/src/a.bin", 10240);
    h.AddJob("/src/b.bin", 3);
    h.Run();
    // One flush for the run, of the folder written to (a flush goes by file system).
    EXPECT_EQ(h.files.SyncCalls(), (std::vector<std::vector<std::string>>{{"/dst/"}}));
    EXPECT_EQ(h.jobs.At(0).Status.load(), c.a);
    EXPECT_EQ(h.jobs.At(1).Status.load(), c.b);
    auto lines = h.RunLines();
    auto finished = std::find(lines.begin(), lines.end(), "Finished:");
    ASSERT_NE(finished, lines.end());
    if (c.line) {
      auto error = std::find(lines.begin(), lines.end(), c.line);
      EXPECT_LT(error, finished) << "the error is logged before the closing lines";
      // The row was finished complete before the flush; its last word is the error.
      const auto finishedRows = h.view.EntriesStartingWith("FileFinished 0 ");
      ASSERT_FALSE(finishedRows.empty());
      EXPECT_EQ(finishedRows.back(), "FileFinished 0 Error");
      // Each failed file named where it is now: the marked copy by its mark.
      EXPECT_TRUE(HasLine(lines, "### Error: writing the copy \"/dst/b.bin\" failed: Input/output error"));
    }
    EXPECT_TRUE(HasLine(lines, "Files copied - " + std::to_string(c.copied)));
  }
}

// The second read is held up by the hook, so the copy runs on a thread of its own while this one
// watches the stall counter and then lets the read go. The counter must rise during the wait and
// return to 0 once the read delivers.
TEST(CopyWalk, AReadThatDeliversNothingShowsAsStalledUntilItReturns) {
  EngineHarness h;
  h.files.AddPatternFile("/src/a.bin", 10240);
  h.AddJob("/src/a.bin", 10240);
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    if (r.offset != 5120) return;
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return open; });
  });
  std::thread worker([&] { h.Run(); });
  while (h.state.StalledSeconds.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    // The flag changes under the mutex that the waiting hook uses, so the wake-up cannot fall
    // between its test of the flag and its sleep.
    std::lock_guard g(m);
    open = true;
  }
  cv.notify_all();
  worker.join();
  EXPECT_EQ(h.state.StalledSeconds.load(), 0);
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  // The front ends learn it from the events of the file: the stall, then its end.
  const auto stalls = h.view.EntriesStartingWith("ReadStalled ");
  // A longer stall may report several times, so only the lower limit of two is fixed: the first
  // report after one second, and the closing one with 0 seconds and no text.
  ASSERT_GE(stalls.size(), 2u);
  EXPECT_EQ(stalls.front(), "ReadStalled 0 1 Read stalled for 1 seconds");
  EXPECT_EQ(stalls.back(), "ReadStalled 0 0");
}

// Rename onto a name another file already has asks about that file first
// (never overwrites it unasked); a damaged copy keeps its "!_" mark under the
// name Rename gave it.
TEST(CopyWalk, RenameOntoAnExistingNameAsksFirstAndADamagedCopyKeepsItsMark) {
  const std::string A = "new-a-data";
  struct Case {
    const char* name;
    std::vector<fakes::ConflictReply> replies;
    size_t questions;
    FileStatus status;
    std::string renamedTo;  // where the copy is ("" none)
  };
  const Case cases[] = {
      {"asked again, a free name then", {{ConflictAnswer::Rename, "/dst/taken.txt"}, {ConflictAnswer::Rename, "/dst/free.txt"}},
       2, FileStatus::Complete, "/dst/free.txt"},
      {"asked again, skipped then", {{ConflictAnswer::Rename, "/dst/taken.txt"}, {ConflictAnswer::Skip}}, 2,
       FileStatus::Skipped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.files.AddFile("/src/a.txt", A);
    h.files.AddFile("/dst/a.txt", "old-a");
    h.files.AddFile("/dst/taken.txt", "taken");
    h.presenter.Script(c.replies);
    h.AddJob("/src/a.txt", static_cast<int64_t>(A.size()));
    h.Run();
    const auto q = h.presenter.Questions();
    ASSERT_EQ(q.size(), c.questions);
    EXPECT_EQ(q[1].first, "/dst/taken.txt");
    EXPECT_EQ(h.files.Contents("/dst/taken.txt"), "taken");
    EXPECT_EQ(h.files.Contents("/dst/a.txt"), "old-a");
    EXPECT_EQ(h.jobs.At(0).Status.load(), c.status);
    if (!c.renamedTo.empty()) {
      EXPECT_EQ(h.files.Contents(c.renamedTo), A);
    }
  }
  // The marked copy of an earlier run, renamed: the new damaged copy is marked too.
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 20000);
  h.files.AddBadRange("/src/f.bin", 4096, 512);
  h.files.AddFile("/dst/!_f.bin", "earlier damaged copy");
  h.presenter.Script({{ConflictAnswer::Rename, "/dst/g.bin"}});
  h.AddJob("/src/f.bin", 20000);
  h.Run();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(h.files.HasFile("/dst/!_g.bin"));
  EXPECT_FALSE(h.files.HasFile("/dst/g.bin"));
  EXPECT_EQ(h.files.Contents("/dst/!_f.bin"), "earlier damaged copy");
}

// Nothing incomplete keeps the clean name: a copy paused, cancelled, cut
// short by a full disk or of a source that grew is "!_" + name with a map
// whose missing part is '?' (what a pause or cancel read is '+', once on the
// disk; after a failure nothing is vouched for); it loses the mark when a
// later call completes it.
TEST(CopyWalk, AnIncompleteCopyIsMarkedWithAMapOfWhatItHolds) {
  enum class Stop { Pause, Cancel, DiskFull, Grown };
  struct Case {
    const char* name;
    Stop stop;
    std::vector<MapRange> map;  // the marked copy's map
  };
  const Case cases[] = {
      {"paused", Stop::Pause, {{0, 15360, '+'}, {15360, 14640, '?'}}},  // the read the pause came in is written
      {"cancelled", Stop::Cancel, {{0, 5120, '+'}, {5120, 24880, '?'}}},
      {"the disk is full", Stop::DiskFull, {{0, 30000, '?'}}},
      {"the source grew", Stop::Grown, {{0, 40000, '?'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.files.AddPatternFile("/src/f.bin", c.stop == Stop::Grown ? 40000 : 30000);
    FileRecord& rec = h.AddJob("/src/f.bin", 30000);
    if (c.stop == Stop::DiskFull) h.files.SetWriteLimit("/dst/f.bin", 12000);
    h.files.SetReadHook([&](const fakes::ReadRecord& r) {
      if (c.stop == Stop::Pause && r.offset == 10240) rec.Status = FileStatus::Paused;
      if (c.stop == Stop::Cancel && r.offset == 5120) h.state.CancelRequested = true;
    });
    h.Run();
    EXPECT_FALSE(h.files.HasFile("/dst/f.bin"));
    ASSERT_TRUE(h.files.HasFile("/dst/!_f.bin"));
    RescueMap m;
    std::string why;
    ASSERT_TRUE(LoadRescueMap(h.files, "/dst/!_f.bin.map", &m, &why)) << why;
    EXPECT_EQ(m.Ranges(), c.map);
    if (c.stop != Stop::Pause) continue;
    // Resumed, it goes on in the marked copy and ends under the clean name.
    h.files.SetReadHook(nullptr);
    rec.Status = FileStatus::Waiting;
    h.Run();
    EXPECT_EQ(rec.Status.load(), FileStatus::Complete);
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/f.bin"), FakeFileLayer::PatternBytes(0, 30000)));
    EXPECT_FALSE(h.files.HasFile("/dst/!_f.bin"));
    EXPECT_FALSE(h.files.HasFile("/dst/!_f.bin.map"));
    EXPECT_FALSE(h.files.HasFile("/dst/f.bin.map"));
  }
}

// A copy that holds nothing yet when it stops or fails (the cancel came in
// its first read, the disk took no byte) leaves no empty file under either
// name: the next run makes it anew, without a question.
TEST(CopyWalk, AnIncompleteCopyThatHoldsNothingLeavesNoFile) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled in its first read" : "the disk took nothing");
    EngineHarness h;
    h.files.AddPatternFile("/src/f.bin", 30000);
    FileRecord& rec = h.AddJob("/src/f.bin", 30000);
    if (!cancel) h.files.SetWriteLimit("/dst/f.bin", 0);
    h.files.SetReadHook([&](const fakes::ReadRecord& r) {
      if (cancel && r.offset == 0) h.state.CancelRequested = true;
    });
    h.Run();
    for (const std::string name : {"/dst/f.bin", "/dst/!_f.bin", "/dst/f.bin.map", "/dst/!_f.bin.map"})
      EXPECT_FALSE(h.files.HasFile(name)) << name;
    h.files.SetReadHook(nullptr);
    h.files.SetWriteLimit("/dst/f.bin", -1);
    h.state.CancelRequested = false;
    rec.Status = FileStatus::Waiting;
    h.Run();
    EXPECT_EQ(rec.Status.load(), FileStatus::Complete);
    EXPECT_TRUE(SameBytes(h.files.Contents("/dst/f.bin"), FakeFileLayer::PatternBytes(0, 30000)));
    EXPECT_TRUE(h.presenter.Questions().empty());
  }
}

// A copy under a name Rename gave, paused: marked "!_" + that name; the
// resume that completes it gives it that name back (not the usual one).
TEST(CopyWalk, AnIncompleteCopyUnderARenamedNameGetsThatNameBack) {
  EngineHarness h;
  h.files.AddPatternFile("/src/f.bin", 30000);
  h.files.AddFile("/dst/f.bin", "someone's file");
  FileRecord& rec = h.AddJob("/src/f.bin", 30000);
  h.presenter.Script({{ConflictAnswer::Rename, "/dst/g.bin"}});
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    if (r.offset == 10240) rec.Status = FileStatus::Paused;
  });
  h.Run();
  EXPECT_TRUE(h.files.HasFile("/dst/!_g.bin"));
  EXPECT_TRUE(h.files.HasFile("/dst/!_g.bin.map"));
  EXPECT_FALSE(h.files.HasFile("/dst/g.bin"));
  h.files.SetReadHook(nullptr);
  rec.Status = FileStatus::Waiting;
  h.Run();
  EXPECT_EQ(rec.Status.load(), FileStatus::Complete);
  EXPECT_TRUE(SameBytes(h.files.Contents("/dst/g.bin"), FakeFileLayer::PatternBytes(0, 30000)));
  EXPECT_EQ(h.files.Contents("/dst/f.bin"), "someone's file");
  for (const std::string left : {"/dst/!_g.bin", "/dst/!_g.bin.map", "/dst/g.bin.map", "/dst/!_f.bin"})
    EXPECT_FALSE(h.files.HasFile(left)) << left;
  EXPECT_EQ(h.presenter.Questions().size(), 1u);
}

}  // namespace
}  // namespace gleaner::testing
