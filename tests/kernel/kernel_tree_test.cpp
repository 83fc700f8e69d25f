// A file whose extent-tree block is bad, on ext4: the kernel reads that block
// again for every read of the file's stretch it maps, and fails each. The
// copy gives the stretch up after a bounded number of failing reads of the
// medium (reading it block by block, then sector by sector, would fail
// thousands of times), with an exact map; the rest of the file and every
// other file are read whole, and a retry of the copy is as cheap.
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

constexpr int64_t kSize = 8 << 20;

// Random data in the 8 KiB pieces the bed writes, zero in the holes between.
std::string Fragmented(uint32_t seed) {
  std::string data = RandomBytes(kSize, seed);
  for (int64_t at = 8192; at < kSize; at += 16384) std::fill_n(data.begin() + at, 8192, '\0');
  return data;
}

class TreeTest : public ImageTest {
 protected:
  RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), GLEANER_CLI_PATH);
    args.insert(args.end(), {"--pause", "0", "--quiet", "--log", out_ / "log.txt"});
    return RunCmd(args);
  }
};

// The first block of the tree: on 1 KiB blocks the node above every leaf
// (the whole file fails), on 4 KiB blocks the first of two leaves (the file
// fails from its start up to where the second leaf's stretch begins).
TEST_P(TreeTest, AFileWhoseExtentBlockIsBadIsGivenUpAfterAFewFailingReads) {
  const std::vector<ImageFile> files = {{"frag.bin", Fragmented(7), true}, {"next.bin", RandomBytes(500000, 8)}};
  KernelBed bed(GetParam(), files);
  ASSERT_EQ(bed.Error(), "");
  const std::vector<TreeBlock> tree = bed.ExtentTreeOf("frag.bin");
  ASSERT_FALSE(tree.empty()) << "the file's extents fit into its inode";
  const TreeBlock bad = tree.front();
  ASSERT_EQ(bad.from, 0);
  const int64_t badTo = std::min(bad.to, kSize);
  ASSERT_TRUE(bed.Attach(EioLines({{0, bad.physical, bad.length}}))) << bed.Error();

  int64_t failedBefore = 0;
  for (const char* mode : {"--fast", "--no-fast"}) {
    SCOPED_TRACE(mode);
    const std::string to = out_ / mode;
    RunResult r = Cli({"copy", mode, "--attempts", "2", bed.Root(), "--to", to});
    EXPECT_EQ(r.status, 1) << r.err << Log();
    EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(to + "/next.bin"), files[1].data));

    const std::string copy = to + "/!_frag.bin";
    gleaner::RescueMap map;
    std::string error;
    ASSERT_TRUE(gleaner::RescueMap::Parse(ReadWholeFile(copy + ".map"), &map, &error)) << error;
    std::vector<gleaner::MapRange> want = {{0, badTo, '-'}};
    if (badTo < kSize) want.push_back({badTo, kSize - badTo, '+'});
    EXPECT_EQ(map.Ranges(), want) << map.Text();
    std::string data = files[0].data;
    std::fill_n(data.begin(), badTo, '\0');
    EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(copy), data));

    // ddrescue -d -b512 of the whole device fails this block 3 times; a few
    // dozen here, where reading the file through would fail thousands.
    const int64_t failed = bed.Stats().eio - failedBefore;
    EXPECT_GT(failed, 0);
    EXPECT_LE(failed, 40) << "failing reads of the bad extent block";
    failedBefore = bed.Stats().eio;
  }
  EXPECT_NE(Log().find("cannot be located on the medium"), std::string::npos) << Log();

  // A retry of the copy reads only what its map misses: the same stretch, as cheaply.
  RunResult r = Cli({"retry", "--attempts", "2", out_ / "--fast/!_frag.bin"});
  EXPECT_EQ(r.status, 1) << r.err << Log();
  EXPECT_LE(bed.Stats().eio - failedBefore, 40);
}

INSTANTIATE_TEST_SUITE_P(Ext4, TreeTest, ::testing::Values(ImageSpec{"ext4", 1024}, ImageSpec{"ext4", 4096}),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
}  // namespace kernel
