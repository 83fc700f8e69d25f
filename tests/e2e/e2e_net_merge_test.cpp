// gleaner-cli over a link that drops, and merging damaged copies.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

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

// The journal in folder (the last one listed), or "".
std::string JournalIn(const std::string& folder) {
  std::string journal;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".journal") != std::string::npos) journal = folder + "/" + e->d_name;
    closedir(d);
  }
  return journal;
}

// The last position the journal gives the record, or 0.
int64_t LastPosition(const std::string& journal, int record) {
  const std::string key = "\npos " + std::to_string(record) + " ";
  int64_t pos = 0;
  for (size_t at = journal.find(key); at != std::string::npos; at = journal.find(key, at + 1))
    pos = std::stoll(journal.substr(at + key.size()));
  return pos;
}

// A network task killed while a file is in progress, then resumed: the
// completed file is not read again, the run's own partial copy goes on from
// just before where its journal knew it (not from its start); someone else's
// file at its path is left to the task's policy (here Skip: it stays).
TEST_F(NetMergeE2E, NetworkTaskKilledMidFileResumesWhereItsOwnCopyStands) {
  constexpr int64_t kMiB = 1 << 20;
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "someone else's file at the copy's path" : "the copy as the run left it");
    system(("rm -rf '" + (dir_ / "out") + "' '" + (dir_ / "state") + "' '" + (dir_ / "log.txt") + "'").c_str());
    const std::string small = RandomBytes(300000, 15);
    const std::string big = RandomBytes(8 * kMiB, 16);
    WriteWholeFile(dir_ / "src/a.bin", small);
    WriteWholeFile(dir_ / "src/b.bin", big);
    const std::string journals = dir_ / "state/Gleaner/journals";
    std::string journal, text;
    {
      // A slow share: seconds for the big file.
      FaultMount mount(dir_ / "src", dir_ / "mnt", "rate=400000\n");
      E2E_REQUIRE_MOUNT(mount);
      Background b = Start(Cli({"net", "--quiet", "--flat", dir_ / "mnt/a.bin", dir_ / "mnt/b.bin", "--to",
                                dir_ / "out"}),
                           dir_ / "cli.out", dir_ / "cli.err");
      for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
           std::chrono::steady_clock::now() < deadline && (text.find("\ncopy 0 ") == std::string::npos ||
                                                           text.find("\npart 1 ") == std::string::npos ||
                                                           LastPosition(text, 1) < 2 * kMiB);
           std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        journal = JournalIn(journals);
        text = journal.empty() ? std::string() : ReadWholeFile(journal);
      }
      kill(b.pid, SIGKILL);
      RunResult killed = Finish(b);
      ASSERT_GE(LastPosition(text, 1), 2 * kMiB) << "the journal never showed b.bin in progress: " << text
                                                  << killed.err;
      text = ReadWholeFile(journal);  // as the killed run left it
    }
    const std::string partial = ReadWholeFile(dir_ / "out/b.bin");
    ASSERT_LT(partial.size(), big.size());
    // Writes are gathered before they reach the copy: the last ones the
    // journal counted may have died with the process.
    const int64_t known = std::min<int64_t>(LastPosition(text, 1), static_cast<int64_t>(partial.size()));
    ASSERT_GT(known, kMiB);
    const std::string others = RandomBytes(partial.size(), 17);
    if (replaced) {
      // Another file under the copy's name (a new inode).
      WriteWholeFile(dir_ / "out/b.bin.new", others);
      ASSERT_EQ(rename((dir_ / "out/b.bin.new").c_str(), (dir_ / "out/b.bin").c_str()), 0);
    }
    RunResult list = RunCmd({GLEANER_CLI_PATH, "resume", "--list"});
    EXPECT_NE(list.out.find("1/2 files done"), std::string::npos) << list.out;

    FaultMount mount(dir_ / "src", dir_ / "mnt", "");
    E2E_REQUIRE_MOUNT(mount);
    RunResult r = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
    EXPECT_EQ(r.status, replaced ? 3 : 0) << r.err << r.out;
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/a.bin"), small));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/b.bin"), replaced ? others : big));
    auto stats = mount.Stats();
    // Completed, but not yet vouched for by a durable point: its copy is
    // compared with the source once, never made again.
    EXPECT_LE(stats["a.bin"].served, static_cast<int64_t>(small.size()));
    EXPECT_EQ(Log().find("Copying file \"a.bin\""), Log().rfind("Copying file \"a.bin\"")) << Log();
    if (replaced) {
      EXPECT_EQ(stats["b.bin"].served, 0);
      EXPECT_NE(Log().find("Skipping file \"b.bin\""), std::string::npos) << Log();
    } else {
      // From the window before the point the journal knew, to the end (and
      // the resume's check of the last bytes before that point: one small
      // read, which the layer's read-ahead makes 64 KiB).
      EXPECT_LE(stats["b.bin"].served, static_cast<int64_t>(big.size()) - known + kMiB + (64 << 10))
          << "journal " << LastPosition(text, 1) << ", copy " << partial.size();
      EXPECT_GE(stats["b.bin"].served, static_cast<int64_t>(big.size()) - known);
    }
    EXPECT_EQ(access(journal.c_str(), F_OK), -1) << "the journal goes once the task ends";
  }
}

// A network task stopped by a signal mid-file leaves its copy "!_"-marked
// with a map of what arrived, never under the clean name; `resume` goes on
// in that copy from about what arrived and gives the clean name back.
TEST_F(NetMergeE2E, NetworkTaskStoppedBySignalLeavesAMarkedCopyThatResumeCompletes) {
  constexpr int64_t kMiB = 1 << 20;
  const std::string big = RandomBytes(6 * kMiB + 333, 18);
  WriteWholeFile(dir_ / "src/b.bin", big);
  const std::string journals = dir_ / "state/Gleaner/journals";
  RunResult stopped;
  {
    FaultMount mount(dir_ / "src", dir_ / "mnt", "rate=400000\n");
    E2E_REQUIRE_MOUNT(mount);
    Background b = Start(Cli({"net", "--quiet", "--flat", dir_ / "mnt/b.bin", "--to", dir_ / "out"}),
                         dir_ / "cli.out", dir_ / "cli.err");
    std::string text;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline && LastPosition(text, 0) < 2 * kMiB;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      const std::string journal = JournalIn(journals);
      text = journal.empty() ? std::string() : ReadWholeFile(journal);
    }
    ASSERT_GE(LastPosition(text, 0), 2 * kMiB) << text;
    kill(b.pid, SIGTERM);
    stopped = Finish(b);
  }
  EXPECT_EQ(stopped.status, 143) << stopped.err;
  EXPECT_EQ(access((dir_ / "out/b.bin").c_str(), F_OK), -1) << "an incomplete copy under the clean name";
  const std::string partial = ReadWholeFile(dir_ / "out/!_b.bin");
  ASSERT_GE(partial.size(), static_cast<size_t>(2 * kMiB));
  ASSERT_LT(partial.size(), big.size());
  EXPECT_TRUE(SameBytes(partial, big.substr(0, partial.size())));
  const std::string map = ReadWholeFile(dir_ / "out/!_b.bin.map");
  // What arrived is '+', the rest '?'.
  EXPECT_NE(map.find("0x00000000  0x" ), std::string::npos) << map;
  EXPECT_NE(map.find("  ?"), std::string::npos) << map;
  EXPECT_NE(map.find("  +"), std::string::npos) << map;

  FaultMount mount(dir_ / "src", dir_ / "mnt", "");
  E2E_REQUIRE_MOUNT(mount);
  RunResult r = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/b.bin"), big));
  EXPECT_EQ(access((dir_ / "out/!_b.bin").c_str(), F_OK), -1);
  EXPECT_EQ(access((dir_ / "out/!_b.bin.map").c_str(), F_OK), -1);
  EXPECT_EQ(access((dir_ / "out/b.bin.map").c_str(), F_OK), -1);
  // Only the rest and the window before what arrived cross the link again.
  EXPECT_LE(mount.Stats()["b.bin"].served, static_cast<int64_t>(big.size() - partial.size()) + kMiB + (64 << 10));
  EXPECT_EQ(JournalIn(journals), "") << "the journal goes once the task ends";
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
