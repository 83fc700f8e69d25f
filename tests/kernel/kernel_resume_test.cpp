// A task cut short, resumed while its drive is not mounted: after a reboot
// the mount point is an empty folder of the file system below. The resume
// says so, keeps the journal and makes nothing in the destination; once the
// drive is mounted again it finishes the task.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kernel_bed.h"

namespace kernel {
namespace {

using e2e::RandomBytes;
using e2e::ReadWholeFile;
using e2e::RunCmd;
using e2e::RunResult;

std::string JournalIn(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".journal") return e.path();
  return {};
}

std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KernelResume, AResumeWhileTheDriveIsNotMountedIsRefusedAndTheTaskKept) {
  const ImageSpec image{"ext4", 4096};
  if (auto why = MissingFor(image); !why.empty()) GTEST_SKIP() << why;
  e2e::TempDir out;
  setenv("XDG_STATE_HOME", (out / "state").c_str(), 1);
  std::vector<ImageFile> files;
  for (int i = 0; i < 4; ++i) files.push_back({"a/f" + std::to_string(i) + ".bin", RandomBytes(20000, 40 + i)});
  files.push_back({"b/big.bin", RandomBytes(6 << 20, 50)});
  for (int i = 0; i < 3; ++i) files.push_back({"c/z" + std::to_string(i) + ".bin", RandomBytes(9000, 60 + i)});
  KernelBed bed(image, files);
  ASSERT_EQ(bed.Error(), "");
  // A slow medium: seconds for the big file.
  ASSERT_TRUE(bed.Attach("rate=3000000\n")) << bed.Error();
  const std::string root = bed.Root();
  e2e::Background b = e2e::Start({GLEANER_CLI_PATH, "copy", "--quiet", "--pause", "0", root, "--to", out / "out", "--log",
                                  out / "log.txt"},
                                 out / "cli.out", out / "cli.err");
  // Killed while the big file is copied, once the journal has named its copy.
  for (int i = 0; i < 3000 && ReadWholeFile(out / "out/b/big.bin").size() < (2u << 20); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(b.pid, SIGKILL);
  e2e::Finish(b);
  const std::string journal = JournalIn(out / "state/Gleaner/journals");
  ASSERT_FALSE(journal.empty());
  ASSERT_LT(ReadWholeFile(out / "out/b/big.bin").size(), files[4].data.size());

  // The drive gone: its mount point stays as an empty folder.
  bed.Detach();
  ASSERT_FALSE(e2e::IsMounted(root));
  const std::vector<std::string> before = TreeOf(out / "out");
  RunResult r = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  EXPECT_NE(r.err.find("The source \"" + root + "\" is not on the file system the task began on (UUID "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(access(journal.c_str(), F_OK), 0) << "the journal is kept";
  EXPECT_EQ(TreeOf(out / "out"), before) << "nothing is made in the destination";

  // Mounted elsewhere: the resume says where, and still waits for its place.
  ASSERT_TRUE(bed.Attach("")) << bed.Error();
  r = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("The task's file system is mounted at \"" + bed.Root() + "\" now."), std::string::npos) << r.err;
  bed.Detach();

  // Back where it was: the task ends with every file whole.
  ASSERT_TRUE(bed.Attach("", root)) << bed.Error();
  r = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  for (const ImageFile& f : files) EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(out / "out/" + f.path), f.data)) << f.path;
  EXPECT_EQ(access(journal.c_str(), F_OK), -1) << "the journal goes once the task ends";
}

// A retry reads the source its copy's map names only on the file system the
// copy was made from: with the drive not mounted (an empty mount point) it
// says so and keeps the copy, mounted elsewhere it says where; back in its
// place, the retry reads what the map misses.
TEST(KernelRetry, ARetryWhoseSourceIsNotOnTheCopysFileSystemIsRefusedAndTheCopyKept) {
  const ImageSpec image{"ext4", 4096};
  if (auto why = MissingFor(image); !why.empty()) GTEST_SKIP() << why;
  e2e::TempDir out;
  setenv("XDG_STATE_HOME", (out / "state").c_str(), 1);
  const std::vector<ImageFile> files = {{"d/photo.jpg", RandomBytes(300000, 70)}};
  KernelBed bed(image, files);
  ASSERT_EQ(bed.Error(), "");
  const int64_t at = bed.PhysicalAt("d/photo.jpg", 100000);
  ASSERT_GE(at, 0);
  ASSERT_TRUE(bed.Attach(EioLines({{0, at / 512 * 512, 512}}))) << bed.Error();
  const std::string root = bed.Root();
  auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), GLEANER_CLI_PATH);
    args.insert(args.end(), {"--quiet", "--pause", "0", "--log", out / "log.txt"});
    return RunCmd(args);
  };
  RunResult r = cli({"copy", root, "--to", out / "out"});
  ASSERT_EQ(r.status, 1) << r.err;
  const std::string copy = out / "out/d/!_photo.jpg";
  const std::string map = ReadWholeFile(copy + ".map");
  EXPECT_NE(map.find("# Source volume: "), std::string::npos) << map;
  const std::string damaged = ReadWholeFile(copy);

  bed.Detach();
  r = cli({"retry", copy});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("is not on the file system the copy was made from (UUID "), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(copy), damaged);
  EXPECT_EQ(ReadWholeFile(copy + ".map"), map);

  ASSERT_TRUE(bed.Attach("")) << bed.Error();
  r = cli({"retry", copy});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("The copy's file system is mounted at \"" + bed.Root() + "\" now."), std::string::npos)
      << r.err;
  bed.Detach();

  ASSERT_TRUE(bed.Attach("", root)) << bed.Error();
  r = cli({"retry", copy});
  EXPECT_EQ(r.status, 0) << r.err << ReadWholeFile(out / "log.txt");
  EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(out / "out/d/photo.jpg"), files[0].data));
}

}  // namespace
}  // namespace kernel
