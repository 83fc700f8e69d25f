// gleaner-cli over a link that drops, and merging damaged copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "e2e_harness.h"

namespace e2e {
namespace {

class NetMergeE2E : public CliTest {};

TEST_F(NetMergeE2E, NetworkCopyThroughRepeatedDropsEndsIdenticalWithoutRefetching) {
  constexpr int64_t kMiB = 1 << 20;
  const std::string data = RandomBytes(6 * kMiB + 777, 10);
  const std::string small = RandomBytes(300000, 11);
  WriteWholeFile(dir_ / "src/big.bin", data);
  WriteWholeFile(dir_ / "src/small.bin", small);
  // The link goes down after every 1.5 MiB of big.bin: once for a while, once
  // for three refused opens, and so on. small.bin's link drops once.
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "drop=big.bin after=1572864 down_ms=120 repeat=yes\n"
                   "drop=small.bin after=100000 down_opens=3\n");
  ASSERT_TRUE(mount.Ok());

  RunResult r = RunCmd(Cli({"net", "--interval", "50", dir_ / "mnt", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/big.bin"), data));
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/small.bin"), small));

  auto stats = mount.Stats();
  for (const auto& [name, size] : {std::pair{std::string("big.bin"), int64_t(data.size())},
                                   std::pair{std::string("small.bin"), int64_t(small.size())}}) {
    SCOPED_TRACE(name);
    const auto& s = stats[name];
    EXPECT_GE(s.drops, 1);
    // Only the re-check before each resume point (at most 1 MiB per drop)
    // and the reads that were in flight beside the one the link broke in (two
    // of 288 KiB) may be read twice; everything else crosses the link once.
    constexpr int64_t kPerDrop = kMiB + 2 * 294912;
    EXPECT_LE(s.dup, s.drops * kPerDrop);
    EXPECT_LE(s.served, size + s.drops * kPerDrop);
    EXPECT_GE(s.served, size);
  }
  EXPECT_GE(stats["big.bin"].drops, 4);
  EXPECT_NE(r.out.find("\tError 1\n"), std::string::npos) << r.out;
}

TEST_F(NetMergeE2E, TwoDifferentlyDamagedCopiesMergeBackIntoTheOriginal) {
  const std::string data = RandomBytes(400000, 12);
  WriteWholeFile(dir_ / "src/one.bin", data);
  WriteWholeFile(dir_ / "src/two.bin", data);
  // Two media with their damage in different places.
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=one.bin eio=10240+512\nfile=one.bin eio=200000+30000\n"
                   "file=two.bin eio=51200+5120\nfile=two.bin eio=300000+9000\nfile=two.bin eio=399999+1\n");
  ASSERT_TRUE(mount.Ok());
  for (const char* name : {"one.bin", "two.bin"}) {
    RunResult r = RunCmd(Cli({"copy", "--zeroes", "--pause", "0", "--no-mark", dir_ / "mnt/" + name, "--to",
                           dir_ / "copies", "--flat"}));
    EXPECT_EQ(r.status, 1) << r.err;
  }
  ASSERT_FALSE(SameBytes(ReadWholeFile(dir_ / "copies/one.bin"), data));
  ASSERT_FALSE(SameBytes(ReadWholeFile(dir_ / "copies/two.bin"), data));

  RunResult r = RunCmd(Cli({"merge", dir_ / "copies/one.bin", dir_ / "copies/two.bin", "--output",
                         dir_ / "merged/whole.bin"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "merged/whole.bin"), data));
  EXPECT_NE(r.out.find("Merge file - one.bin"), std::string::npos) << r.out;

  // Merging into an existing output needs --append-existing; its bytes stay first.
  RunResult again = RunCmd(Cli({"merge", dir_ / "copies/two.bin", dir_ / "copies/one.bin", "--output",
                             dir_ / "merged/whole.bin", "--append-existing"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "merged/whole.bin"), data));
}

// A share client that lost its link can answer with a full count of zeros;
// when the link is back at once no attempt fails. Whole zero pages are read
// again before the file is trusted.
TEST_F(NetMergeE2E, ZeroPagesFromALostLinkAreReadAgain) {
  const std::string data = RandomBytes(4000000, 13);
  WriteWholeFile(dir_ / "src/z.bin", data);
  // 1.7 MB delivered as zeros the first time they are read (whole pages).
  FaultMount mount(dir_ / "src", dir_ / "mnt", "file=z.bin zeros=1003520+1699840\n");
  E2E_REQUIRE_MOUNT(mount);
  RunResult r = RunCmd(Cli({"net", "--flat", dir_ / "mnt/z.bin", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/z.bin"), data));
  EXPECT_NE(Log().find("   # 1.62 MB at offset 1003520 had arrived as zeros, read again they differed"),
            std::string::npos)
      << Log();
  EXPECT_EQ(mount.Stats()["z.bin"].dup, 1699840);  // only the zero pages were read twice
}

// One unreadable sector costs only that sector, not the copy's whole block:
// the next copy fills it, and a merge that skipped anything says so and
// exits 1.
TEST_F(NetMergeE2E, MergeReadsAFailedBlockSectorBySector) {
  const std::string data = RandomBytes(300000, 14);
  WriteWholeFile(dir_ / "src/one.bin", data);
  std::string two = data;
  std::fill(two.begin() + 2000, two.begin() + 3000, '\0');  // lost elsewhere in the second copy
  WriteWholeFile(dir_ / "two.bin", two);
  FaultMount mount(dir_ / "src", dir_ / "mnt", "file=one.bin eio=512+512\n");
  E2E_REQUIRE_MOUNT(mount);
  RunResult r = RunCmd(Cli({"merge", dir_ / "mnt/one.bin", dir_ / "two.bin", "--output", dir_ / "merged.bin"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "merged.bin"), data));
  const std::string log = Log();
  EXPECT_NE(log.find("   # Unreadable range at offset 512 (512 Byte(s)) skipped: Input/output error"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nUnreadable, not merged - 512 Byte(s)\r\n"), std::string::npos) << log;
  EXPECT_NE(r.out.find("\tUnreadable, not merged - 512 Byte(s)\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
