// The task journal both front ends keep: what it writes reads back (task,
// settings, progress; a torn last line ignored), it goes when the task ends
// and stays when it is closed, a failed write is told, and applying it to a
// rebuilt job list continues only copies that still hold what was written.
#include <gtest/gtest.h>

#include "engine/rescue_map.h"
#include "engine/run_journal.h"

#include <unistd.h>

#include <cstdio>
#include "fakes/fake_file_layer.h"
#include "util/sha256.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;

void AddRecord(JobList& jobs, const std::string& source, int64_t size) {
  auto rec = std::make_unique<FileRecord>();
  rec->SourcePath = source;
  rec->Size = size;
  jobs.Append(std::move(rec));
}

std::string OnlyJournal(FakeFileLayer& files, const std::string& path) {
  return files.HasFile(path) ? files.Contents(path) : std::string("<none>");
}

TEST(RunJournal, WhatItWritesReadsBack) {
  FakeFileLayer files;
  JobList jobs;
  const std::string odd = std::string("/src/sp ace\\and\n\xff.bin");
  AddRecord(jobs, "/src/a.bin", 10000);
  AddRecord(jobs, odd, 20000);
  AddRecord(jobs, "/src/c.bin", 5);
  JournalTask task;
  task.cd = true;
  task.list = SourceList::CheckedTree;
  task.sources = {"/src", odd};
  task.volumes = {{"0b7e9b52-8c3f-4e2a-9d7c-1f2e3d4c5b6a", "/dev/sdz1", "ext4", "/media/u/USB stick"},
                  {"", "//host/share", "cifs", "/mnt/share"}};
  task.settings.copy_count = 7;
  task.settings.copy_interval = 250;
  task.settings.copy_mode = false;
  task.settings.skipblock = false;
  task.settings.damages = 3;
  task.settings.keep_copy = false;
  task.settings.mark = false;
  task.settings.rescue_map = false;
  task.settings.verify = true;
  task.settings.checksum_list = false;
  task.settings.copy_directory = "/out/with space";

  RunJournal journal(files);
  journal.Start("/state/journals", "/work dir", {"copy", "/src", "--to", "/out"}, task, jobs);
  RunState state;
  jobs.At(0).Status = FileStatus::Complete;
  jobs.At(1).ResumeOffset = 4096;
  state.CurrentRecord = &jobs.At(1);
  journal.Sample(jobs, state, /*force=*/true);
  journal.Sample(jobs, state, /*force=*/true);  // nothing new: no line
  journal.Wait();
  ASSERT_EQ(journal.Error(), 0);
  const std::string path = journal.Path();
  journal.Close();
  journal.Wait();
  // A crash cut the last line short: it does not count.
  std::string text = files.Contents(path);
  EXPECT_EQ(text.find("done 0"), text.rfind("done 0")) << text;
  files.AddFile(path, text + "pos 1 9999");

  JournalContents j;
  std::string why;
  ASSERT_TRUE(ReadJournal(files, path, &j, &why)) << why;
  EXPECT_EQ(j.cwd, "/work dir");
  EXPECT_EQ(j.args, (std::vector<std::string>{"copy", "/src", "--to", "/out"}));
  ASSERT_TRUE(j.hasTask);
  EXPECT_TRUE(j.task.cd);
  EXPECT_EQ(j.task.list, SourceList::CheckedTree);
  EXPECT_EQ(j.task.sources, task.sources);
  EXPECT_EQ(j.task.volumes, task.volumes);
  const JobSettings& s = j.task.settings;
  EXPECT_EQ(s.copy_count, 7);
  EXPECT_EQ(s.copy_interval, 250);
  EXPECT_EQ(s.damages, 3);
  EXPECT_FALSE(s.copy_mode || s.skipblock || s.keep_copy || s.mark || s.rescue_map || s.checksum_list);
  EXPECT_TRUE(s.verify);
  EXPECT_EQ(s.copy_directory, "/out/with space");
  ASSERT_EQ(j.records.size(), 3u);
  EXPECT_EQ(j.records[1].source, odd);
  EXPECT_EQ(j.records[1].size, 20000);
  EXPECT_TRUE(j.records[0].done);
  EXPECT_FALSE(j.records[1].done);
  EXPECT_EQ(j.records[1].position, 4096);
  EXPECT_EQ(j.DoneCount(), 1);
  std::time_t written = 0;
  ASSERT_TRUE(files.ModificationTime(path, &written));
  EXPECT_EQ(j.lastWritten, written);  // bounds what the interrupted run can have changed
}

// The file system each source lay on is kept; a resume whose source lies on
// another one now (its drive not mounted: the mount point is an empty folder
// of the file system below) is told so, and where the task's file system is
// mounted now, if anywhere.

// The network task's journal keeps what its resume needs: the task's kind
// and its own destination and options.
TEST(RunJournal, ANetworkTaskReadsBackAsOne) {
  FakeFileLayer files;
  JobList jobs;
  AddRecord(jobs, "/share/a.bin", 10000);
  JournalTask task;
  task.net = true;
  task.sources = {"/share/a.bin"};
  task.settings.lan_directory = "/out/net";
  task.settings.keep_lan = false;
  task.settings.lan_interval = 250;
  task.settings.lan_timeout = 7;
  RunJournal journal(files);
  journal.Start("/state/journals", "/", {"net", "/share/a.bin", "--to", "/out/net"}, task, jobs);
  journal.Wait();
  ASSERT_EQ(journal.Error(), 0);
  const std::string path = journal.Path();
  journal.Close();
  journal.Wait();
  JournalContents j;
  std::string why;
  ASSERT_TRUE(ReadJournal(files, path, &j, &why)) << why;
  ASSERT_TRUE(j.hasTask);
  EXPECT_TRUE(j.task.net);
  EXPECT_FALSE(j.task.cd);
  const JobSettings& s = j.task.settings;
  EXPECT_EQ(s.lan_directory, "/out/net");
  EXPECT_FALSE(s.keep_lan);
  EXPECT_EQ(s.lan_interval, 250);
  EXPECT_EQ(s.lan_timeout, 7);
}
TEST(RunJournal, ASourceOnAnotherFileSystemThanWhenTheTaskBeganIsSaid) {
  JournalTask task;
  task.sources = {"/"};
  task.volumes = {IdentifyVolume("/")};
  if (task.volumes[0].device.empty()) GTEST_SKIP() << "no mount table here";
  EXPECT_EQ(SourceVolumeProblem(task), "");
  JournalTask old = task;
  old.volumes.clear();  // a journal of an earlier version: nothing to compare
  EXPECT_EQ(SourceVolumeProblem(old), "");
  VolumeIdentity gone = task.volumes[0];
  gone.uuid = "00000000-dead-beef-0000-000000000000";
  gone.device = "/dev/gone1";
  task.volumes = {gone};
  const std::string why = SourceVolumeProblem(task);
  EXPECT_NE(why.find("The source \"/\" is not on the file system the task began on (UUID " + gone.uuid + ", /dev/gone1"),
            std::string::npos)
      << why;
  EXPECT_EQ(why.find("mounted at"), std::string::npos) << why;
  // Mounted elsewhere: the text says where.
  VolumeIdentity here = IdentifyVolume("/");
  here.mountPoint = "/media/old";
  task.volumes = {here};
  task.sources = {"/proc"};
  if (!IdentifyVolume("/proc").uuid.empty() || here.uuid.empty()) GTEST_SKIP() << "no UUID for the root here";
  EXPECT_NE(SourceVolumeProblem(task).find("The task's file system is mounted at \"/\" now."), std::string::npos)
      << SourceVolumeProblem(task);
}

// A completed copy is named at once (with its sum), but called complete
// ("done", then "sync") only once the copies' file system was flushed: a
// "done" line never reaches the journal before its copy reaches its disk.
// A file that failed, or the one the worker is still finishing, is no
// completion.
TEST(RunJournal, CompletionsAreWrittenOnlyAfterTheCopiesReachTheirDisk) {
  for (bool flushFails : {false, true}) {
    SCOPED_TRACE(flushFails ? "flush of the copies fails" : "flush works");
    FakeFileLayer files;
    if (flushFails) files.FailSync("/out");
    JobList jobs;
    for (const char* name : {"/src/a", "/src/b", "/src/c"}) AddRecord(jobs, name, 3);
    files.AddFile("/out/a", "aaa");
    CopyMade a{.path = "/out/a", .finished = true};
    ASSERT_TRUE(files.Identify(a.path, &a.copy));
    JournalTask task;
    task.settings.copy_directory = "/out";
    RunJournal journal(files);
    journal.Start("/state", "", {}, task, jobs);
    RunState state;
    jobs.At(0).Status = FileStatus::Complete;
    jobs.At(0).SetSum(std::string(64, 'b'));
    jobs.At(0).SetCopy(std::make_shared<const CopyMade>(a));
    jobs.At(1).Status = FileStatus::Error;
    jobs.At(2).Status = FileStatus::Complete;
    state.CurrentRecord = &jobs.At(2);
    state.JobRunning = true;  // the worker may still be marking it
    journal.Sample(jobs, state, /*force=*/true);
    journal.Wait();
    const std::string path = journal.Path();
    std::string text = files.Contents(path);
    EXPECT_NE(text.find("copy 0 "), std::string::npos) << text;
    EXPECT_NE(text.find("sum 0 " + std::string(64, 'b') + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("done"), std::string::npos) << text;
    EXPECT_EQ(text.find("sync"), std::string::npos) << text;
    JournalContents j;
    ASSERT_TRUE(ReadJournal(files, path, &j, nullptr));
    EXPECT_FALSE(j.records[0].done);
    ASSERT_TRUE(j.records[0].copy.has_value());
    EXPECT_TRUE(j.records[0].copy->finished);
    EXPECT_EQ(j.records[0].sum, std::string(64, 'b'));

    state.JobRunning = false;
    journal.Sample(jobs, state, /*force=*/true);
    journal.Close();  // a durable point
    journal.Wait();
    text = files.Contents(path);
    EXPECT_EQ(text.find("done 0\n") != std::string::npos, !flushFails) << text;
    EXPECT_EQ(text.find("done 2\n") != std::string::npos, !flushFails) << text;
    EXPECT_EQ(text.find("done 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("sync") != std::string::npos, !flushFails) << text;
    if (!flushFails) {
      EXPECT_LT(text.rfind("copy 0 "), text.find("done 0")) << text;
    }
    ASSERT_TRUE(ReadJournal(files, path, &j, nullptr));
    EXPECT_EQ(j.records[0].sum, std::string(64, 'b'));
    EXPECT_EQ(j.records[2].done, !flushFails);
    EXPECT_FALSE(j.records[1].done);
    EXPECT_EQ(j.records[0].vouched && j.records[2].vouched, !flushFails);
  }
}

// Flushing the copies' file system costs a copy of many small files dearly,
// so completions are vouched for only once they weigh enough to make a
// resume's checks long (or when the task stops); the copies are flushed
// before the mark, never after it.
TEST(RunJournal, ADurablePointComesOnlyOnceTheCompletionsWeighEnough) {
  FakeFileLayer files;
  JobList jobs;
  const int small = 100;
  for (int i = 0; i < small; ++i) AddRecord(jobs, "/src/s" + std::to_string(i), 10);
  AddRecord(jobs, "/src/big", RunJournal::kDurableBytes);
  AddRecord(jobs, "/src/after", 10);
  JournalTask task;
  task.settings.copy_directory = "/out";
  RunJournal journal(files);
  journal.Start("/state", "", {}, task, jobs);
  RunState state;
  auto complete = [&](int from, int to) {
    for (int i = from; i < to; ++i) jobs.At(i).Status = FileStatus::Complete;
    journal.Sample(jobs, state, /*force=*/true);
    journal.Wait();
  };
  auto marks = [&] {
    const std::string text = files.Contents(journal.Path());
    int n = 0;
    for (size_t at = text.find("sync\n"); at != std::string::npos; at = text.find("sync\n", at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < small; i += 10) complete(i, i + 10);
  EXPECT_EQ(marks(), 0);
  EXPECT_TRUE(files.SyncCalls().empty());
  EXPECT_EQ(files.Contents(journal.Path()).find("done"), std::string::npos);

  complete(small, small + 1);  // the big one tips it
  EXPECT_EQ(marks(), 1);
  ASSERT_EQ(files.SyncCalls().size(), 1u);
  EXPECT_EQ(files.SyncCalls()[0], std::vector<std::string>{"/out"});
  JournalContents j;
  ASSERT_TRUE(ReadJournal(files, journal.Path(), &j, nullptr));
  EXPECT_TRUE(j.records[0].vouched && j.records[small].vouched);

  complete(small + 1, small + 2);
  EXPECT_EQ(marks(), 1);
  ASSERT_TRUE(ReadJournal(files, journal.Path(), &j, nullptr));
  EXPECT_FALSE(j.records[small + 1].done) << "waits for the next durable point";
  journal.Close();
  journal.Wait();
  EXPECT_EQ(marks(), 2);
  EXPECT_EQ(files.SyncCalls().size(), 2u);
  ASSERT_TRUE(ReadJournal(files, journal.Path(), &j, nullptr));
  EXPECT_TRUE(j.records[small + 1].done && j.records[small + 1].vouched);
}

TEST(RunJournal, NotAJournalIsRefusedWithAReason) {
  FakeFileLayer files;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"other file", "hello\n"},
      {"header cut by a crash", "gleaner-journal 1\nstarted 1\nfile 5 /a\n"},
      {"unknown header line", "gleaner-journal 1\nwhat 1\nbegin\n"},
      {"setting that is no number", "gleaner-journal 1\ntask copy named\nset copy_count x\nbegin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files.AddFile("/j.journal", c.text);
    JournalContents j;
    std::string why;
    EXPECT_FALSE(ReadJournal(files, "/j.journal", &j, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(RunJournal, FinishRemovesCloseKeepsAFailedStartIsTold) {
  for (bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finish" : "close");
    FakeFileLayer files;
    JobList jobs;
    AddRecord(jobs, "/src/a", 1);
    RunJournal journal(files);
    journal.Start("/state", "", {}, JournalTask{}, jobs);
    journal.Wait();
    const std::string path = journal.Path();
    EXPECT_TRUE(files.HasFile(path));
    EXPECT_TRUE(journal.Active());
    finish ? journal.Finish() : journal.Close();
    EXPECT_FALSE(journal.Active());
    journal.Wait();
    EXPECT_EQ(files.HasFile(path), !finish) << OnlyJournal(files, path);
    EXPECT_FALSE(files.HasFile(path + ".tmp"));
  }
  // A folder below a file cannot be made, even by root.
  auto files = MakePosixFileLayer();
  JobList jobs;
  RunJournal journal(*files);
  journal.Start("/dev/null/journals", "", {}, JournalTask{}, jobs);
  journal.Wait();
  EXPECT_NE(journal.Error(), 0);
}

// What a resume does with each record, by what its journal says and what
// is at the copy's path now. The journal names the copy the run made (its
// inode, and for a completed one its last change): only that file is the
// run's own, to continue, count as done or make again; anything else there
// is someone else's and stays for the task's policy.
TEST(RunJournal, ApplyTrustsOnlyTheRunsOwnCopies) {
  const std::string data = FakeFileLayer::PatternBytes(0, 20000);
  enum class Named {
    Own,           // the journal names the file that is there
    Other,         // it names another file (this one was put in its place)
    ChangedAfter,  // it names this file, which was changed after the run left it
    None,          // a journal of an earlier version: no copy named
  };
  struct Case {
    const char* name;
    std::string copy;      // what the destination holds ("" none)
    bool marked;           // the copy carries the "!_" mark
    bool done;
    int64_t position;
    FileStatus wantStatus;
    int64_t wantOffset;
    bool copyStays;
    Named named = Named::Own;
    bool vouched = false;  // a durable point followed its completion
    bool sumKept = true;   // the journal holds the SHA-256 of the clean copy
    int64_t journalSize = 20000;
    bool finishedLook = false;  // the copy has the source's modification time
    bool namedFinished = false;  // the journal names the copy as finished without a "done" line
    int birth = 0;               // the copy was made this long after the task began (0: not known)
    bool kept = false;           // the journal says the run skipped the file
  };
  const std::string other = data.substr(0, 8192) + std::string(11808, 'x');
  const Case cases[] = {
      {"done", data, false, true, 0, FileStatus::Complete, 0, true},
      {"done with bad ranges", data, true, true, 0, FileStatus::Complete, 0, true},
      {"in progress, copy matches", data.substr(0, 12288), false, false, 12288, FileStatus::Waiting, 12288, true},
      {"in progress, copy differs (the source changed)", data.substr(0, 8192) + std::string(4096, 'x'), false, false,
       12288, FileStatus::Waiting, 0, false},
      {"in progress, last writes lost", data.substr(0, 4096), false, false, 12288, FileStatus::Waiting, 4096, true},
      {"in progress, shorter copy differs", std::string(4096, 'x'), false, false, 12288, FileStatus::Waiting, 0, false},
      {"source changed size", data.substr(0, 12288), false, false, 12288, FileStatus::Waiting, 0, true, Named::Own,
       false, true, 19999},
      // Completions after the last durable point are checked: a power cut
      // may have taken the copy the journal calls complete.
      {"done, copy cut short", data.substr(0, 4096), false, true, 0, FileStatus::Waiting, 0, false},
      {"done, copy differs", data.substr(0, 16384) + std::string(3616, 'x'), false, true, 0, FileStatus::Waiting, 0,
       false},
      // What a damaged copy rescued is never thrown away: the policy decides.
      {"done with bad ranges, copy cut short", data.substr(0, 4096), true, true, 0, FileStatus::Waiting, 0, true},
      {"done and vouched for", data.substr(0, 16384) + std::string(3616, 'x'), false, true, 0, FileStatus::Complete, 0,
       true, Named::Own, true},
      {"done, no sum kept, end differs", data.substr(0, 16384) + std::string(3616, 'x'), false, true, 0,
       FileStatus::Waiting, 0, false, Named::Own, false, false},
      {"done, no sum kept, end matches", data, false, true, 0, FileStatus::Complete, 0, true, Named::Own, false, false},
      // A power cut may leave zeroes inside a copy of the right size.
      {"done, no sum kept, middle lost", data.substr(0, 4096) + std::string(8192, '\0') + data.substr(12288), false,
       true, 0, FileStatus::Waiting, 0, false, Named::Own, false, false},
      // Completed and named, its "done" line still waiting for a durable
      // point when the run ended: checked whole, like a completion not vouched for.
      {"named complete, not done yet, whole", data, false, false, 0, FileStatus::Complete, 0, true, Named::Own, false,
       false, 20000, false, true},
      {"named complete, not done yet, sum kept", data, false, false, 0, FileStatus::Complete, 0, true, Named::Own,
       false, true, 20000, false, true},
      {"named complete, not done yet, cut short", data.substr(0, 16384), false, false, 0, FileStatus::Waiting, 0,
       false, Named::Own, false, false, 20000, false, true},
      {"named complete, not done yet, middle lost", data.substr(0, 4096) + std::string(8192, '\0') + data.substr(12288),
       false, false, 0, FileStatus::Waiting, 0, false, Named::Own, false, false, 20000, false, true},
      {"named complete with bad ranges, not done yet", data, true, false, 0, FileStatus::Complete, 0, true,
       Named::Own, false, false, 20000, false, true},
      // A completed copy that went is made again, vouched for or not.
      {"done, copy gone", "", false, true, 0, FileStatus::Waiting, 0, false},
      {"done and vouched for, copy gone", "", false, true, 0, FileStatus::Waiting, 0, false, Named::Own, true},
      // Someone else's file at the copy's path.
      {"done, another file in its place", data, false, true, 0, FileStatus::Waiting, 0, true, Named::Other, true},
      {"done, changed after the run left it", data, false, true, 0, FileStatus::Waiting, 0, true, Named::ChangedAfter,
       true},
      {"in progress, another file in its place", data.substr(0, 12288), false, false, 12288, FileStatus::Waiting, 0,
       true, Named::Other},
      {"in progress, another differing file in its place", other, false, false, 12288, FileStatus::Waiting, 0, true,
       Named::Other},
      // Begun by the run, nothing of it recorded but its copy.
      {"begun, no position", data.substr(0, 8192), false, false, 0, FileStatus::Waiting, 0, false},
      {"finished just before the crash", data, false, false, 0, FileStatus::Complete, 0, true, Named::Own, false, false,
       20000, true},
      {"no line at all, a file there", data.substr(0, 8192), false, false, 0, FileStatus::Waiting, 0, true, Named::None},
      // Made by the run before its journal could name it (killed in the
      // moment after): its birth time is after the task began.
      {"unnamed, made during the run, partial", data.substr(0, 8192), false, false, 0, FileStatus::Waiting, 0, false,
       Named::None, false, false, 20000, false, false, 5},
      {"unnamed, made during the run, marked partial", data.substr(0, 8192), true, false, 0, FileStatus::Waiting, 0,
       false, Named::None, false, false, 20000, false, false, 5},
      {"unnamed, finished during the run", data, false, false, 0, FileStatus::Complete, 0, true, Named::None, false,
       false, 20000, true, false, 5},
      {"unnamed, made before the task began", data.substr(0, 8192), false, false, 0, FileStatus::Waiting, 0, true,
       Named::None, false, false, 20000, false, false, -5},
      {"unnamed, made during the run, but skipped by it", data.substr(0, 8192), false, false, 0, FileStatus::Waiting, 0,
       true, Named::None, false, false, 20000, false, false, 5, true},
      // Journals of earlier versions: a whole completed copy counts, nothing
      // is continued or removed.
      {"earlier journal, done", data, false, true, 0, FileStatus::Complete, 0, true, Named::None},
      {"earlier journal, done, copy differs", other, false, true, 0, FileStatus::Waiting, 0, true, Named::None},
      {"earlier journal, in progress", data.substr(0, 12288), false, false, 12288, FileStatus::Waiting, 0, true,
       Named::None},
  };
  Sha256 hash;
  hash.Update(data.data(), data.size());
  const std::string sum = hash.HexFinal();
  constexpr std::time_t kStarted = 1'700'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileLayer files;
    files.AddFile("/src/f.bin", data);
    files.SetModificationTime("/src/f.bin", kStarted - 100);
    const std::string dest = c.marked ? "/out/src/!_f.bin" : "/out/src/f.bin";
    // The copy the journal names: the one there, or one before it.
    files.AddFile(dest, c.copy.empty() ? data : c.copy);
    files.SetChangeTime(dest, kStarted + 10);
    if (c.finishedLook) files.SetModificationTime(dest, kStarted - 100);
    if (c.birth != 0) files.SetBirthTime(dest, kStarted + c.birth);
    CopyMade made{.path = dest, .finished = c.done || c.namedFinished};
    ASSERT_TRUE(files.Identify(dest, &made.copy));
    if (c.copy.empty()) files.Remove(dest);
    if (c.named == Named::Other) files.AddFile(dest, c.copy);
    if (c.named == Named::ChangedAfter) files.SetChangeTime(dest, kStarted + 20);
    JobList jobs;
    AddRecord(jobs, "/src/f.bin", 20000);
    JournalContents j;
    j.started = kStarted;
    j.startedNs = int64_t{kStarted} * 1000000000;
    j.task.settings.rescue_map = true;
    j.records.push_back({"/src/f.bin", c.journalSize, c.done, c.position, c.vouched, c.sumKept ? sum : "", c.kept});
    if (c.named != Named::None) j.records.back().copy = made;
    RunState state;
    const std::vector<int> done = ApplyJournal(j, jobs, "/out", true, files, state).value();
    EXPECT_EQ(jobs.At(0).Status.load(), c.wantStatus);
    EXPECT_EQ(jobs.At(0).ResumeOffset.load(), c.wantOffset);
    EXPECT_EQ(done.size(), c.wantStatus == FileStatus::Complete ? 1u : 0u);
    const bool done1 = c.wantStatus == FileStatus::Complete;
    // What the interrupted run completed counts in the task's figures, and
    // the sum of its clean copy is known again.
    EXPECT_EQ(state.FilesCopied.load(), done1 ? 1 : 0);
    EXPECT_EQ(state.FilesWithBadSectors.load(), done1 && c.marked ? 1 : 0);
    // Its bytes are done (the progress and the time left), but the coming
    // run does not read them: they are not in its speed.
    EXPECT_EQ(state.BytesDone.load(), done1 ? 20000 : 0);
    EXPECT_EQ(state.BytesMoved.load(), 0);
    // (kept by the journal, or known from the read-back of a copy not vouched for).
    EXPECT_EQ(jobs.At(0).Sum(), done1 && !c.marked && (c.sumKept || !c.vouched) ? sum : std::string());
    EXPECT_EQ(files.HasFile(dest), c.copyStays);
    if (c.copyStays && !c.copy.empty()) {
      EXPECT_EQ(files.Contents(dest), c.copy);
    }
    // A copy that counts, or goes on, is named again for the next journal.
    const std::shared_ptr<const CopyMade> named = jobs.At(0).Copy();
    EXPECT_EQ(named != nullptr, done1 ? c.named != Named::None || c.birth > 0 : c.wantOffset > 0);
    if (named) {
      EXPECT_EQ(named->path, dest);
    }
    EXPECT_EQ(state.ConflictAnswerValue.load(), ConflictAnswer::Append);
  }
}

// The journal names the copies: the one in progress once it exists, a
// completed one (and its map) as the run left it; read back, they are the
// records' copies. A journal is used by one process at a time.
TEST(RunJournal, ItNamesTheCopiesAndIsHeldByOneProcess) {
  FakeFileLayer files;
  JobList jobs;
  AddRecord(jobs, "/src/a.bin", 100);
  AddRecord(jobs, "/src/b bin", 200);
  files.AddFile("/out/!_a.bin", std::string(100, 'a'));
  files.AddFile("/out/!_a.bin.map", "# map\n");
  files.SetChangeTime("/out/!_a.bin", 1'700'000'123);
  CopyMade a{.path = "/out/!_a.bin", .mapPath = "/out/!_a.bin.map", .finished = true};
  ASSERT_TRUE(files.Identify(a.path, &a.copy));
  ASSERT_TRUE(files.Identify(a.mapPath, &a.map));
  RunJournal journal(files);
  journal.Start("/state/journals", "", {}, JournalTask{}, jobs);
  RunState state;
  // b's copy is named before it exists: no line until it does.
  jobs.At(1).SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = "/out/b bin"}));
  jobs.At(1).ResumeOffset = 50;
  state.CurrentRecord = &jobs.At(1);
  journal.Sample(jobs, state, /*force=*/true);
  journal.Wait();
  EXPECT_EQ(files.Contents(journal.Path()).find("part "), std::string::npos);
  files.AddFile("/out/b bin", std::string(50, 'b'));
  jobs.At(0).SetCopy(std::make_shared<const CopyMade>(a));
  jobs.At(0).Status = FileStatus::Complete;
  journal.Sample(jobs, state, /*force=*/true);
  journal.Sample(jobs, state, /*force=*/true);  // b's line once
  journal.Wait();
  const std::string text = files.Contents(journal.Path());
  const std::string bLine = "part " + std::to_string(1) + " ";  // b is record 1
  EXPECT_EQ(text.find(bLine), text.rfind(bLine)) << text;
  JournalContents j;
  std::string why;
  ASSERT_TRUE(ReadJournal(files, journal.Path(), &j, &why)) << why;
  ASSERT_EQ(j.records.size(), 2u);
  ASSERT_TRUE(j.records[0].copy.has_value());
  const CopyMade& ra = *j.records[0].copy;
  EXPECT_TRUE(ra.finished);
  EXPECT_EQ(ra.path, a.path);
  EXPECT_EQ(ra.copy.inode, a.copy.inode);
  EXPECT_EQ(ra.copy.changeNs, a.copy.changeNs);
  EXPECT_EQ(ra.copy.size, 100);
  EXPECT_EQ(ra.mapPath, a.mapPath);
  EXPECT_EQ(ra.map.inode, a.map.inode);
  ASSERT_TRUE(j.records[1].copy.has_value());
  EXPECT_FALSE(j.records[1].copy->finished);
  EXPECT_EQ(j.records[1].copy->path, "/out/b bin");
  FileIdentity b{};
  ASSERT_TRUE(files.Identify("/out/b bin", &b));
  EXPECT_EQ(j.records[1].copy->copy.inode, b.inode);
  journal.Close();
  journal.Wait();

  // The lock, on real files: a second holder is refused, and so is one that
  // comes once the first removed the journal.
  const std::string path = ::testing::TempDir() + "prov-lock-" + std::to_string(::getpid()) + ".journal";
  { std::FILE* f = std::fopen(path.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  JournalLock first, second;
  ASSERT_TRUE(first.Take(path, &why)) << why;
  EXPECT_FALSE(second.Take(path, &why));
  EXPECT_EQ(why, "in use by another process");
  first.Release();
  EXPECT_TRUE(second.Take(path, &why)) << why;
  second.Release();
  std::remove(path.c_str());
  EXPECT_FALSE(second.Take(path, &why));
}

// The read-back of completed copies may take long (up to about 1 GiB): the
// caller's progress hook comes between the chunks of one copy, and a cancel
// there stops the checks without touching that copy, so the journal can be
// applied again later with the same outcome as an uninterrupted check.
TEST(RunJournal, ApplyLetsItsCallerInBetweenAndACancelLeavesTheCopies) {
  const int64_t size = 300000;  // five chunks of the read-back
  const std::vector<std::string> names = {"a", "b", "c"};
  struct Case {
    const char* name;
    int cancelInCopy;  // the copy whose read-back the cancel comes in (-1: none)
  };
  for (const Case& c : {Case{"uninterrupted", -1}, Case{"cancelled in the first copy", 0},
                        Case{"cancelled in the last copy", 2}}) {
    SCOPED_TRACE(c.name);
    FakeFileLayer files;
    JobList jobs;
    JournalContents j;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string data = FakeFileLayer::SeededBytes(size, static_cast<unsigned>(i + 1));
      const std::string src = "/src/" + names[i] + ".bin";
      files.AddFile(src, data);
      files.AddFile("/out/src/" + names[i] + ".bin", data);
      AddRecord(jobs, src, size);
      Sha256 hash;
      hash.Update(data.data(), data.size());
      j.records.push_back({src, size, /*done=*/true, 0, /*vouched=*/false, hash.HexFinal()});
    }
    auto copyReads = [&](int i) { return files.ReadsOf("/out/src/" + names[static_cast<size_t>(i)] + ".bin").size(); };
    size_t betweenChunks = 0;  // hook calls while a copy was partly read back
    JournalCheckHooks hooks;
    hooks.progressInterval = std::chrono::milliseconds(0);
    hooks.progress = [&] {
      for (int i = 0; i < 3; ++i)
        if (copyReads(i) > 0 && copyReads(i) < 5) ++betweenChunks;
    };
    hooks.cancelled = [&] { return c.cancelInCopy >= 0 && copyReads(c.cancelInCopy) >= 2; };
    RunState state;
    const std::optional<std::vector<int>> done = ApplyJournal(j, jobs, "/out", true, files, state, hooks);
    if (c.cancelInCopy < 0) {
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(*done, (std::vector<int>{0, 1, 2}));
      EXPECT_GE(betweenChunks, 3u * 4u) << "the hook comes between every two chunks of each copy";
      continue;
    }
    EXPECT_FALSE(done.has_value());
    EXPECT_EQ(copyReads(c.cancelInCopy), 2u) << "no chunk is read after the cancel";
    for (const std::string& n : names) EXPECT_TRUE(files.HasFile("/out/src/" + n + ".bin")) << n;
    // Applied again (the window's next offer), the checks find what an
    // uninterrupted one finds.
    JobList again;
    for (const std::string& n : names) AddRecord(again, "/src/" + n + ".bin", size);
    RunState fresh;
    EXPECT_EQ(ApplyJournal(j, again, "/out", true, files, fresh), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(fresh.FilesCopied.load(), 3);
  }
}

// A partial copy whose check before its position does not read (the source
// got worse) is never thrown away: it goes on where it ends, and its map
// says the check range is untried (a pass reads it again) while what a
// damaged copy's map said before stays. Without maps the policy decides.
TEST(RunJournal, APartialCopyWhoseCheckDoesNotReadGoesOnWithTheRangeUntried) {
  const std::string data = FakeFileLayer::PatternBytes(0, 20000);
  using R = std::vector<MapRange>;
  struct Case {
    const char* name;
    bool keepMaps;
    bool hadMap;  // a damaged copy in progress: its map is beside it
    R wantMap;    // empty: no map
  };
  const Case cases[] = {
      {"maps kept", true, false, R{{0, 8192, '+'}, {8192, 11808, '?'}}},
      {"its own map before", true, true, R{{0, 100, '-'}, {100, 8092, '+'}, {8192, 11808, '?'}}},
      {"no maps kept", false, false, R{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileLayer files;
    files.AddFile("/src/f.bin", data);
    files.AddBadRange("/src/f.bin", 10000, 100);
    files.AddFile("/out/src/f.bin", data.substr(0, 12288));
    if (c.hadMap) {
      RescueMap before(20000);
      before.Mark(0, 100, RescueMap::kBad);
      before.Mark(100, 12188, RescueMap::kGood);
      ASSERT_TRUE(SaveRescueMap(files, "/out/src/f.bin.map", before, nullptr));
    }
    CopyMade made{.path = "/out/src/f.bin"};
    ASSERT_TRUE(files.Identify(made.path, &made.copy));
    JobList jobs;
    AddRecord(jobs, "/src/f.bin", 20000);
    JournalContents j;
    j.task.settings.rescue_map = c.keepMaps;
    j.records.push_back({"/src/f.bin", 20000, false, 12288, false, ""});
    j.records.back().copy = made;
    RunState state;
    ASSERT_TRUE(ApplyJournal(j, jobs, "/out", true, files, state).has_value());
    EXPECT_EQ(files.Contents("/out/src/f.bin"), data.substr(0, 12288)) << "what it holds stays";
    EXPECT_EQ(jobs.At(0).ResumeOffset.load(), c.wantMap.empty() ? 0 : 12288);
    EXPECT_EQ(jobs.At(0).Copy() != nullptr, !c.wantMap.empty());
    RescueMap map;
    EXPECT_EQ(LoadRescueMap(files, "/out/src/f.bin.map", &map, nullptr), !c.wantMap.empty());
    if (!c.wantMap.empty()) {
      EXPECT_EQ(map.Ranges(), c.wantMap);
    }
  }
}

// A copy stopped before its end is marked "!_" as its run's last step; a
// journal that still names it by its clean name finds it there (same inode).
TEST(RunJournal, ApplyFollowsACopyMarkedAsItsRunStopped) {
  const std::string data = FakeFileLayer::PatternBytes(0, 20000);
  FakeFileLayer files;
  files.AddFile("/src/f.bin", data);
  files.AddFile("/out/src/f.bin", data.substr(0, 12288));
  CopyMade made{.path = "/out/src/f.bin"};
  ASSERT_TRUE(files.Identify(made.path, &made.copy));
  ASSERT_TRUE(files.Rename("/out/src/f.bin", "/out/src/!_f.bin"));
  JobList jobs;
  AddRecord(jobs, "/src/f.bin", 20000);
  JournalContents j;
  j.records.push_back({"/src/f.bin", 20000, false, 12288, false, ""});
  j.records.back().copy = made;
  RunState state;
  ASSERT_TRUE(ApplyJournal(j, jobs, "/out", true, files, state).has_value());
  EXPECT_EQ(jobs.At(0).ResumeOffset.load(), 12288);
  ASSERT_NE(jobs.At(0).Copy(), nullptr);
  EXPECT_EQ(jobs.At(0).Copy()->path, "/out/src/!_f.bin");
  EXPECT_TRUE(files.HasFile("/out/src/!_f.bin"));
}

}  // namespace
}  // namespace gleaner::testing
