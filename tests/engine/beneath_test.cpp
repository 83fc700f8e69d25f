// Paths below the destination: reached from a descriptor held on the
// destination folder, never through a link in any component; and sources
// read only when they are the file the job list found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "engine/file_error.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

bool Missing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0;
}

TEST(Beneath, ALinkWhereAFolderShouldBeIsAnErrorForEveryFileBelowIt) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "outside").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "dest/real").c_str(), 0755), 0);
  WriteWholeFile(dir / "dest/real/file", "mine");
  WriteWholeFile(dir / "outside/file", "theirs");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "dest/linked").c_str()), 0);
  auto plain = MakePosixFileLayer();
  std::unique_ptr<FileLayer> files = plain->Beneath(dir / "dest");
  ASSERT_NE(files, nullptr);
  const std::string d = dir / "dest";
  struct Case {
    const char* name;
    std::function<bool(int*)> op;
  } cases[] = {
      {"make a folder below", [&](int* err) { return files->MakeDirs(d + "/linked/sub", err); }},
      {"create a file below",
       [&](int* err) { return files->OpenDest(d + "/linked/new", DestOpen::CreateTruncate, err) != nullptr; }},
      {"open a file below",
       [&](int* err) { return files->OpenDest(d + "/linked/file", DestOpen::OpenExisting, err) != nullptr; }},
      {"create a temporary below",
       [&](int* err) { return files->OpenDest(d + "/linked/x.tmp", DestOpen::CreateNew, err) != nullptr; }},
      {"read a file below", [&](int* err) { return files->OpenSource(d + "/linked/file", false, err) != nullptr; }},
      {"make a link below", [&](int* err) { return files->MakeLink("target", d + "/linked/link", err); }},
      {"rename into it",
       [&](int* err) {
         *err = kErrLinkInPath;
         return files->Rename(d + "/real/file", d + "/linked/moved");
       }},
      {"remove below it",
       [&](int* err) {
         *err = kErrLinkInPath;
         return files->Remove(d + "/linked/file");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int err = 0;
    EXPECT_FALSE(c.op(&err));
    EXPECT_EQ(err, kErrLinkInPath);
  }
  EXPECT_EQ(ReadWholeFile(dir / "outside/file"), "theirs");
  for (const char* name : {"sub", "new", "x.tmp", "link", "moved"}) EXPECT_TRUE(Missing(dir / (std::string("outside/") + name))) << name;
  EXPECT_EQ(ReadWholeFile(dir / "dest/real/file"), "mine");

  // The same paths without the link work as before; the folder made below is a folder.
  int err = 0;
  ASSERT_TRUE(files->MakeDirs(d + "/real/a/b", &err)) << err;
  ASSERT_NE(files->OpenDest(d + "/real/a/b/c", DestOpen::CreateTruncate, &err), nullptr) << err;
  ASSERT_TRUE(files->Rename(d + "/real/a/b/c", d + "/real/c"));
  ASSERT_TRUE(files->Remove(d + "/real/c"));
  // A folder swapped for a link after it was made: nothing goes through it.
  ASSERT_EQ(::rename((dir / "dest/real/a").c_str(), (dir / "dest/real/was-a").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "dest/real/a").c_str()), 0);
  EXPECT_EQ(files->OpenDest(d + "/real/a/file", DestOpen::OpenOrCreate, &err), nullptr);
  EXPECT_EQ(err, kErrLinkInPath);
  EXPECT_EQ(ReadWholeFile(dir / "outside/file"), "theirs");
  EXPECT_EQ(ErrnoText(kErrLinkInPath), "a link where a folder should be");
}

TEST(Beneath, ADestinationThatDoesNotExistYetIsMadeAndHeld) {
  TempDir dir;
  auto plain = MakePosixFileLayer();
  std::unique_ptr<FileLayer> files = plain->Beneath(dir / "new/dest/");
  int err = 0;
  ASSERT_TRUE(files->MakeDirs(dir / "new/dest/sub", &err)) << err;
  ASSERT_NE(files->OpenDest(dir / "new/dest/sub/f", DestOpen::CreateTruncate, &err), nullptr) << err;
  EXPECT_FALSE(Missing(dir / "new/dest/sub/f"));
}

TEST(SourceIdentity, ASourceReplacedSinceTheListWasBuiltIsNotRead) {
  EngineHarness h;
  h.files.ReportSourceIdentity(true);
  h.files.AddFile("/src/a.txt", "listed");
  h.files.AddFile("/src/b.txt", "listed");
  for (const char* path : {"/src/a.txt", "/src/b.txt"}) {
    FileRecord& rec = h.AddJob(path, 6);
    FileIdentity id;
    ASSERT_TRUE(h.files.Identify(path, &id));
    rec.SourceDevice = id.device;
    rec.SourceInode = id.inode;
  }
  h.files.AddFile("/src/b.txt", "swapped");  // another file at the listed path
  h.Run();
  EXPECT_EQ(h.files.Contents("/dst/a.txt"), "listed");
  EXPECT_FALSE(h.files.HasFile("/dst/b.txt"));
  EXPECT_EQ(h.view.LastRowStatus(1), FileStatus::Error);
  const auto lines = h.RunLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("another file than the one listed") != std::string::npos;
  })) << ::testing::PrintToString(lines);
}

// A user-space file system that numbers its files anew once the kernel forgot
// them: the listed number says nothing, the file is read.
TEST(SourceIdentity, AFileSystemWithoutLastingInodeNumbersIsStillRead) {
  EngineHarness h;
  h.files.ReportSourceIdentity(true);
  h.files.ReportNoInodeNumbers(true);
  h.files.AddFile("/src/a.txt", "listed");
  FileRecord& rec = h.AddJob("/src/a.txt", 6);
  rec.SourceDevice = 1;
  rec.SourceInode = 12345;  // the number the listing saw, given to another node since
  h.Run();
  EXPECT_EQ(h.files.Contents("/dst/a.txt"), "listed");
  EXPECT_EQ(h.view.LastRowStatus(0), FileStatus::Complete);
}

}  // namespace
}  // namespace gleaner::testing
