// gleaner-cli on real file systems over a failing loop device: bad sectors
// placed in the files' extents give damaged copies marked with exact maps and
// no wrong byte, on every file system the bed makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/rescue_map.h"
#include "kernel_bed.h"

namespace kernel {
namespace {

using e2e::RandomBytes;
using e2e::ReadWholeFile;
using e2e::RunCmd;
using e2e::RunResult;

class KernelTest : public ImageTest {
 protected:
  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), GLEANER_CLI_PATH);
    args.insert(args.end(), {"--log", out_ / "log.txt"});
    return args;
  }
};

// What one bad sector costs at least: the file system's own unit of a read
// (btrfs checks 4 KiB at a time). ntfs-3g fails the 4 KiB page around it, but
// the sectors it fails are read from the device directly.
int64_t ReadUnit(const ImageSpec& s) {
  if (s.fs == "btrfs") return 4096;
  return s.sectorSize;
}

// Checks a damaged copy against its source: every byte the map calls good is
// the source's, every bad byte is zero, and each fault lies in a bad range.
void CheckDamagedCopy(const std::string& copy, const std::string& data, const std::vector<Extent>& faults,
                      int64_t maxBad) {
  gleaner::RescueMap map;
  std::string error;
  ASSERT_TRUE(gleaner::RescueMap::Parse(ReadWholeFile(copy + ".map"), &map, &error)) << copy << ": " << error;
  const std::string got = ReadWholeFile(copy);
  ASSERT_EQ(got.size(), data.size());
  int64_t wrong = 0;
  for (const gleaner::MapRange& r : map.Ranges()) {
    ASSERT_NE(r.status, gleaner::RescueMap::kUntried) << "an untried range in a finished map";
    for (int64_t i = r.pos; i < r.pos + r.size; ++i)
      if (r.status == gleaner::RescueMap::kGood ? got[i] != data[i] : got[i] != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << copy;
  for (const Extent& f : faults) {
    bool covered = false;
    for (const gleaner::MapRange& r : map.RangesWith(gleaner::RescueMap::kBad))
      covered |= r.pos <= f.logical && f.logical + f.length <= r.pos + r.size;
    EXPECT_TRUE(covered) << copy << ": the fault at " << f.logical << " lies in no bad range";
  }
  EXPECT_LE(map.BytesWith(gleaner::RescueMap::kBad), maxBad) << copy << "\n" << map.Text();
}

TEST_P(KernelTest, BadSectorsInFilesGiveExactMapsAndNoWrongByte) {
  const ImageSpec& image = GetParam();
  const std::vector<ImageFile> files = {
      {"photos/a.jpg", RandomBytes(300000, 1)},
      {"photos/b.jpg", RandomBytes(200000, 2)},
      {"photos/2024/c.raw", RandomBytes(1 << 20, 3)},
      {"notes.txt", RandomBytes(9000, 4)},
  };
  KernelBed bed(image, files);
  ASSERT_EQ(bed.Error(), "");
  // One bad sector in a.jpg, two apart in c.raw; b.jpg and notes.txt stay whole.
  struct Fault {
    std::string file;
    int64_t offset;
  };
  const std::vector<Fault> faults = {{"photos/a.jpg", 65536 + 1024}, {"photos/2024/c.raw", 4096},
                                     {"photos/2024/c.raw", 700416}};
  std::vector<Extent> eio;
  for (const Fault& f : faults) {
    const int64_t at = bed.PhysicalAt(f.file, f.offset);
    ASSERT_GE(at, 0) << f.file;
    eio.push_back({0, at, 512});
  }
  ASSERT_TRUE(bed.Attach(EioLines(eio))) << bed.Error();

  // Two attempts: with one, a failing block's first sector is given up unread.
  RunResult r = RunCmd(Cli({"copy", "--no-fast", "--attempts", "2", "--pause", "0", "--quiet", bed.Root(), "--to",
                            out_ / "out"}));
  EXPECT_EQ(r.status, 1) << r.err << r.out << Log();
  const std::string top = out_ / "out";
  const int64_t unit = ReadUnit(image);
  CheckDamagedCopy(top + "/photos/!_a.jpg", files[0].data, {{65536 + 1024, 0, 512}}, unit);
  CheckDamagedCopy(top + "/photos/2024/!_c.raw", files[2].data, {{4096, 0, 512}, {700416, 0, 512}}, 2 * unit);
  EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(top + "/photos/b.jpg"), files[1].data));
  EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(top + "/notes.txt"), files[3].data));
}

// Dense lone bad sectors, each beside data that read: a failure there is the
// spot's, never the drive gone (the run would hold for good).
TEST_P(KernelTest, ManyLoneBadSectorsNeverPassForTheDriveGone) {
  const ImageSpec& image = GetParam();
  std::vector<ImageFile> files;
  for (int i = 0; i < 6; ++i) files.push_back({"d/f" + std::to_string(i) + ".bin", RandomBytes(400000 + 4096 * i, 20 + i)});
  KernelBed bed(image, files);
  ASSERT_EQ(bed.Error(), "");
  std::vector<Extent> eio;
  for (int i = 0; i < 6; ++i)
    for (int64_t off = 8192 + 512 * i; off < 400000; off += 61440) {
      const int64_t at = bed.PhysicalAt(files[static_cast<size_t>(i)].path, off);
      ASSERT_GE(at, 0);
      eio.push_back({0, at / 512 * 512, 512});
    }
  ASSERT_TRUE(bed.Attach(EioLines(eio))) << bed.Error();
  for (const char* mode : {"--fast", "--no-fast"}) {
    SCOPED_TRACE(mode);
    RunResult r = RunCmd(Cli({"copy", mode, "--pause", "0", "--quiet", bed.Root(), "--to", out_ / mode}));
    EXPECT_EQ(r.status, 1) << r.err << Log();
    EXPECT_EQ(Log().find("no longer answers"), std::string::npos) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Images, KernelTest, ::testing::ValuesIn(AllImages()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
}  // namespace kernel
