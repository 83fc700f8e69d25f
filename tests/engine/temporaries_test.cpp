// Every file the program writes whole goes through a temporary that this run
// created itself: never a file or link someone else put at a known name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "engine/run_journal.h"
#include "engine/temp_file.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

TEST(Temporaries, MapsSumsAndJournalsAreCreatedExclusivelyAndLeaveNothingBehind) {
  EngineHarness h;
  h.files.AddPatternFile("/src/clean.bin", 8192);
  h.files.AddPatternFile("/src/bad.bin", 8192);
  h.files.AddBadRange("/src/bad.bin", 4096, 512);
  h.AddJob("/src/clean.bin", 8192);
  h.AddJob("/src/bad.bin", 8192);
  // Files planted at the names temporaries had before stay as they are.
  h.files.AddFile("/dst/SHA256SUMS.tmp", "planted");
  h.files.AddFile("/dst/!_bad.bin.map.tmp", "planted");
  RunJournal journal(h.files);
  journal.Start("/state/journals", "", {}, JournalTask{}, h.jobs);
  journal.Wait();
  h.Run();
  ASSERT_EQ(journal.Error(), 0);
  const std::string journalPath = journal.Path();
  journal.Close();
  journal.Wait();

  EXPECT_TRUE(h.files.HasFile("/dst/SHA256SUMS"));
  EXPECT_TRUE(h.files.HasFile("/dst/!_bad.bin.map"));
  EXPECT_TRUE(h.files.HasFile(journalPath));
  std::map<std::string, int> temporaries;  // by the kind of file they became
  for (const fakes::OpenRecord& o : h.files.Opens()) {
    const auto at = o.path.find(".tmp");
    if (o.source || at == std::string::npos) continue;
    SCOPED_TRACE(o.path);
    const std::string final = o.path.substr(0, at);
    ++temporaries[final.substr(final.find_last_of("/.") + 1)];
    EXPECT_EQ(o.how, DestOpen::CreateNew);
    EXPECT_TRUE(o.ok);
    EXPECT_FALSE(h.files.HasFile(o.path)) << "left behind";
  }
  EXPECT_GT(temporaries["SHA256SUMS"], 0);
  EXPECT_GT(temporaries["map"], 0);
  EXPECT_GT(temporaries["journal"], 0);
  EXPECT_EQ(h.files.Contents("/dst/SHA256SUMS.tmp"), "planted");
  EXPECT_EQ(h.files.Contents("/dst/!_bad.bin.map.tmp"), "planted");
}

TEST(Temporaries, CreateNewNeverOpensWhatIsThereAlready) {
  TempDir dir;
  auto files = MakePosixFileLayer();
  const std::string victim = dir.Write("victim", "keep");
  const std::string file = dir.Write("file", "keep");
  const std::string link = dir / "link";
  const std::string dangling = dir / "dangling";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "made-through-link").c_str(), dangling.c_str()), 0);
  for (const std::string& path : {file, link, dangling}) {
    SCOPED_TRACE(path);
    int err = 0;
    EXPECT_EQ(files->OpenDest(path, DestOpen::CreateNew, &err), nullptr);
    EXPECT_EQ(err, EEXIST);
  }
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  EXPECT_EQ(ReadWholeFile(file), "keep");
  struct stat st {};
  EXPECT_NE(::lstat((dir / "made-through-link").c_str(), &st), 0);

  // The replacement itself: a planted link by the file's name is replaced,
  // not written through, and the new file is the owner's alone.
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "SHA256SUMS").c_str()), 0);
  int err = 0;
  ASSERT_TRUE(ReplaceFileWith(*files, dir / "SHA256SUMS", "new\n", &err)) << err;
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  ASSERT_EQ(::lstat((dir / "SHA256SUMS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(ReadWholeFile(dir / "SHA256SUMS"), "new\n");
}

// A power cut between writing a map's temporary and renaming it leaves the
// temporary: the resume removes it, and only what the program could have made
// beside the files it names.
TEST(Temporaries, LeftTemporariesOfNamedFilesGoAndNothingElse) {
  TempDir dir;
  auto files = MakePosixFileLayer();
  const std::string map = dir / "a.bin.map";
  dir.Write("a.bin.map", "map");
  const std::map<std::string, bool> cases = {
      {"a.bin.map.tmp-Ab3xZ9", false},   // left by a cut: goes
      {"a.bin.map.tmp-Ab3xZ", true},     // not a name the program makes
      {"a.bin.map.tmp-Ab3x!9", true},
      {"a.bin.map.tmp-Ab3xZ90", true},
      {"b.bin.map.tmp-Ab3xZ9", true},    // beside a file the resume does not name
      {"a.bin.map", true},
  };
  for (const auto& [name, kept] : cases)
    if (name != "a.bin.map") dir.Write(name, "x");
  ASSERT_EQ(::mkdir((dir / "a.bin.map.tmp-Folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "a.bin.map").c_str(), (dir / "a.bin.map.tmp-Link00").c_str()), 0);
  RemoveLeftTemporaries(*files, {map, dir / "gone/c.bin.map"});
  struct stat st {};
  for (const auto& [name, kept] : cases) EXPECT_EQ(::lstat((dir / name).c_str(), &st) == 0, kept) << name;
  EXPECT_EQ(::lstat((dir / "a.bin.map.tmp-Folder").c_str(), &st), 0);
  EXPECT_EQ(::lstat((dir / "a.bin.map.tmp-Link00").c_str(), &st), 0);
  EXPECT_EQ(ReadWholeFile(map), "map");
}

}  // namespace
}  // namespace gleaner::testing
