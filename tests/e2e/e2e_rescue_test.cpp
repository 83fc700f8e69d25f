// Rescue maps end to end: the maps gleaner-cli leaves beside damaged copies
// as a stock mapfile tool reads them, the retry pass over a source whose bad
// ranges became readable (or did not), the checksum list, and a copy killed
// mid-file then resumed from its journal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "e2e_harness.h"
#include "engine/rescue_map.h"

namespace e2e {
namespace {

class RescueE2E : public CliTest {
 protected:
  // ddrescuelog's answer (stdout), or skips the test without it.
  std::string MapTool(const std::vector<std::string>& args) {
    if (access("/usr/bin/ddrescuelog", X_OK) != 0) {
      ADD_FAILURE() << "ddrescuelog is missing (package gddrescue, installed by scripts/setup.sh)";
      return {};
    }
    std::vector<std::string> argv = {"/usr/bin/ddrescuelog"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunCmd(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

// The worked example: 20480 bytes, one unreadable sector at 10240.
TEST_F(RescueE2E, MapOfTheWorkedExampleReadsBackInTheStockTool) {
  const std::string data = RandomBytes(20480, 7);
  WriteWholeFile(dir_ / "src/sectors.bin", data);
  WriteWholeFile(dir_ / "src/fast.bin", data);
  WriteWholeFile(dir_ / "src/clean.bin", data);
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=sectors.bin eio=10240+512\nfile=fast.bin eio=10240+512\n");
  E2E_REQUIRE_MOUNT(mount);

  struct Case {
    const char* name;
    const char* mode;
    const char* types;      // of the areas listed
    std::string badBlocks;  // 512-byte sectors given up, as the tool lists them
  };
  // Fast mode gives the block up whole: not trimmed, never called bad sector by sector.
  // Good data first (the default) trims and scrapes that block: the one bad sector alone.
  for (const Case& c : {Case{"sectors.bin", "--no-fast", "-l-", "20\n"},
                        Case{"fast.bin", "--fast", "-l*", "20\n21\n22\n23\n24\n25\n26\n27\n28\n29\n"},
                        Case{"fast.bin", "--fast", "-l-", "20\n"}}) {
    SCOPED_TRACE(std::string(c.name) + " " + c.types);
    system(("rm -rf '" + (dir_ / "out") + "'").c_str());
    const bool onePass = std::string(c.types) == "-l*" || std::string(c.mode) == "--no-fast";
    RunResult r = RunCmd(Cli({"copy", c.mode, onePass ? "--one-pass" : "--fast", "--attempts", "1", "--pause", "0",
                              "--zeroes", dir_ / ("mnt/" + std::string(c.name)), "--to", dir_ / "out"}));
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string map = dir_ / "out/!_" + c.name + ".map";
    EXPECT_EQ(MapTool({"-b512", c.types, map}), c.badBlocks);
    EXPECT_NE(MapTool({"-t", map}).find("current status: finished"), std::string::npos);
    EXPECT_NE(ReadWholeFile(map).find("# Source: " + (dir_ / "mnt/") + c.name + "\n"), std::string::npos);
    EXPECT_NE(ReadWholeFile(map).find("# Sector size: 512\n"), std::string::npos);
    EXPECT_EQ(access((dir_ / "out/" + std::string(c.name) + ".map").c_str(), F_OK), -1);
  }
  // A clean copy has none; --no-map keeps none either.
  RunResult r = RunCmd(Cli({"copy", "--pause", "0", dir_ / "mnt/clean.bin", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(access((dir_ / "out/clean.bin.map").c_str(), F_OK), -1);
  r = RunCmd(Cli({"copy", "--no-map", "--pause", "0", dir_ / "mnt/sectors.bin", "--to", dir_ / "nomap"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(access((dir_ / "nomap/!_sectors.bin.map").c_str(), F_OK), -1);
}

TEST_F(RescueE2E, RetryReadsOnlyTheBadRangesAndEndsWithTheSourceOrKeepsTheMap) {
  const std::string data = RandomBytes(300000, 8);
  WriteWholeFile(dir_ / "src/disk.img", data);
  const std::string faults = "file=disk.img eio=51200+1024\nfile=disk.img eio=200000+3000\n";
  {
    FaultMount mount(dir_ / "src", dir_ / "mnt", faults);
    E2E_REQUIRE_MOUNT(mount);
    RunResult r = RunCmd(Cli({"copy", "--no-fast", "--pause", "0", "--as-is", dir_ / "mnt/disk.img", "--to",
                              dir_ / "out"}));
    ASSERT_EQ(r.status, 1) << r.err;
  }
  const std::string copy = dir_ / "out/!_disk.img";
  const std::string damaged = ReadWholeFile(copy);
  const std::string map = ReadWholeFile(copy + ".map");
  const std::string badBefore = MapTool({"-b512", "-l-", copy + ".map"});
  EXPECT_NE(badBefore.find("100\n101\n"), std::string::npos) << badBefore;
  {
    // Still bad: the copy and the map's ranges stay as they are.
    FaultMount mount(dir_ / "src", dir_ / "mnt", faults);
    E2E_REQUIRE_MOUNT(mount);
    RunResult r = RunCmd(Cli({"retry", "--no-fast", "--pause", "0", copy}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(copy), damaged));
    EXPECT_EQ(MapTool({"-b512", "-l-", copy + ".map"}), badBefore);
    // Nothing outside the bad ranges but a few sectors the map calls copied
    // (the check that this is the copy's source), each in one aligned read.
    EXPECT_LE(mount.Stats()["disk.img"].served, 8 * 8192) << "nothing outside the bad ranges is read";
  }
  EXPECT_EQ(ReadWholeFile(copy + ".map").substr(ReadWholeFile(copy + ".map").find("0x00000000  ")),
            map.substr(map.find("0x00000000  ")));
  {
    // Readable now: the copy becomes the source, loses its mark and its map.
    FaultMount mount(dir_ / "src", dir_ / "mnt", "");
    E2E_REQUIRE_MOUNT(mount);
    RunResult r = RunCmd(Cli({"retry", "--pause", "0", copy}));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/disk.img"), data));
    EXPECT_EQ(access(copy.c_str(), F_OK), -1);
    EXPECT_EQ(access((copy + ".map").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir_ / "out/disk.img.map").c_str(), F_OK), -1);
    EXPECT_LE(mount.Stats()["disk.img"].served, 1024 + 3000 + 2 * 5120 + 8 * 8192) << "only the bad ranges are read";
  }
}

TEST_F(RescueE2E, RetryRefusesCopiesItCannotUse) {
  WriteWholeFile(dir_ / "plain.bin", "abc");
  WriteWholeFile(dir_ / "broken.bin", "abc");
  WriteWholeFile(dir_ / "broken.bin.map", "not a map\n");
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case cases[] = {
      {{"retry", dir_ / "plain.bin"}, "No rescue map beside the copy"},
      {{"retry", dir_ / "broken.bin"}, "cannot be used"},
      {{"retry", dir_ / "missing.bin"}, "Not a readable file"},
      {{"retry", "--source", dir_ / "plain.bin", dir_ / "a", dir_ / "b"}, "exactly one COPY"},
      {{"retry", dir_ / "plain.bin", "--to", dir_.path()}, "takes no --to"},
  };
  for (const Case& c : cases) {
    RunResult r = RunCmd(Cli(c.args));
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}

TEST_F(RescueE2E, ChecksumListOfCleanCopiesPassesSha256sumAndVerifyAgrees) {
  WriteWholeFile(dir_ / "src/a.bin", RandomBytes(100000, 9));
  mkdir((dir_ / "src/sub").c_str(), 0755);
  WriteWholeFile(dir_ / "src/sub/b.bin", RandomBytes(7000, 10));
  WriteWholeFile(dir_ / "src/bad.bin", RandomBytes(9000, 11));
  FaultMount mount(dir_ / "src", dir_ / "mnt", "file=bad.bin eio=0+512\n");
  E2E_REQUIRE_MOUNT(mount);
  RunResult r = RunCmd(Cli({"copy", "--verify", "--pause", "0", dir_ / "mnt", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string sums = ReadWholeFile(dir_ / "out/SHA256SUMS");
  EXPECT_NE(sums.find("  a.bin\n"), std::string::npos) << sums;
  EXPECT_NE(sums.find("  sub/b.bin\n"), std::string::npos) << sums;
  EXPECT_EQ(sums.find("bad.bin"), std::string::npos) << "a damaged copy is not listed";
  RunResult check = RunCmd({"/bin/sh", "-c", "cd '" + dir_.path() + "/out' && sha256sum -c SHA256SUMS"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Waits until the rescue map at path was saved with reading past `past`
// bytes; returns that position (or -1).
int64_t WaitForMapPosition(const std::string& path, int64_t past) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = ReadWholeFile(path);
    const size_t at = text.find("\n0x");  // the status line comes first
    if (at != std::string::npos) {
      const int64_t pos = std::stoll(text.substr(at + 1), nullptr, 16);
      if (pos > past) return pos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// Waits until the rescue map at path calls more than `past` bytes copied
// ('+'); returns that many (or -1).
int64_t WaitForMapCopied(const std::string& path, int64_t past) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    gleaner::RescueMap m;
    if (gleaner::RescueMap::Parse(ReadWholeFile(path), &m, nullptr) && m.BytesWith(gleaner::RescueMap::kGood) > past)
      return m.BytesWith(gleaner::RescueMap::kGood);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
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

// In one pass the map's position is where reading stood; with good data
// first the map knows the holes the first pass skipped and what it read
// behind them: a resume reads only what the map does not call copied.
TEST_F(RescueE2E, CopyKilledMidFileResumesToTheSameResultWithoutCopyingAgain) {
  for (bool onePass : {true, false}) {
  SCOPED_TRACE(onePass ? "one pass" : "good data first");
  system(("rm -rf '" + (dir_ / "out") + "' '" + (dir_ / "state") + "' '" + (dir_ / "log.txt") + "'").c_str());
  const std::string small = RandomBytes(30000, 12);
  const std::string big = RandomBytes(4 << 20, 13);  // seconds of reads: the map is saved on the way
  WriteWholeFile(dir_ / "src/a.bin", small);
  WriteWholeFile(dir_ / "src/b.bin", big);
  // A slow medium (seconds for the big file, whatever the read sizes) and one
  // bad sector early in the big file.
  FaultMount mount(dir_ / "src", dir_ / "mnt", "rate=600000\nfile=b.bin eio=10240+512\n");
  E2E_REQUIRE_MOUNT(mount);
  Background b = Start(Cli({"copy", "--quiet", "--no-fast", onePass ? "--one-pass" : "--no-fast", "--pause", "0",
                            "--zeroes", "--flat", dir_ / "mnt/a.bin", dir_ / "mnt/b.bin", "--to", dir_ / "out"}),
                       dir_ / "cli.out", dir_ / "cli.err");
  const int64_t known = onePass ? WaitForMapPosition(dir_ / "out/b.bin.map", 200000)
                                : WaitForMapCopied(dir_ / "out/b.bin.map", 1 << 20);
  ASSERT_GT(known, 0) << ReadWholeFile(dir_ / "cli.err");
  kill(b.pid, SIGKILL);
  Finish(b);
  const std::string journal = JournalIn(dir_ / "state/Gleaner/journals");
  ASSERT_FALSE(journal.empty());
  const auto before = mount.Stats();
  const std::string partial = ReadWholeFile(dir_ / "out/b.bin");
  ASSERT_LT(onePass ? partial.size() : static_cast<size_t>(known), big.size());

  RunResult list = RunCmd({GLEANER_CLI_PATH, "resume", "--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find(journal), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("1/2 files done"), std::string::npos) << list.out;

  // The log and options come from the journal. While it runs, a second
  // resume of the task is refused: one process at a time uses a journal.
  Background resuming = Start({GLEANER_CLI_PATH, "resume", "--quiet"}, dir_ / "resume.out", dir_ / "resume.err");
  std::string successor;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < deadline &&
       (successor == journal || successor.size() < 8 || successor.compare(successor.size() - 8, 8, ".journal") != 0);
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    successor = JournalIn(dir_ / "state/Gleaner/journals");
  ASSERT_NE(successor, journal);
  RunResult second = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet", successor});
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_NE(second.err.find("in use by another process"), std::string::npos) << second.err;
  RunResult r = Finish(resuming);
  EXPECT_EQ(r.status, 1) << r.err << r.out;  // the bad sector from before the kill counts
  std::string want = big;
  std::fill(want.begin() + 10240, want.begin() + 10752, '\0');
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/!_b.bin"), want));
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "out/a.bin"), small));
  const auto after = mount.Stats();
  EXPECT_EQ(after.at("a.bin").served, before.at("a.bin").served) << "a completed file is not copied again";
  // The big file goes on near where it stood when the copy was killed (what
  // the last journal and map writes did not know yet is read again), not
  // from its start.
  EXPECT_LT(after.at("b.bin").served - before.at("b.bin").served, static_cast<int64_t>(big.size()) - known / 2);
  EXPECT_EQ(access(journal.c_str(), F_OK), -1) << "the journal goes once the task ends";
  // The first pass gives nothing up: only the single pass had a bad range before the kill.
  EXPECT_EQ(Log().find("(from the rescue map of the earlier copy)") != std::string::npos, onePass);
  }
}

// A tree copy killed while one file is in progress, then resumed: files the
// journal calls complete are not read again; a completed copy changed behind
// the program's back is someone else's file now (the task's policy, here
// Skip, decides: it stays as it is); one finished just before the kill that
// the journal had not recorded yet is not copied again; the program's own
// partial copy that no longer holds what was written starts over; the rest
// is the source, and the checksum list vouches for what was copied.
TEST_F(RescueE2E, KilledTreeCopyResumesToTheSourceAndItsChecksumListPasses) {
  struct Src {
    std::string name;  // below src/: the folders are named in this order
    std::string data;
  };
  std::vector<Src> files;
  for (const char* folder : {"first", "mid", "last"}) mkdir((dir_ / "src/" + folder).c_str(), 0755);
  for (int i = 0; i < 3; ++i) files.push_back({"first/a" + std::to_string(i) + ".bin", RandomBytes(20000 + i, 20 + i)});
  files.push_back({"mid/big.bin", RandomBytes(4 << 20, 30)});  // seconds on the slowed medium
  for (int i = 0; i < 2; ++i) files.push_back({"last/z" + std::to_string(i) + ".bin", RandomBytes(9000 + i, 40 + i)});
  for (const Src& f : files) WriteWholeFile(dir_ / "src/" + f.name, f.data);
  auto base = [](const std::string& name) { return name.substr(name.rfind('/') + 1); };
  const std::string out = dir_ / "out";
  const std::string journals = dir_ / "state/Gleaner/journals";

  {
    FaultMount mount(dir_ / "src", dir_ / "mnt", "rate=1000000\n");
    E2E_REQUIRE_MOUNT(mount);
    Background b = Start(Cli({"copy", "--quiet", "--flat", "--pause", "0", dir_ / "mnt/first", dir_ / "mnt/mid",
                              dir_ / "mnt/last", "--to", out}),
                         dir_ / "cli.out", dir_ / "cli.err");
    // Killed once the journal has the first folder complete and the big
    // file in progress, with part of it in its copy.
    bool ready = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !ready && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      const std::string text = ReadWholeFile(JournalIn(journals));
      struct stat st {};
      ready = text.find("\npos 3 ") != std::string::npos && stat((out + "/big.bin").c_str(), &st) == 0 &&
              st.st_size > 8192;
      // Completed copies are named at once (their "done" waits for a durable point).
      for (const char* done : {"\ncopy 0 ", "\ncopy 1 ", "\ncopy 2 "}) ready = ready && text.find(done) != std::string::npos;
    }
    kill(b.pid, SIGKILL);
    RunResult killed = Finish(b);
    ASSERT_TRUE(ready) << "the journal never showed the big file in progress: " << killed.err;
    ASSERT_EQ(killed.status, 128 + SIGKILL);
  }
  const std::string journal = JournalIn(journals);
  const std::string text = ReadWholeFile(journal);
  // The job list follows the named folders: the first folder's files are
  // records 0-2, the big file record 3.
  std::vector<std::string> listed;
  for (size_t at = text.find("\nfile "); at != std::string::npos; at = text.find("\nfile ", at + 1))
    listed.push_back(text.substr(text.find(' ', at + 6) + 1, text.find('\n', at + 1) - text.find(' ', at + 6) - 1));
  ASSERT_EQ(listed.size(), files.size()) << text;
  EXPECT_EQ(listed[3], dir_ / "mnt/mid/big.bin") << text;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(listed[static_cast<size_t>(i)].find(dir_ / "mnt/first/"), 0u) << text;
  ASSERT_EQ(text.find("\ndone 3"), std::string::npos) << text;
  ASSERT_EQ(ReadWholeFile(out + "/a1.bin"), files[1].data);

  // The kill came just after a2.bin finished, before the journal said so.
  const size_t a2 = static_cast<size_t>(std::find(listed.begin(), listed.end(), dir_ / "mnt/first/a2.bin") - listed.begin());
  ASSERT_LT(a2, 3u);
  std::string cut = text;
  for (const char* key : {"\ndone ", "\ncopy ", "\nsum "}) {
    const size_t line = cut.find(key + std::to_string(a2) + (key[1] == 'd' ? "\n" : " "));
    if (line != std::string::npos) cut = cut.substr(0, line + 1) + cut.substr(cut.find('\n', line + 1) + 1);
  }
  ASSERT_EQ(cut.find("\ncopy " + std::to_string(a2) + " "), std::string::npos);
  WriteWholeFile(journal, cut);

  // Behind the program's back: a completed copy gets a flipped byte, and the
  // big file's partial copy different bytes just before where it would go on.
  std::string changed = ReadWholeFile(out + "/a1.bin");
  changed[5000] = static_cast<char>(changed[5000] ^ 0x20);
  WriteWholeFile(out + "/a1.bin", changed);
  int64_t pos = 0;
  for (size_t at = text.find("\npos 3 "); at != std::string::npos; at = text.find("\npos 3 ", at + 1))
    pos = std::stoll(text.substr(at + 7));
  std::string partial = ReadWholeFile(out + "/big.bin");
  const size_t edge = std::min<size_t>(partial.size(), static_cast<size_t>(pos));
  ASSERT_GT(edge, 100u);
  partial.replace(edge - 100, 100, std::string(100, 'x'));
  WriteWholeFile(out + "/big.bin", partial);

  FaultMount mount(dir_ / "src", dir_ / "mnt", "");
  E2E_REQUIRE_MOUNT(mount);
  RunResult r = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
  EXPECT_EQ(r.status, 3) << r.err << r.out;  // a1.bin skipped
  const auto served = mount.Stats();
  auto servedOf = [&](const std::string& name) {
    auto it = served.find(name);
    return it == served.end() ? int64_t{0} : it->second.served;
  };
  const std::string log = Log();
  for (size_t i = 0; i < files.size(); ++i) {
    const Src& f = files[i];
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(SameBytes(ReadWholeFile(out + "/" + base(f.name)), f.name == "first/a1.bin" ? changed : f.data));
    const std::string copying = "Copying file \"" + base(f.name) + "\"";
    const size_t times = [&] {
      size_t n = 0;
      for (size_t at = log.find(copying); at != std::string::npos; at = log.find(copying, at + 1)) ++n;
      return n;
    }();
    if (f.name == "first/a0.bin" || f.name == "first/a2.bin") {
      // Complete, and its copy still what was written: not copied again
      // (the unrecorded one, made by the run after the task began, is
      // compared whole with its source once).
      EXPECT_LE(servedOf(f.name), f.name == "first/a0.bin" ? 0 : static_cast<int64_t>(f.data.size()));
      EXPECT_EQ(times, 1u) << log;
    } else if (f.name == "first/a1.bin") {
      // Changed since the run left it: not the run's own any more.
      EXPECT_EQ(servedOf(f.name), 0);
      EXPECT_EQ(times, 1u) << log;
      EXPECT_NE(log.find("Skipping file \"a1.bin\""), std::string::npos) << log;
    } else if (f.name == "mid/big.bin") {
      // Copied again from its start, not continued.
      EXPECT_GE(servedOf(f.name), static_cast<int64_t>(f.data.size()));
      EXPECT_EQ(times, 2u) << log;
    } else {
      EXPECT_EQ(servedOf(f.name), static_cast<int64_t>(f.data.size()));
    }
  }
  EXPECT_EQ(access(journal.c_str(), F_OK), -1) << "the journal goes once the task ends";
  // The list holds every clean copy: also a2.bin's, which the journal never
  // recorded (its read-back gave its SHA-256), but not the skipped a1.bin.
  const std::string sums = ReadWholeFile(out + "/SHA256SUMS");
  for (const Src& f : files)
    EXPECT_EQ(sums.find("  " + base(f.name) + "\n") != std::string::npos, f.name != "first/a1.bin") << sums;
  RunResult check = RunCmd({"/bin/sh", "-c", "cd '" + out + "' && sha256sum -c SHA256SUMS"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
}  // namespace e2e
