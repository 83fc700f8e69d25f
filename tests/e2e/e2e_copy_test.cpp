// gleaner-cli copying from the fault file system: bad sectors, bad areas,
// flaky sectors, fast mode, conflicts, cancel, refused paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "e2e_harness.h"
#include "engine/posix_paths.h"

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

// The copy reads a file only when it is the one the list found (device and
// inode): the fault file system keeps the mirrored files' inode numbers, or a
// node the kernel forgot between the listing and the open fails at random.
TEST_F(CopyE2E, TheFaultFileSystemKeepsTheMirroredInodeNumbers) {
  WriteWholeFile(dir_ / "src/a.bin", RandomBytes(4096, 1));
  FaultMount mount(dir_ / "src", dir_ / "mnt", "");
  E2E_REQUIRE_MOUNT(mount);
  struct stat backing {}, mirrored {};
  ASSERT_EQ(stat((dir_ / "src/a.bin").c_str(), &backing), 0);
  ASSERT_EQ(stat((dir_ / "mnt/a.bin").c_str(), &mirrored), 0);
  EXPECT_EQ(mirrored.st_ino, backing.st_ino);
}

TEST_F(CopyE2E, ScatteredBadSectorsAndABadAreaAreZeroedAndLoggedExactly) {
  const std::string data = RandomBytes(1 << 20, 1);
  WriteWholeFile(dir_ / "src/disk.img", data);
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
  const std::string copy = ReadWholeFile(dir_ / "out/!_disk.img");
  // The source is read-only (as the test file system shows every file); the
  // damaged copy stays writable for its owner, so a retry can write into it.
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "out/!_disk.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Each bad area once, as the copy's map holds it (its neighbouring sectors
  // joined): the lone sectors and the 20 KiB area.
  auto ranges = BadRangesInLog(Log());
  std::vector<std::pair<int64_t, int64_t>> areas;
  for (int64_t s : bad) {
    if (!areas.empty() && areas.back().second == s) areas.back().second += kSector;
    else areas.emplace_back(s, s + kSector);
  }
  EXPECT_EQ(ranges, areas);
  EXPECT_NE(r.out.find("Bad sectors - 4"), std::string::npos) << r.out;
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
  WriteWholeFile(dir_ / "src/f.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=f.bin eio=" + std::to_string(10 * kBlock + 3 * kSector) + "+1\n"
                   "file=f.bin eio=" + std::to_string(50 * kBlock - 1) + "+2\n"  // straddles two blocks
                   "file=f.bin eio=" + std::to_string(200 * kBlock + 10) + "+1\n");
  E2E_REQUIRE_MOUNT(mount);

  RunResult r = RunCmd(Cli({"copy", "--one-pass", "--pause", "0", "--zeroes", "--no-mark", dir_ / "mnt/f.bin", "--to",
                         dir_ / "out"}));
  EXPECT_EQ(r.status, 1) << r.err;
  auto ranges = BadRangesInLog(Log());
  std::vector<std::pair<int64_t, int64_t>> want = {{10 * kBlock, 11 * kBlock},
                                                   {49 * kBlock, 50 * kBlock},
                                                   {50 * kBlock, 51 * kBlock},
                                                   {200 * kBlock, size}};
  EXPECT_EQ(ranges, want);
  ExpectCopyWithZeroedRanges(data, ReadWholeFile(dir_ / "out/f.bin"), ranges);  // --no-mark keeps the name
}

TEST_F(CopyE2E, FlakySectorIsRecoveredByRetries) {
  const std::string data = RandomBytes(300000, 3);
  WriteWholeFile(dir_ / "src/fast.bin", data);
  WriteWholeFile(dir_ / "src/slow.bin", data);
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
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / ("out/" + name)), data));
    EXPECT_EQ(mount.Stats()[name].eio, 2);
  }
  EXPECT_TRUE(BadRangesInLog(Log()).empty());
}

TEST_F(CopyE2E, FolderIsCopiedWithItsStructureAndConflictsFollowThePolicy) {
  mkdir((dir_ / "src/docs").c_str(), 0755);
  mkdir((dir_ / "src/docs/deep").c_str(), 0755);
  WriteWholeFile(dir_ / "src/docs/a.txt", RandomBytes(7000, 4));
  WriteWholeFile(dir_ / "src/docs/.hidden", "h");
  WriteWholeFile(dir_ / "src/docs/deep/b.bin", RandomBytes(12345, 5));
  WriteWholeFile(dir_ / "src/docs/empty", "");
  mkdir((dir_ / "src/docs/void").c_str(), 0755);
  mkdir((dir_ / "src/docs/deep/hollow").c_str(), 0755);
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
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / (std::string("out/") + f)), ReadWholeFile(dir_ / (std::string("src/") + f)))) << f;
  EXPECT_NE(first.out.find("Files copied - 4"), std::string::npos) << first.out;
  struct stat st {};
  for (const char* f : {"out/docs/void", "out/docs/deep/hollow"})  // empty folders are kept too
    EXPECT_TRUE(stat((dir_ / f).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << f;

  WriteWholeFile(dir_ / "out/docs/a.txt", "old");
  RunResult skipped = with({});  // not a terminal: existing files are skipped
  EXPECT_EQ(skipped.status, 3);
  EXPECT_EQ(ReadWholeFile(dir_ / "out/docs/a.txt"), "old");
  EXPECT_NE(skipped.out.find("Skipping file \"a.txt\""), std::string::npos) << skipped.out;

  RunResult renamed = with({"--on-exists", "rename"});
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/docs/a (2).txt"), ReadWholeFile(dir_ / "src/docs/a.txt")));
  EXPECT_EQ(ReadWholeFile(dir_ / "out/docs/a.txt"), "old");

  // Asked at the prompt: rename refused with a path, then to a new name.
  const auto args = Cli({"copy", "--on-exists", "ask", dir_ / "mnt/docs/a.txt", "--to", dir_ / "out"});
  RunResult asked = RunCmdWithInput(args, "3\nx/y\n3\nchosen.txt\n");
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/docs/chosen.txt"), ReadWholeFile(dir_ / "src/docs/a.txt")));
  EXPECT_NE(asked.err.find("File Exists"), std::string::npos) << asked.err;
  // Nobody there to answer: the run is cancelled, nothing is overwritten.
  RunResult unanswered = RunCmdWithInput(args, "");
  EXPECT_EQ(unanswered.status, 130);
  EXPECT_EQ(ReadWholeFile(dir_ / "out/docs/a.txt"), "old");

  RunResult overwritten = with({"--on-exists", "overwrite", "--flat"});
  EXPECT_EQ(overwritten.status, 0) << overwritten.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/b.bin"), ReadWholeFile(dir_ / "src/docs/deep/b.bin")));
  EXPECT_NE(access((dir_ / "out/void").c_str(), F_OK), 0);  // no structure, no folders
}

TEST_F(CopyE2E, CtrlCCancelsAndLeavesAConsistentPartialCopy) {
  const std::string data = RandomBytes(16 << 20, 6);  // seconds of reads even with many in flight
  WriteWholeFile(dir_ / "src/slow.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt", "delay=20\n");  // seconds for the whole file
  E2E_REQUIRE_MOUNT(mount);
  Background b = Start(Cli({"copy", dir_ / "mnt/slow.bin", "--to", dir_ / "out"}),
                       dir_ / "cli.out", dir_ / "cli.err");
  // Wait until the copy is under way, then press Ctrl-C twice.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadWholeFile(dir_ / "cli.out").find("Copying file") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(b.pid, SIGINT);
  kill(b.pid, SIGINT);
  RunResult r = Finish(b);
  EXPECT_EQ(r.status, 130) << r.err;
  const std::string copy = ReadWholeFile(dir_ / "out/slow.bin");
  EXPECT_LT(copy.size(), data.size());
  EXPECT_TRUE(SameBytes(copy, data.substr(0, copy.size())));
  const std::string log = Log();
  EXPECT_NE(log.find("Canceled\r\n \r\n" + std::string(56, '#')), std::string::npos) << log;
  EXPECT_NE(log.find("### End "), std::string::npos);
  EXPECT_EQ(log.find("Files copied -"), std::string::npos);  // no closing lines after a cancel
  EXPECT_NE(r.out.find("\tCanceled\n"), std::string::npos) << r.out;
}

// A failed read delivers nothing: whichever mode, a bad range holds zero
// bytes, never the bytes of the block read before it.
TEST_F(CopyE2E, BadRangesHoldZeroBytesInBothModes) {
  const std::string data = RandomBytes(300000, 20);
  WriteWholeFile(dir_ / "src/f.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt", "file=f.bin eio=102400+512\nfile=f.bin eio=200000+1\n");
  E2E_REQUIRE_MOUNT(mount);
  for (const char* mode : {"--as-is", "--zeroes"}) {
    SCOPED_TRACE(mode);
    const std::string out = dir_ / (std::string("out") + mode);
    RunResult r = RunCmd(Cli({"copy", "--one-pass", mode, "--pause", "0", dir_ / "mnt/f.bin", "--to", out}));
    EXPECT_EQ(r.status, 1) << r.err;
    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    const Ranges want = {{20 * kBlock, 21 * kBlock}, {39 * kBlock, 40 * kBlock}};
    const Ranges ranges = BadRangesInLog(Log());
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(Ranges(ranges.end() - 2, ranges.end()), want);
    ExpectCopyWithZeroedRanges(data, ReadWholeFile(out + "/!_f.bin"), want);
  }
}

// A damaged copy always gets its mark; a marked copy of an earlier run is
// the existing destination; two sources with one name are a conflict.
TEST_F(CopyE2E, DamagedCopiesAreAlwaysMarked) {
  const int64_t bad = 29 * kBlock;  // the block fast mode gives up
  const std::string data = RandomBytes(300000, 21), other = RandomBytes(300000, 22), clean = RandomBytes(5000, 23);
  mkdir((dir_ / "src/a").c_str(), 0755);
  mkdir((dir_ / "src/b").c_str(), 0755);
  WriteWholeFile(dir_ / "src/f.bin", data);
  WriteWholeFile(dir_ / "src/a/f.bin", data);
  WriteWholeFile(dir_ / "src/b/f.bin", other);
  WriteWholeFile(dir_ / "src/!_f.bin", clean);
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=f.bin eio=150000+1\nfile=a/f.bin eio=150000+1\nfile=b/f.bin eio=150000+1\n");
  E2E_REQUIRE_MOUNT(mount);
  auto damaged = [&](std::string s) {
    std::fill(s.begin() + bad, s.begin() + bad + kBlock, '\0');
    return s;
  };
  const std::string older = "older marked copy";
  struct Case {
    const char* name;
    std::string before;               // content of out/!_f.bin before the run ("" none)
    std::vector<std::string> args;    // options and sources
    int status;
    std::map<std::string, std::string> after;  // name -> content; "-" for absent
    std::vector<std::string> says;    // texts of the log
  };
  std::vector<Case> cases = {
      {"an earlier marked copy is found and skipped", older, {dir_ / "mnt/f.bin"}, 3,
       {{"!_f.bin", older}, {"f.bin", "-"}}, {"Skipping file \"f.bin\""}},
      {"an earlier marked copy is overwritten", older, {"--on-exists", "overwrite", dir_ / "mnt/f.bin"}, 1,
       {{"!_f.bin", damaged(data)}, {"f.bin", "-"}}, {"Overwriting file \"f.bin\""}},
      {"an earlier marked copy is continued", data.substr(0, 20 * kBlock), {"--on-exists", "append", dir_ / "mnt/f.bin"}, 1,
       {{"!_f.bin", damaged(data)}, {"f.bin", "-"}}, {"Appending file \"f.bin\""}},
      {"a clean source named with the mark keeps its name; the damaged copy takes the next", "",
       {dir_ / "mnt/!_f.bin", dir_ / "mnt/f.bin"}, 1,
       {{"!_f.bin", clean}, {"!_f (2).bin", damaged(data)}, {"f.bin", "-"}},
       {"\"!_f.bin\" exists: the damaged copy of \"f.bin\" is saved as \"!_f (2).bin\""}},
      {"two sources flattened into one name are a conflict", "",
       {"--flat", "--on-exists", "overwrite", dir_ / "mnt/a/f.bin", dir_ / "mnt/b/f.bin"}, 1,
       {{"!_f.bin", damaged(other)}, {"f.bin", "-"}},
       {"has the same copy \"" + (dir_ / "out/!_f.bin") + "\" as an earlier file of this run",
        "Overwriting file \"f.bin\" from \"" + (dir_ / "mnt/b/") + "\""}},
      {"two sources flattened into one name, the second renamed", "",
       {"--flat", "--on-exists", "rename", dir_ / "mnt/a/f.bin", dir_ / "mnt/b/f.bin"}, 1,
       {{"!_f.bin", damaged(data)}, {"!_f (2).bin", damaged(other)}, {"f.bin", "-"}},
       {"has the same copy", "Renaming file \"f.bin\" to \"!_f (2).bin\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system(("rm -rf '" + (dir_ / "out") + "' '" + (dir_ / "log.txt") + "'").c_str());
    mkdir((dir_ / "out").c_str(), 0755);
    if (!c.before.empty()) WriteWholeFile(dir_ / "out/!_f.bin", c.before);
    // The single pass: a block given up whole stays zero bytes.
    std::vector<std::string> args = {"copy", "--one-pass", "--pause", "0", "--flat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--to", dir_ / "out"});
    RunResult r = RunCmd(Cli(args));
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    for (const auto& [name, content] : c.after) {
      if (content == "-")
        EXPECT_NE(access((dir_ / ("out/" + name)).c_str(), F_OK), 0) << name;
      else
        EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / ("out/" + name)), content)) << name;
    }
    const std::string log = Log();
    for (const auto& text : c.says) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
}

// An appended destination is a continuation only where it matches its
// source: the last bytes before the resume point are checked and the copy
// goes on from the first difference; a longer one is an error. Both the
// damaged-media and the network copy.
TEST_F(CopyE2E, AppendIsCheckedAsAContinuation) {
  const std::string data = RandomBytes(300000, 24);
  WriteWholeFile(dir_ / "src/f.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt", "");
  E2E_REQUIRE_MOUNT(mount);
  std::string tail = data;
  for (size_t i = tail.size() - 1000; i < tail.size(); ++i) tail[i] = static_cast<char>(~tail[i]);
  const std::string longer = data + "more";
  struct Case {
    const char* name;
    std::string existing;
    int status;
    std::string says;      // a line of the log ("" none about the check)
  };
  const std::vector<Case> cases = {
      {"a real beginning of the file is continued", data.substr(0, 200000), 0, ""},
      {"other data is rewritten from its first difference", RandomBytes(250000, 25), 0, "from the source"},
      {"a same-size copy whose tail differs is rewritten there", tail, 0, "from the source"},
      {"a copy longer than its source is an error", longer, 3, "longer than its source"},
  };
  for (const char* command : {"copy", "net"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      system(("rm -rf '" + (dir_ / "out") + "' '" + (dir_ / "log.txt") + "'").c_str());
      mkdir((dir_ / "out").c_str(), 0755);
      WriteWholeFile(dir_ / "out/f.bin", c.existing);
      RunResult r = RunCmd(Cli({command, "--flat", "--on-exists", "append", dir_ / "mnt/f.bin", "--to", dir_ / "out"}));
      EXPECT_EQ(r.status, c.status) << r.err << r.out;
      const std::string log = Log();
      EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/f.bin"), c.status == 0 ? data : c.existing));
      if (c.says.empty())
        EXPECT_EQ(log.find("from the source"), std::string::npos) << log;
      else
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
      if (c.status == 0) {
        EXPECT_NE(log.find("copied - 1"), std::string::npos) << log;
      }
    }
  }
}

// A source that shrank after the list was made: its missing tail is one bad
// range up to the recorded size, declared at once with a line naming the new size.
TEST_F(CopyE2E, SourceThatShrankEndsInOneBadRange) {
  const std::string data = RandomBytes(2000000, 26);
  WriteWholeFile(dir_ / "src/s.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt", "file=s.bin delay=5\n");  // about a second to 1 MB
  E2E_REQUIRE_MOUNT(mount);
  Background b = Start(Cli({"copy", "--pause", "10", dir_ / "mnt/s.bin", "--to", dir_ / "out"}),
                       dir_ / "cli.out", dir_ / "cli.err");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadWholeFile(dir_ / "cli.out").find("Copying file") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(truncate((dir_ / "src/s.bin").c_str(), 1000000), 0);
  RunResult r = Finish(b);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = Log();
  EXPECT_EQ(BadRangesInLog(log), (std::vector<std::pair<int64_t, int64_t>>{{1000000, 2000000}})) << log;
  EXPECT_NE(log.find("The source is now 976.56 KB long (1.91 MB when the list was made)"), std::string::npos) << log;
  ExpectCopyWithZeroedRanges(data, ReadWholeFile(dir_ / "out/!_s.bin"), {{1000000, 2000000}});
}

// A destination folder that cannot be created is reported with its reason,
// not as the copy's "No such file" (run as an unprivileged user: root may
// create folders anywhere).
TEST_F(CopyE2E, FolderThatCannotBeCreatedIsReportedWithItsReason) {
  if (system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  chmod(dir_.path().c_str(), 0777);  // the unprivileged run writes its log here
  mkdir((dir_ / "src/docs").c_str(), 0755);
  mkdir((dir_ / "src/docs/sub").c_str(), 0755);
  WriteWholeFile(dir_ / "src/docs/sub/a.txt", "abc");
  // With the structure kept the copy goes below out/ by the path under the mount point.
  const std::string source = dir_ / "src/docs/sub/a.txt";
  const std::string mount = gleaner::MountPointFor(source);
  const std::string kept = mount == "/" ? source : source.substr(mount.size());
  const std::string locked = dir_ / ("out" + kept.substr(0, kept.rfind("/sub/")));
  const std::string out = dir_ / "out";
  ASSERT_EQ(system(("mkdir -p '" + locked + "' && chmod -R 0755 '" + out + "' && chmod 0555 '" + locked +
                    "' && chmod 0777 '" + out + "'").c_str()),
            0);
  auto args = Cli({"copy", dir_ / "src/docs", "--to", dir_ / "out"});
  args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  args[0] = "/usr/bin/setpriv";
  RunResult r = RunCmd(args);
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  EXPECT_NE(Log().find("the folder \"" + locked + "/sub\" cannot be created: Permission denied"), std::string::npos)
      << Log();
}

// Ctrl-C or SIGTERM while a read hangs ends the run without waiting for it,
// and the copy it leaves carries "!_" (with a map that vouches for nothing);
// a SIGKILL leaves it where it was. Either way a resume completes it under
// its name without asking about it.
TEST_F(CopyE2E, CtrlCDuringAReadThatHangsEndsTheRunWithoutWaitingForIt) {
  const std::string data = RandomBytes(1 << 20, 8);
  WriteWholeFile(dir_ / "src/dead.bin", data);
  struct Case {
    int sig;
    int status;
    bool marked;  // the copy left carries "!_"
  };
  for (const Case& c : {Case{SIGINT, 130, true}, Case{SIGTERM, 143, true}, Case{SIGKILL, 128 + SIGKILL, false}}) {
    SCOPED_TRACE(strsignal(c.sig));
    const std::string out = dir_ / ("out" + std::to_string(c.sig));
    {
      FaultMount mount(dir_ / "src", dir_ / "mnt", "file=dead.bin delay=8000\n");  // every read hangs 8 s
      E2E_REQUIRE_MOUNT(mount);
      Background b = Start(Cli({"copy", "--flat", dir_ / "mnt/dead.bin", "--to", out}), dir_ / "cli.out",
                           dir_ / "cli.err");
      // Once its copy is made, the first read is in the medium.
      struct stat made {};
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (stat((out + "/dead.bin").c_str(), &made) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(b.pid, c.sig);
      RunResult r = Finish(b);
      EXPECT_EQ(r.status, c.status) << r.err;
      // The run ended while its read was still held in the medium.
      EXPECT_EQ(mount.Stats()["dead.bin"].served, 0);
      if (c.sig != SIGKILL) {
        const std::string log = Log();
        EXPECT_NE(log.find("Canceled\r\n \r\n" + std::string(56, '#')), std::string::npos) << log;
        EXPECT_NE(log.find("### End "), std::string::npos);
      }
    }
    struct stat st {};
    EXPECT_EQ(stat((out + "/dead.bin").c_str(), &st) == 0, !c.marked);
    EXPECT_EQ(stat((out + "/!_dead.bin").c_str(), &st) == 0, c.marked);
    EXPECT_EQ(stat((out + "/!_dead.bin.map").c_str(), &st) == 0, c.marked);

    FaultMount mount(dir_ / "src", dir_ / "mnt", "");
    E2E_REQUIRE_MOUNT(mount);
    RunResult resumed = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(out + "/dead.bin"), data));
    for (const char* left : {"/!_dead.bin", "/!_dead.bin.map", "/dead.bin.map"})
      EXPECT_NE(stat((out + left).c_str(), &st), 0) << left;
  }
}

TEST_F(CopyE2E, UnusablePathsAreRefusedBeforeAnythingIsTouched) {
  WriteWholeFile(dir_ / "src/a.bin", "abc");
  WriteWholeFile(dir_ / "afile", "x");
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
      {{"copy", "", "--to", dir_ / "out"}, "an empty SOURCE is not a path"},
      {{"merge", dir_ / "src/a.bin", "", "--output", dir_ / "m"}, "an empty COPY is not a path"},
  };
  for (const auto& c : cases) {
    RunResult r = RunCmd(Cli(c.args));
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  WriteWholeFile(dir_ / "merged", "keep");
  RunResult r = RunCmd(Cli({"merge", dir_ / "src/a.bin", dir_ / "afile", "--output", dir_ / "merged"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--append-existing"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(dir_ / "merged"), "keep");
  EXPECT_EQ(ReadWholeFile(dir_ / "src/a.bin"), "abc");
  EXPECT_EQ(access((dir_ / "out").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace e2e
