/*
 * Checks the file size lookup and the rules that choose the program, log and data folders, using
 * real files in temporary folders. The log and data rules take the program folder as an argument,
 * so invented layouts can be tried without moving the test binary. Environment variables and the
 * working directory belong to the whole process, so each test that changes them also puts them
 * back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/fakes/temp_dir.h"
#include "util/utils.h"

namespace gleaner {
namespace {

using testing::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value unsets the variable, which is a different case from setting it to an empty
  // string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer from getenv. had_ keeps an
    // empty old value apart from an unset variable.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  // Not a copy: the name must outlive the object, as a string literal does.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(FileSizeOf, FilesFoldersAndMissingPaths) {
  TempDir dir;
  dir.Write("seven", "1234567");
  dir.Write("empty", "");
  std::filesystem::create_directory(dir / "folder");
  // A sparse 5 GiB file costs no disk space.
  const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // A size cut to 32 bits would come out as 1 GiB here, not 5.
  ASSERT_EQ(::ftruncate(fd, 5LL * 1073741824), 0);
  ::close(fd);
  std::filesystem::create_symlink(dir / "seven", dir / "link");

  struct Case { std::string path; int64_t size; };
  // Folders, missing paths and the empty path all give 0, so 0 alone does not prove an empty file.
  // A link gives the size of its target.
  const Case cases[] = {
      {dir / "seven", 7},  {dir / "empty", 0},  {dir / "big", 5LL * 1073741824},
      {dir / "folder", 0}, {dir / "missing", 0}, {dir / "link", 7},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeOf(c.path), c.size) << c.path;

  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // EXPECT and not ASSERT, so a failure still reaches the line that restores the working
  // directory.
  EXPECT_EQ(FileSizeOf("seven"), 7);
  std::filesystem::current_path(cwd);
}

TEST(ProgramFolders, ProgramFolderHoldsTheExecutable) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder + std::filesystem::path(ProgramPath()).filename().string(), ProgramPath());
  EXPECT_TRUE(std::filesystem::exists(ProgramPath()));
}

TEST(ProgramFolders, LogFolderIsTheProgramFolderWhenWritable) {
  TempDir dir;
  EXPECT_EQ(LogFolderFor(dir.path()), dir.path() + "/");
  EXPECT_EQ(LogFolderFor(dir.path() + "/"), dir.path() + "/");
}

TEST(ProgramFolders, LogFolderFallsBackToTheStateFolderAndCreatesIt) {
  TempDir dir;
  // Never created, so writing there fails even for root, which ignores permission bits.
  const std::string unwritable = dir / "no-such-program-folder";
  {
    ScopedEnv state("XDG_STATE_HOME", (dir / "state").c_str());
    const std::string folder = LogFolderFor(unwritable);
    EXPECT_EQ(folder, dir / "state/Gleaner/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
  // Unset, empty and relative values all fall through to HOME. The cast gives the list a single
  // element type, which the loop needs.
  for (const char* state : {static_cast<const char*>(nullptr), "", "relative/state"}) {
    ScopedEnv unset("XDG_STATE_HOME", state);
    ScopedEnv home("HOME", (dir / "home").c_str());
    const std::string folder = LogFolderFor(unwritable);
    EXPECT_EQ(folder, dir / "home/.local/state/Gleaner/") << (state ? state : "(unset)");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
}

// The layouts a program folder can be in, and where the data is then found.
TEST(ProgramFolders, DataFolderInTheBuildTreeAndTheInstalledLayout) {
  TempDir root;
  // Returns the path with a trailing slash, the form in which the data folder is expected back.
  auto folder = [&](const std::string& path) {
    std::filesystem::create_directories(root / path);
    return root / path + "/";
  };
  folder("plain/bin");
  root.Write("plain/bin/readme.txt", "x");
  folder("build/ui");
  // The capital extension must count too: without this file, build/ui would resolve to
  // build/share/gleaner, as build/cli does.
  root.Write("build/ui/Deutsch.LNG", "[Misc]\n");
  folder("helponly/ui/help/files");
  folder("usr/bin");
  const std::string installed = folder("usr/share/gleaner");
  folder("build/cli");
  const std::string staged = folder("build/share/gleaner");

  struct Case { std::string programFolder, data, prefix; };
  // build/cli finds a shared folder but gets no prefix, so having one is not enough to count as
  // installed.
  const Case cases[] = {
      {root / "plain/bin", root / "plain/bin/", ""},             // nothing anywhere
      {root / "build/ui", root / "build/ui/", ""},               // language files beside it
      {root / "helponly/ui/", root / "helponly/ui/", ""},        // help pages beside it
      {root / "usr/bin", installed, root / "usr/"},              // installed
      {root / "usr/bin/", installed, root / "usr/"},
      {root / "build/cli", staged, ""},                          // the build tree's share/
      {root / "missing/bin", root / "missing/bin/", ""},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataFolderFor(c.programFolder), c.data) << c.programFolder;
    EXPECT_EQ(InstalledPrefixFor(c.programFolder), c.prefix) << c.programFolder;
  }
  // Language files beside an installed binary win over the shared folder.
  root.Write("usr/bin/English.lng", "[Misc]\n");
  EXPECT_EQ(DataFolderFor(root / "usr/bin"), root / "usr/bin/");
}

TEST(ProgramFolders, InstalledProgramNeverLogsIntoItsBinFolder) {
  TempDir root;
  std::filesystem::create_directories(root / "usr/bin");
  std::filesystem::create_directories(root / "usr/share/gleaner");
  // usr/bin is writable here, so the state folder can only be chosen because the layout is an
  // installed one.
  ScopedEnv state("XDG_STATE_HOME", (root / "state").c_str());
  EXPECT_EQ(LogFolderFor(root / "usr/bin"), root / "state/Gleaner/");
}

}  // namespace
}  // namespace gleaner
