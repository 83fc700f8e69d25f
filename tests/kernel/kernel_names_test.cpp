// Every file named, through a real file system whose own structures fail: an
// inode the medium no longer gives, a folder whose listing breaks off. Each
// file of the image is either copied whole or named in the run log, and the
// closing lines count what could not be examined.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "kernel_bed.h"

namespace kernel {
namespace {

using e2e::RandomBytes;
using e2e::ReadWholeFile;
using e2e::RunCmd;
using e2e::RunResult;

// Builds an ext4 image, finds where one inode or one folder block lies in it, and makes that
// 512-byte sector fail before gleaner-cli copies from the mount. Faults come from positions found
// while the bed was built, so each test asks for them before Attach. The copied tree is then
// compared byte for byte with the generated data, and the differences are checked against the exit
// status and the log.
class NamesTest : public ImageTest {
 protected:
  RunResult Copy(const std::string& from) {
    return RunCmd({GLEANER_CLI_PATH, "copy", "--pause", "0", "--quiet", from, "--to", out_ / "out", "--log",
                   out_ / "log.txt"});
  }
};

// Each file gets its own seed (100, 101, ...), so one file's bytes in another's place would count
// as a mismatch.
std::vector<ImageFile> Folder(const std::string& folder, int count, size_t size) {
  std::vector<ImageFile> files;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%03d.dat", i);
    files.push_back({folder + name, RandomBytes(size, static_cast<uint32_t>(i + 100))});
  }
  return files;
}

TEST_P(NamesTest, AFileWhoseInodeCannotBeReadIsNamedAndEveryOtherCopied) {
  std::vector<ImageFile> files = Folder("docs", 24, 3000);
  KernelBed bed(GetParam(), files);
  ASSERT_EQ(bed.Error(), "");
  const Extent inode = bed.InodeOf("docs/f013.dat");
  // An empty extent has physical 0, so this stops the test before it would fault the image's first
  // sector.
  ASSERT_GT(inode.physical, 0);
  ASSERT_TRUE(bed.Attach(EioLines({{0, inode.physical / 512 * 512, 512}}))) << bed.Error();
  RunResult r = Copy(bed.Root() + "/docs");
  EXPECT_EQ(r.status, 3) << r.err << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("\"" + bed.Root() + "/docs/f013.dat\" cannot be examined: Input/output error"), std::string::npos)
      << log;
  // Counted rather than taken as 1, since ext4 inodes can be smaller than a sector and neighbours
  // then fail with f013.
  int named = 0;
  for (const ImageFile& f : files) {
    const std::string copy = ReadWholeFile(out_ / "out/docs/" + f.path.substr(5));
    if (copy == f.data) continue;
    ++named;
    EXPECT_NE(log.find(bed.Root() + "/" + f.path + "\""), std::string::npos) << f.path << " is neither copied nor named";
  }
  EXPECT_GE(named, 1);
  EXPECT_NE(log.find("Sources not examined - " + std::to_string(named)), std::string::npos) << log;
}

TEST_P(NamesTest, AListingThatBreaksOffSaysHowFarItCameAndThatTheRestIsUnknown) {
  // At 16 bytes an entry, 400 names need about 6400 bytes, more than one block even at 4096.
  std::vector<ImageFile> files = Folder("big", 400, 100);
  files.push_back({"small.txt", "whole"});
  KernelBed bed(GetParam(), files);
  ASSERT_EQ(bed.Error(), "");
  const std::vector<Extent> blocks = bed.FolderBlocksOf("big");
  ASSERT_FALSE(blocks.empty());
  int64_t total = 0;
  for (const Extent& e : blocks) total += e.length;
  // A block of the listing's last third.
  int64_t at = total * 2 / 3, physical = -1;
  // Turns the offset in the listing into an image offset, extent by extent. With lengths 4096 and
  // 12288, at starts as 10922, becomes 6826 in the second extent, and rounds down to 6656 there.
  for (const Extent& e : blocks) {
    if (at < e.length) {
      physical = e.physical + at / 512 * 512;
      break;
    }
    at -= e.length;
  }
  ASSERT_TRUE(bed.Attach(EioLines({{0, physical, 512}}))) << bed.Error();
  RunResult r = Copy(bed.Root());
  EXPECT_EQ(r.status, 3) << r.err << Log();
  const std::string log = Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m,
                                std::regex("the listing of the folder \"" + bed.Root() +
                                           "/big\" broke off after ([0-9]+) entries \\(Input/output error\\): the "
                                           "rest of the folder is unknown")))
      << log;
  const int listed = std::stoi(m[1]);
  EXPECT_LT(listed, 400);
  int copied = 0;
  for (const ImageFile& f : files)
    if (f.path.rfind("big/", 0) == 0 && ReadWholeFile(out_ / "out/" + f.path) == f.data) ++copied;
  EXPECT_EQ(copied, listed) << "every entry the listing gave is copied";
  EXPECT_EQ(ReadWholeFile(out_ / "out/small.txt"), "whole");
  // The folder counts once; its unlisted files cannot be counted.
  EXPECT_NE(log.find("Sources not examined - 1"), std::string::npos) << log;
}

// Only ext4, because InodeOf gives an empty extent elsewhere.
INSTANTIATE_TEST_SUITE_P(Images, NamesTest, ::testing::Values(ImageSpec{"ext4", 1024}, ImageSpec{"ext4", 4096}),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
}  // namespace kernel
