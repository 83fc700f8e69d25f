// The run report: what the collector makes of a run's events and the job
// list's final statuses, the quick check of existing copies, and the JSON.
#include "engine/run_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/fakes/json_reader.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner {
namespace {

using testing::Json;
using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

// utime sets whole seconds, so two files given the same value compare equal. A failed ASSERT here
// leaves only this helper, and the calling test goes on.
void SetMtime(const std::string& path, std::time_t t) {
  struct utimbuf times {t, t};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Stands behind the collector as the listener it passes events on to; the count shows whether any
// were swallowed.
struct Counting : RunEvents {
  void Publish(RunEvent) override { ++count; }
  int count = 0;
};

// Runs the collector against real files in a temporary folder: Add makes a source and its record,
// Left and Bad publish the events a run would send, and Build turns both into a report. inner_ is
// declared before collector_, which holds its address.
class RunReportTest : public ::testing::Test {
 protected:
  // One record per case: source file of `size` bytes in src/, its status.
  int Add(const std::string& name, int64_t size, FileStatus status) {
    const std::string path = dir_.path() + "/src/" + name;
    WriteWholeFile(path, std::string(static_cast<size_t>(size), 'x'));
    // Each source gets the same fixed time, so a test makes a copy match or differ just by the
    // time it gives the copy.
    SetMtime(path, 1700000000);
    auto rec = std::make_unique<FileRecord>();
    rec->SourcePath = path;
    rec->Size = size;
    rec->Status = status;
    jobs_.Append(std::move(rec));
    // The index names the record in events, and the tests also use it to find the file's entry in
    // the report.
    return jobs_.Count() - 1;
  }
  std::string Out(const std::string& name) { return dir_.path() + "/out/" + name; }
  // An empty copy means that nothing was left at the destination.
  void Left(int record, const std::string& copy) {
    collector_.Publish({.what = ev::FileLeft{{}, copy}, .record = record});
  }
  void Bad(int record, int64_t start, int64_t len) {
    collector_.Publish({.what = ev::BadRange{.start = start, .length = len}, .record = record});
  }
  void SetUp() override {
    mkdir((dir_.path() + "/src").c_str(), 0755);
    mkdir((dir_.path() + "/out").c_str(), 0755);
  }

  TempDir dir_;
  JobList jobs_;
  RunState state_;
  Counting inner_;
  RunReportCollector collector_{&inner_};
  std::unique_ptr<FileLayer> files_ = MakePosixFileLayer();
};

TEST_F(RunReportTest, EachRecordGetsItsStatusBytesAndMap) {
  const int clean = Add("clean", 1000, FileStatus::Complete);
  WriteWholeFile(Out("clean"), std::string(1000, 'x'));
  Left(clean, Out("clean"));

  // Two ranges that overlap and one repeated: lost counts each byte once.
  const int damaged = Add("damaged", 10000, FileStatus::Complete);
  WriteWholeFile(Out("!_damaged"), std::string(10000, 'x'));
  WriteWholeFile(Out("!_damaged.map"), "# map\n");
  // The first two ranges cover 512 to 1536 and 1024 to 2048, together 1536 bytes and not 2048.
  // With the separate 512 at 9000 the file loses 2048 bytes, while the range count stays at 3.
  Bad(damaged, 512, 1024);
  Bad(damaged, 1024, 1024);
  Bad(damaged, 9000, 512);
  Left(damaged, Out("!_damaged"));

  const int failed = Add("failed", 300, FileStatus::Error);
  Left(failed, "");

  // Skipped for an existing copy: unchanged when size and time match and no
  // map says it is damaged.
  const int same = Add("same", 50, FileStatus::Skipped);
  WriteWholeFile(Out("same"), std::string(50, 'y'));  // contents are not read
  SetMtime(Out("same"), 1700000000);
  Left(same, Out("same"));
  const int older = Add("older", 50, FileStatus::Skipped);
  WriteWholeFile(Out("older"), std::string(50, 'x'));
  // The size matches but the time does not, so the file is reported as skipped with no bytes
  // saved, not as unchanged.
  SetMtime(Out("older"), 1600000000);
  Left(older, Out("older"));
  const int marked = Add("marked", 50, FileStatus::Skipped);
  WriteWholeFile(Out("!_marked"), std::string(50, 'x'));
  // Size and time both match here, so the map beside the copy is the one thing that keeps it from
  // being unchanged.
  SetMtime(Out("!_marked"), 1700000000);
  WriteWholeFile(Out("!_marked.map"), "# map\n");
  Left(marked, Out("!_marked"));

  // No event is published for this record; its status alone must make it not done.
  const int waiting = Add("waiting", 70, FileStatus::Waiting);
  jobs_.AddLeftOut({dir_.path() + "/src/fifo", LeftOutReason::Special, 0});
  jobs_.AddLeftOut({dir_.path() + "/src/locked", LeftOutReason::Unlistable, EACCES});
  // Six FileLeft events and three BadRange events.
  EXPECT_EQ(inner_.count, 9);  // every event went on to the front end's view

  ReportTask task;
  task.task = "copy";
  task.destination = dir_.path() + "/out";
  const RunReport r = collector_.Build(task, jobs_, state_, false, *files_);
  ASSERT_EQ(r.files.size(), 7u);
  struct Want {
    int record;
    ReportStatus status;
    int64_t saved, lost, ranges;
    std::string copy, map;
  } want[] = {
      {clean, ReportStatus::Clean, 1000, 0, 0, Out("clean"), ""},
      {damaged, ReportStatus::Damaged, 10000 - 1536 - 512, 1536 + 512, 3, Out("!_damaged"), Out("!_damaged.map")},
      {failed, ReportStatus::Failed, 0, 300, 0, "", ""},
      {same, ReportStatus::Unchanged, 50, 0, 0, Out("same"), ""},
      {older, ReportStatus::Skipped, 0, 0, 0, Out("older"), ""},
      {marked, ReportStatus::Skipped, 0, 0, 0, Out("!_marked"), Out("!_marked.map")},
      {waiting, ReportStatus::NotDone, 0, 0, 0, "", ""},
  };
  for (const Want& w : want) {
    // The report keeps the order of the job list, so the record number finds the entry.
    const ReportFile& f = r.files[static_cast<size_t>(w.record)];
    SCOPED_TRACE(f.source);
    EXPECT_EQ(f.status, w.status);
    EXPECT_EQ(f.bytesSaved, w.saved);
    EXPECT_EQ(f.bytesLost, w.lost);
    EXPECT_EQ(f.badRanges, w.ranges);
    EXPECT_EQ(f.copy, w.copy);
    EXPECT_EQ(f.map, w.map);
  }
  const ReportTotals& t = r.totals;
  EXPECT_EQ(t.files, 7);
  // The six counters add up to the number of files. Entries left out of the list are counted
  // apart, in leftOut.
  EXPECT_EQ(t.clean + t.damaged + t.unchanged + t.failed + t.skipped + t.notDone, 7);
  EXPECT_EQ(t.skipped, 2);
  EXPECT_EQ(t.leftOut, 2);
  // The damaged file gives 2048 and the failed one its whole size. The 70 bytes of the waiting
  // file are not counted as lost.
  EXPECT_EQ(t.bytesLost, 2048 + 300);
  EXPECT_FALSE(r.AllComplete());

  // The JSON says the same.
  const Json j = Json::Parse(ReportJson(r));
  ASSERT_FALSE(j.IsNull()) << ReportJson(r);
  EXPECT_EQ(j["schema"].text, "gleaner-run-report");
  EXPECT_EQ(j["version"].number, kReportSchemaVersion);
  EXPECT_EQ(j["outcome"].text, "finished");
  // Keys for values that were not set are absent, not zero or empty; a set exit status of 0 is
  // written, as a later test shows.
  EXPECT_FALSE(j.Has("exit_status"));
  EXPECT_FALSE(j.Has("checksums"));
  EXPECT_EQ(j["totals"]["bytes_lost"].number, 2348);
  EXPECT_EQ(j["totals"]["left_out"].number, 2);
  EXPECT_EQ(j["files"][1]["status"].text, "damaged");
  EXPECT_EQ(j["files"][1]["map"].text, Out("!_damaged.map"));
  EXPECT_EQ(j["files"][1]["bytes_lost"].number, 2048);
  EXPECT_FALSE(j["files"][2].Has("copy"));
  EXPECT_EQ(j["files"][3]["status"].text, "unchanged");
  EXPECT_EQ(j["files"][6]["status"].text, "not_done");
  EXPECT_EQ(j["left_out"][0]["reason"].text, "special");
  // An error number of 0 leaves the key out; EACCES on the next entry becomes its message text.
  EXPECT_FALSE(j["left_out"][0].Has("error"));
  EXPECT_EQ(j["left_out"][1]["reason"].text, "unlistable");
  EXPECT_EQ(j["left_out"][1]["error"].text, "Permission denied");
}

TEST_F(RunReportTest, EveryFileCleanOrUnchangedIsComplete) {
  const int a = Add("a", 10, FileStatus::Complete);
  // No copy is written at this path: a Complete record counts as clean without a look at the disk,
  // whereas the skipped record below needs a real copy to compare.
  Left(a, Out("a"));
  const int b = Add("b", 10, FileStatus::Skipped);
  WriteWholeFile(Out("b"), std::string(10, 'x'));
  SetMtime(Out("b"), 1700000000);
  Left(b, Out("b"));
  ReportTask task;
  EXPECT_TRUE(collector_.Build(task, jobs_, state_, false, *files_).AllComplete());
  EXPECT_FALSE(collector_.Build(task, jobs_, state_, true, *files_).AllComplete());  // cancelled
  // The network task's copies keep even seconds: one second off is the same file.
  SetMtime(Out("b"), 1700000001);
  EXPECT_FALSE(QuickCheckSame(*files_, jobs_.At(b).SourcePath, Out("b"), RunMode::Copy));
  EXPECT_TRUE(QuickCheckSame(*files_, jobs_.At(b).SourcePath, Out("b"), RunMode::Network));
  // Two seconds off is too far even for the network task, so its allowance ends below that.
  SetMtime(Out("b"), 1700000002);
  EXPECT_FALSE(QuickCheckSame(*files_, jobs_.At(b).SourcePath, Out("b"), RunMode::Network));
}

TEST_F(RunReportTest, MergeCountsWhatEachCopyGaveAndTheBytesNoCopyHad) {
  for (const char* name : {"c1", "c2"}) Add(name, 4096, FileStatus::Complete);
  collector_.Publish({.what = ev::Exported{4000}, .record = 0});
  collector_.Publish({.what = ev::Exported{96}, .record = 1});
  // The merge's total loss comes from this count, not from adding up the files: a byte one copy
  // lacks may have come from another.
  state_.MergeSkippedBytes = 512;
  ReportTask task;
  task.mode = RunMode::Merge;
  task.destination = Out("merged");
  const RunReport r = collector_.Build(task, jobs_, state_, false, *files_);
  // No FileLeft event was published, so the copy path of a merge comes from the task's
  // destination.
  EXPECT_EQ(r.files[0].copy, Out("merged"));
  EXPECT_EQ(r.files[0].bytesSaved, 4000);
  EXPECT_EQ(r.files[1].bytesSaved, 96);
  EXPECT_EQ(r.totals.bytesLost, 512);
}

TEST(RunReportJson, NamesStayExactAndTheDocumentStaysValid) {
  RunReport r;
  ReportFile f;
  // The last literal is split before "end" because a hex escape takes every hex digit that
  // follows, and "e" would be read as part of \xaf.
  f.source = std::string("/src/tab\there \"q\" back\\slash \x1b[31m\x7f caf\xc3\xa9 ") + "\xff\xc0\xaf" + "end";
  f.status = ReportStatus::Clean;
  r.files.push_back(f);
  r.exitStatus = 0;
  r.cancelled = true;
  const std::string text = ReportJson(r);
  const Json j = Json::Parse(text);
  ASSERT_FALSE(j.IsNull()) << text;
  EXPECT_EQ(j["outcome"].text, "cancelled");
  EXPECT_EQ(j["exit_status"].number, 0);
  // Bytes that are not UTF-8 (a lone 0xff, an overlong "/") become U+FFFD;
  // the exact bytes are in the _hex twin.
  EXPECT_EQ(j["files"][0]["source"].text, std::string("/src/tab\there \"q\" back\\slash \x1b[31m\x7f caf\xc3\xa9 ") +
                                              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" + "end");
  std::string hex;
  // The bytes must be unsigned: a negative char would widen to ffffffc3 and not fit the two digits
  // and terminator in b.
  for (unsigned char c : f.source) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  EXPECT_EQ(j["files"][0]["source_hex"].text, hex);
  // The parsed name above still holds the escape byte, so the text must carry it in escaped form.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);  // no control byte in the file itself
  // A UTF-8 name has no twin.
  r.files[0].source = "/src/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb";
  EXPECT_FALSE(Json::Parse(ReportJson(r))["files"][0].Has("source_hex"));
}

TEST(RunReportFile, ReplacesTheOldOneWholeOrSaysWhy) {
  TempDir dir;
  const std::string path = dir.path() + "/report.json";
  WriteWholeFile(path, "old");
  int err = 0;
  ASSERT_TRUE(SaveReportFile(path, "{}\n", &err));
  EXPECT_EQ(ReadWholeFile(path), "{}\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary left behind
  // The missing folder is not created; the call fails and passes the system's error number back
  // through err.
  EXPECT_FALSE(SaveReportFile(dir.path() + "/missing/report.json", "{}\n", &err));
  EXPECT_EQ(err, ENOENT);
}

}  // namespace
}  // namespace gleaner
