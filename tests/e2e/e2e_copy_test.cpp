// gleaner-cli copying from the fault file system: bad sectors, bad areas,
// flaky sectors, fast mode, conflicts, cancel, refused paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

constexpr int64_t kSector = 512;  // what the file layer reports for a FUSE volume
constexpr int64_t kBlock = 5120;  // ten sectors: degree of damage "Unknown"

class CopyE2E : public CliTest {};

// Sectors [first, first + count) as byte ranges.
std::set<int64_t> Sectors(int64_t firstByte, int64_t bytes) {
  std::set<int64_t> s;
  for (int64_t o = firstByte / kSector * kSector; o < firstByte + bytes; o += kSector) s.insert(o);
  return s;
}

// Outside the ranges the copy equals the source; inside it is zero.
void ExpectCopyWithZeroedRanges(const std::string& source, const std::string& copy,
                                const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  ASSERT_EQ(copy.size(), source.size());
  std::vector<bool> bad(source.size(), false);
  for (auto [a, b] : ranges)
    for (int64_t i = a; i < b && i < static_cast<int64_t>(bad.size()); ++i) bad[static_cast<size_t>(i)] = true;
  for (size_t i = 0; i < source.size(); ++i) {
    char want = bad[i] ? '\0' : source[i];
    if (copy[i] != want) {
      ADD_FAILURE() << "byte " << i << (bad[i] ? " inside" : " outside") << " a bad range differs";
      return;
    }
  }
}

TEST_F(CopyE2E, ScatteredBadSectorsAndABadAreaAreZeroedAndLoggedExactly) {
  const std::string data = RandomBytes(1 << 20, 1);
  WriteFile(dir_ / "src/disk.img", data);
  // Three lone sectors (one on a block boundary, one inside a block, the
  // last sector of the file) and a 20 KiB area that starts mid-block.
  std::set<int64_t> bad;
  for (int64_t s : {int64_t{20 * kBlock}, int64_t{33 * kBlock + 3 * kSector}, int64_t{(1 << 20) - kSector}})
    bad.insert(s);
  const int64_t area = 100 * kBlock + 7 * kSector;
  for (int64_t s : Sectors(area, 20 * 1024)) bad.insert(s);
  std::string cfg;
  for (int64_t s : bad)
    if (s < area || s >= area + 20 * 1024) cfg += "file=disk.img eio=" + std::to_string(s) + "+512\n";
  cfg += "file=disk.img eio=" + std::to_string(area) + "+20480\n";
  FaultMount mount(dir_ / "src", dir_ / "mnt", cfg);
  E2E_REQUIRE_MOUNT(mount);

  RunResult r = RunCmd(Cli({"copy", "--no-fast", "--attempts", "2", "--pause", "0", "--zeroes",
                         dir_ / "mnt/disk.img", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 1) << r.err;  // complete, with bad ranges
  const std::string copy = ReadFile(dir_ / "out/!_disk.img");

  auto ranges = BadRangesInLog(Log());
  std::set<int64_t> declared;
  for (auto [a, b] : ranges) {
    EXPECT_EQ(b - a, kSector) << "range " << a << " - " << b;
    declared.insert(a);
  }
  EXPECT_EQ(declared, bad);
  EXPECT_EQ(ranges.size(), bad.size()) << "a sector declared twice";
  ExpectCopyWithZeroedRanges(data, copy, ranges);
  // The event rows show the same ranges, with their time.
  for (auto [a, b] : ranges)
    EXPECT_NE(r.out.find("\tBad sector " + std::to_string(a) + " - " + std::to_string(b) + " bytes\n"),
              std::string::npos);
  EXPECT_NE(r.out.find("Files with bad sectors - 1"), std::string::npos) << r.out;
}

TEST_F(CopyE2E, FastModeGivesUpWholeBlocks) {
  const int64_t size = 200 * kBlock + 1000;  // a short last block
  const std::string data = RandomBytes(static_cast<size_t>(size), 2);
  WriteFile(dir_ / "src/f.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=f.bin eio=" + std::to_string(10 * kBlock + 3 * kSector) + "+1\n"
                   "file=f.bin eio=" + std::to_string(50 * kBlock - 1) + "+2\n"  // straddles two blocks
                   "file=f.bin eio=" + std::to_string(200 * kBlock + 10) + "+1\n");
  E2E_REQUIRE_MOUNT(mount);

  RunResult r = RunCmd(Cli({"copy", "--pause", "0", "--zeroes", "--no-mark", dir_ / "mnt/f.bin", "--to",
                         dir_ / "out"}));
  EXPECT_EQ(r.status, 1) << r.err;
  auto ranges = BadRangesInLog(Log());
  std::vector<std::pair<int64_t, int64_t>> want = {{10 * kBlock, 11 * kBlock},
                                                   {49 * kBlock, 50 * kBlock},
                                                   {50 * kBlock, 51 * kBlock},
                                                   {200 * kBlock, size}};
  EXPECT_EQ(ranges, want);
  ExpectCopyWithZeroedRanges(data, ReadFile(dir_ / "out/f.bin"), ranges);  // --no-mark keeps the name
}

TEST_F(CopyE2E, FlakySectorIsRecoveredByRetries) {
  const std::string data = RandomBytes(300000, 3);
  WriteFile(dir_ / "src/fast.bin", data);
  WriteFile(dir_ / "src/slow.bin", data);
  // Each sector fails twice, then reads: three attempts are enough.
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=fast.bin eio=123456+512 times=2\nfile=slow.bin eio=123456+512 times=2\n");
  E2E_REQUIRE_MOUNT(mount);

  for (const char* mode : {"fast", "slow"}) {
    SCOPED_TRACE(mode);
    const std::string name = std::string(mode) + ".bin";
    RunResult r = RunCmd(Cli({"copy", mode == std::string("fast") ? "--fast" : "--no-fast", "--attempts", "3",
                           "--pause", "0", dir_ / ("mnt/" + name), "--to", dir_ / "out"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(ReadFile(dir_ / ("out/" + name)), data));
    EXPECT_EQ(mount.Stats()[name].eio, 2);
  }
  EXPECT_TRUE(BadRangesInLog(Log()).empty());
}

TEST_F(CopyE2E, FolderIsCopiedWithItsStructureAndConflictsFollowThePolicy) {
  mkdir((dir_ / "src/docs").c_str(), 0755);
  mkdir((dir_ / "src/docs/deep").c_str(), 0755);
  WriteFile(dir_ / "src/docs/a.txt", RandomBytes(7000, 4));
  WriteFile(dir_ / "src/docs/.hidden", "h");
  WriteFile(dir_ / "src/docs/deep/b.bin", RandomBytes(12345, 5));
  WriteFile(dir_ / "src/docs/empty", "");
  FaultMount mount(dir_ / "src", dir_ / "mnt", "");
  E2E_REQUIRE_MOUNT(mount);
  const std::vector<std::string> copy = {"copy", "--pause", "0", dir_ / "mnt/docs", "--to", dir_ / "out"};
  auto with = [&](std::vector<std::string> extra) {
    auto a = copy;
    a.insert(a.begin() + 1, extra.begin(), extra.end());
    return RunCmd(Cli(a));
  };

  RunResult first = with({});
  EXPECT_EQ(first.status, 0) << first.err;
  for (const char* f : {"docs/a.txt", "docs/.hidden", "docs/deep/b.bin", "docs/empty"})
    EXPECT_TRUE(SameBytes(ReadFile(dir_ / (std::string("out/") + f)), ReadFile(dir_ / (std::string("src/") + f)))) << f;
  EXPECT_NE(first.out.find("Files copied - 4"), std::string::npos) << first.out;

  WriteFile(dir_ / "out/docs/a.txt", "old");
  RunResult skipped = with({});  // not a terminal: existing files are skipped
  EXPECT_EQ(skipped.status, 3);
  EXPECT_EQ(ReadFile(dir_ / "out/docs/a.txt"), "old");
  EXPECT_NE(skipped.out.find("Skipping file \"a.txt\""), std::string::npos) << skipped.out;

  RunResult renamed = with({"--on-exists", "rename"});
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "out/docs/a (2).txt"), ReadFile(dir_ / "src/docs/a.txt")));
  EXPECT_EQ(ReadFile(dir_ / "out/docs/a.txt"), "old");

  // Asked at the prompt: rename refused with a path, then to a new name.
  const auto args = Cli({"copy", "--on-exists", "ask", dir_ / "mnt/docs/a.txt", "--to", dir_ / "out"});
  RunResult asked = RunCmdWithInput(args, "3\nx/y\n3\nchosen.txt\n");
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "out/docs/chosen.txt"), ReadFile(dir_ / "src/docs/a.txt")));
  EXPECT_NE(asked.err.find("File Exists"), std::string::npos) << asked.err;
  // Nobody there to answer: the run is cancelled, nothing is overwritten.
  RunResult unanswered = RunCmdWithInput(args, "");
  EXPECT_EQ(unanswered.status, 130);
  EXPECT_EQ(ReadFile(dir_ / "out/docs/a.txt"), "old");

  RunResult overwritten = with({"--on-exists", "overwrite", "--flat"});
  EXPECT_EQ(overwritten.status, 0) << overwritten.err;
  EXPECT_TRUE(SameBytes(ReadFile(dir_ / "out/b.bin"), ReadFile(dir_ / "src/docs/deep/b.bin")));
}

TEST_F(CopyE2E, CtrlCCancelsAndLeavesAConsistentPartialCopy) {
  const std::string data = RandomBytes(16 << 20, 6);  // seconds of reads even with many in flight
  WriteFile(dir_ / "src/slow.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt", "delay=20\n");  // seconds for the whole file
  E2E_REQUIRE_MOUNT(mount);
  Background b = Start(Cli({"copy", "--quiet", dir_ / "mnt/slow.bin", "--to", dir_ / "out"}),
                       dir_ / "cli.out", dir_ / "cli.err");
  // Wait until the copy is under way, then press Ctrl-C twice.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(dir_ / "cli.out").find("Copying file") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(b.pid, SIGINT);
  kill(b.pid, SIGINT);
  RunResult r = Finish(b);
  EXPECT_EQ(r.status, 130) << r.err;
  const std::string copy = ReadFile(dir_ / "out/slow.bin");
  EXPECT_LT(copy.size(), data.size());
  EXPECT_TRUE(SameBytes(copy, data.substr(0, copy.size())));
  const std::string log = Log();
  EXPECT_NE(log.find("Canceled\r\n \r\n" + std::string(56, '#')), std::string::npos) << log;
  EXPECT_NE(log.find("### End "), std::string::npos);
  EXPECT_EQ(log.find("Files copied -"), std::string::npos);  // no closing lines after a cancel
  EXPECT_NE(r.out.find("\tCanceled\n"), std::string::npos) << r.out;
}

TEST_F(CopyE2E, CtrlCDuringAReadThatHangsEndsTheRunWithoutWaitingForIt) {
  WriteFile(dir_ / "src/dead.bin", RandomBytes(1 << 20, 8));
  FaultMount mount(dir_ / "src", dir_ / "mnt", "file=dead.bin delay=8000\n");  // every read hangs 8 s
  E2E_REQUIRE_MOUNT(mount);
  Background b = Start(Cli({"copy", "--quiet", dir_ / "mnt/dead.bin", "--to", dir_ / "out"}),
                       dir_ / "cli.out", dir_ / "cli.err");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(dir_ / "cli.out").find("Copying file") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first read is now in the medium
  kill(b.pid, SIGINT);
  RunResult r = Finish(b);
  EXPECT_EQ(r.status, 130) << r.err;
  // The run ended while its read was still held in the medium.
  EXPECT_EQ(mount.Stats()["dead.bin"].served, 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Canceled\r\n \r\n" + std::string(56, '#')), std::string::npos) << log;
  EXPECT_NE(log.find("### End "), std::string::npos);
}

TEST_F(CopyE2E, UnusablePathsAreRefusedBeforeAnythingIsTouched) {
  WriteFile(dir_ / "src/a.bin", "abc");
  WriteFile(dir_ / "afile", "x");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"copy", dir_ / "src/missing.bin", "--to", dir_ / "out"}, "Source not found"},
      {{"copy", dir_ / "src/a.bin", "--to", dir_ / "afile"}, "cannot be written"},
      {{"copy", "--flat", dir_ / "src/a.bin", "--to", dir_ / "src"}, "is the source file itself"},
      {{"merge", dir_ / "src/a.bin", dir_ / "afile", "--output", dir_ / "afile"}, "one of the copies"},
      {{"merge", dir_ / "src/a.bin", dir_ / "src/nope", "--output", dir_ / "m"}, "Not a readable file"},
      {{"merge", dir_ / "src/a.bin", dir_ / "afile", "--output", dir_ / "src/a.bin/x"}, "cannot be written"},
      {{"copy", "--attempts", "-1", dir_ / "src/a.bin", "--to", dir_ / "out"}, "--attempts"},
  };
  for (const auto& c : cases) {
    RunResult r = RunCmd(Cli(c.args));
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  WriteFile(dir_ / "merged", "keep");
  RunResult r = RunCmd(Cli({"merge", dir_ / "src/a.bin", dir_ / "afile", "--output", dir_ / "merged"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--append-existing"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "merged"), "keep");
  EXPECT_EQ(ReadFile(dir_ / "src/a.bin"), "abc");
  EXPECT_EQ(access((dir_ / "out").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace e2e
