// The one job-list builder on real folders: breadth-first order, links kept
// as links and never followed, what is left out and why; and the run that
// copies those links and says the left-out entries once.
#include "engine/job_list_builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/paths.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::ReadWholeFile;
using fakes::WriteWholeFile;

std::string Target(const std::string& link) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("(not a link)") : std::string(buf, static_cast<size_t>(n));
}

int Depth(const std::string& p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

// A source folder S beside an "outside" folder that links inside S point to.
struct LinkTree {
  TempDir dir;
  std::string S = dir / "S";
  LinkTree() {
    for (const char* d : {"S", "S/A", "S/A/AA", "S/B", "S/empty", "outside"}) ::mkdir((dir / d).c_str(), 0755);
    WriteWholeFile(dir / "outside/secret", "secret");
    WriteWholeFile(S + "/top.txt", "123");
    WriteWholeFile(S + "/.hidden", "1");
    WriteWholeFile(S + "/A/a1", "0123456789");
    WriteWholeFile(S + "/A/AA/aa1", "");
    WriteWholeFile(S + "/B/b1", "22");
    EXPECT_EQ(::symlink("../../outside", (S + "/B/folder-link").c_str()), 0);
    EXPECT_EQ(::symlink((dir / "outside/secret").c_str(), (S + "/file-link").c_str()), 0);
    EXPECT_EQ(::symlink("nowhere", (S + "/A/dangling").c_str()), 0);
    EXPECT_EQ(::symlink("..", (S + "/A/AA/up").c_str()), 0);  // a loop, were it followed
    EXPECT_EQ(::mkfifo((S + "/fifo").c_str(), 0600), 0);
  }
};

TEST(JobListBuilder, BreadthFirstWithLinksAsLinksAndSpecialFilesLeftOut) {
  LinkTree t;
  JobList jobs;
  std::vector<std::string> rows;
  JobListHooks hooks;
  hooks.added = [&](RunMode mode, const FileRecord& rec) {
    EXPECT_EQ(mode, RunMode::Network);
    rows.push_back(rec.SourcePath);
  };
  ASSERT_TRUE(BuildCopyJobList({t.S + "/./"}, RunMode::Network, SourceList::Named, jobs, hooks));

  struct Want {
    int64_t size;
    bool link;
  };
  std::map<std::string, Want> want = {
      {"/top.txt", {3, false}}, {"/.hidden", {1, false}},    {"/file-link", {0, true}}, {"/A/a1", {10, false}},
      {"/A/dangling", {0, true}}, {"/B/b1", {2, false}},     {"/B/folder-link", {0, true}},
      {"/A/AA/aa1", {0, false}}, {"/A/AA/up", {0, true}},
  };
  ASSERT_EQ(jobs.Count(), static_cast<int>(want.size()));
  int lastDepth = 0;
  for (int i = 0; i < jobs.Count(); ++i) {
    const FileRecord& rec = jobs.At(i);
    const std::string rel = rec.SourcePath.str().substr(t.S.size());
    ASSERT_TRUE(want.count(rel)) << rel;
    EXPECT_EQ(rec.Size, want[rel].size) << rel;
    EXPECT_EQ(rec.IsLink, want[rel].link) << rel;
    EXPECT_EQ(rec.Status.load(), FileStatus::Waiting);
    EXPECT_GE(Depth(rel), lastDepth) << "breadth-first order broken at " << rel;
    lastDepth = Depth(rel);
    EXPECT_EQ(rows[static_cast<size_t>(i)], rec.SourcePath);
  }
  ASSERT_EQ(jobs.LeftOutEntries().size(), 1u);
  EXPECT_EQ(jobs.LeftOutEntries()[0].path, t.S + "/fifo");
  EXPECT_EQ(jobs.LeftOutEntries()[0].reason, LeftOutReason::Special);
  EXPECT_NE(LeftOutText(jobs.LeftOutEntries()[0]).find("pipe, socket or device"), std::string::npos);
}

TEST(JobListBuilder, NamedSourcesKeepTheirOrderAndMissingOnesAreLeftOut) {
  LinkTree t;
  JobList jobs;
  ASSERT_TRUE(BuildCopyJobList({t.S + "/B/b1", t.S + "/nope", t.S + "/file-link", t.S + "/top.txt"}, RunMode::Copy,
                               SourceList::Named, jobs));
  ASSERT_EQ(jobs.Count(), 3);
  EXPECT_EQ(jobs.At(0).SourcePath, t.S + "/B/b1");
  EXPECT_TRUE(jobs.At(1).IsLink);  // a link named directly is still a link
  EXPECT_EQ(jobs.At(2).SourcePath, t.S + "/top.txt");
  ASSERT_EQ(jobs.LeftOutEntries().size(), 1u);
  EXPECT_EQ(jobs.LeftOutEntries()[0].reason, LeftOutReason::Missing);
  EXPECT_EQ(LeftOutText(jobs.LeftOutEntries()[0]), "Left out: \"" + t.S + "/nope\" no longer exists");

  JobList merge;
  BuildMergeJobList({t.S + "/B/b1", t.S + "/B/./b1", t.S + "/gone"}, merge);
  ASSERT_EQ(merge.Count(), 3);  // the same copy twice gives two records
  EXPECT_EQ(merge.At(1).SourcePath, t.S + "/B/b1");
  EXPECT_EQ(merge.At(1).Size, 2);
  EXPECT_EQ(merge.At(2).Size, 0);
}

// Items checked below a checked link would be taken through it: they are not.
TEST(JobListBuilder, CheckedItemsBelowACheckedLinkAreNotTakenThroughIt) {
  LinkTree t;
  JobList jobs;
  ASSERT_TRUE(BuildCopyJobList({t.S + "/B/folder-link", t.S + "/B/folder-link/secret", t.S + "/B/b1"}, RunMode::Copy,
                               SourceList::CheckedTree, jobs));
  ASSERT_EQ(jobs.Count(), 2);
  EXPECT_TRUE(jobs.At(0).IsLink);
  EXPECT_EQ(jobs.At(1).SourcePath, t.S + "/B/b1");
}

// Entries that vanish between the listing and the look at them are said,
// never turned into empty records.
TEST(JobListBuilder, EntriesThatVanishWhileListedAreLeftOut) {
  TempDir dir;
  const std::string S = dir / "S";
  ::mkdir(S.c_str(), 0755);
  for (int i = 0; i < 300; ++i) WriteWholeFile(S + "/f" + std::to_string(i), "x");
  JobList jobs;
  JobListHooks hooks;
  hooks.progressInterval = std::chrono::milliseconds(0);
  bool removed = false;
  int calls = 0;
  // The first call comes before the folder is opened; by the second the
  // listing was read in one go and some entries were looked at already.
  hooks.progress = [&] {
    if (++calls != 2) return;
    removed = true;
    for (int i = 0; i < 300; ++i) ::unlink((S + "/f" + std::to_string(i)).c_str());
  };
  ASSERT_TRUE(BuildCopyJobList({S}, RunMode::Copy, SourceList::Named, jobs, hooks));
  ASSERT_TRUE(removed);
  EXPECT_GT(jobs.LeftOutEntries().size(), 0u);
  EXPECT_EQ(jobs.Count() + static_cast<int>(jobs.LeftOutEntries().size()), 300);
  for (const auto& e : jobs.LeftOutEntries()) EXPECT_EQ(e.reason, LeftOutReason::Vanished) << e.path;
}

TEST(JobListBuilder, PathsTooLongForTheSystemAreSaidAsSuch) {
  TempDir dir;
  const std::string S = dir / "deep";
  ::mkdir(S.c_str(), 0755);
  const std::string name(200, 'd');
  int fd = ::open(S.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Deeper than PATH_MAX, made relative to each folder in turn.
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  WriteWholeFile(S + "/near.txt", "n");
  JobList jobs;
  ASSERT_TRUE(BuildCopyJobList({S}, RunMode::Copy, SourceList::Named, jobs));
  ASSERT_EQ(jobs.Count(), 1);
  ASSERT_EQ(jobs.LeftOutEntries().size(), 1u);
  EXPECT_EQ(jobs.LeftOutEntries()[0].reason, LeftOutReason::TooLong);
  EXPECT_NE(LeftOutText(jobs.LeftOutEntries()[0]).find("is too long for the system"), std::string::npos);
  std::system(("rm -rf '" + S + "'").c_str());
}

// Links are never entered, but a folder mounted below itself still leads back
// up: it is listed once and the second sight is a line.
TEST(JobListBuilder, AFolderMountedBelowItselfIsListedOnce) {
  TempDir dir;
  const std::string S = dir / "S";
  for (const char* d : {"S", "S/sub", "S/sub/loop"}) ::mkdir((dir / d).c_str(), 0755);
  WriteWholeFile(S + "/f", "f");
  if (::mount(S.c_str(), (S + "/sub/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts are not permitted here (" << std::strerror(errno) << ")";
  JobList jobs;
  const bool built = BuildCopyJobList({S}, RunMode::Copy, SourceList::Named, jobs);
  ::umount2((S + "/sub/loop").c_str(), MNT_DETACH);
  ASSERT_TRUE(built);
  ASSERT_EQ(jobs.Count(), 1);
  ASSERT_EQ(jobs.LeftOutEntries().size(), 1u);
  EXPECT_EQ(jobs.LeftOutEntries()[0].path, S + "/sub/loop");
  EXPECT_EQ(jobs.LeftOutEntries()[0].reason, LeftOutReason::LinkLoop);
}

// On real files through the engine: links made anew with their own target
// text in both copy tasks, nothing reached through them, the left-out entries
// said once in the log and the event list.
TEST(JobListBuilder, LinksAreCopiedAsLinksAndLeftOutEntriesAreSaidOnce) {
  for (RunMode mode : {RunMode::Copy, RunMode::Network}) {
    SCOPED_TRACE(mode);
    LinkTree t;
    auto layer = MakePosixFileLayer();
    EngineHarness h(/*keepProgress=*/false);
    ASSERT_TRUE(BuildCopyJobList({t.S}, mode, SourceList::Named, h.jobs));
    EngineContext c = h.Ctx();
    c.files = layer.get();
    const std::string out = (t.dir / "out");
    h.settings.copy_directory = h.settings.lan_directory = out;
    h.settings.keep_copy = h.settings.keep_lan = true;
    h.settings.lan_interval = 0;
    const std::string mount = layer->MountPointOf(t.S);
    const std::string base = out + DestinationFor(t.S, "/", true, mount);
    for (int run = 0; run < 2; ++run) {
      h.state.CancelRequested = false;
      h.state.ConflictAnswerValue = ConflictAnswer::OverwriteAll;  // the second run replaces what the first made
      RunWorker w(c, h.handshake, mode, h.settings);
      w.Execute();
    }
    for (int i = 0; i < h.jobs.Count(); ++i)
      EXPECT_EQ(h.jobs.At(i).Status.load(), FileStatus::Complete) << h.jobs.At(i).SourcePath;
    EXPECT_EQ(Target(base + "/file-link"), (t.dir / "outside/secret"));
    EXPECT_EQ(Target(base + "/B/folder-link"), "../../outside");
    EXPECT_EQ(Target(base + "/A/dangling"), "nowhere");
    EXPECT_EQ(Target(base + "/A/AA/up"), "..");
    EXPECT_EQ(ReadWholeFile(base + "/A/a1"), "0123456789");
    struct stat st {};
    EXPECT_NE(::stat((base + "/fifo").c_str(), &st), 0);

    const auto lines = h.LogLines();
    const std::string said = "### " + LeftOutText(h.jobs.LeftOutEntries().at(0));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1);
    const auto events = h.view.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), said.substr(4)), 1);
  }
}

}  // namespace
}  // namespace gleaner::testing
