// A copy cut short by a power cut or a kill, then resumed, on a real ext4
// file system on a loop device. A power cut is the device's image cloned
// mid-run (what reached the device, nothing the file system held in
// memory), then written back onto the same device once the run is killed:
// the file system mounted from it replays its own journal as after a reboot. Then the task
// is resumed and every copy must equal its source, or carry "!_" with a map
// whose '+' ranges hold the source's bytes; no file of the user's changes;
// the exit status says what is there. Needs root, loop devices, xfs (its
// clone of a file) and FUSE; skipped without them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_layer.h"
#include "engine/rescue_map.h"
#include "tests/e2e/e2e_harness.h"

namespace {

using e2e::Background;
using e2e::RunCmd;
using e2e::RunResult;

RunResult Sh(const std::string& line) { return RunCmd({"/bin/sh", "-c", line}); }
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string Missing() {
  if (auto why = e2e::MissingPrerequisite(); !why.empty()) return why;
  for (const char* tool : {"losetup", "mkfs.ext4", "mkfs.xfs"})
    if (Sh(std::string("command -v ") + tool + " >/dev/null 2>&1").status != 0)
      return std::string(tool) + " is missing (packages util-linux, e2fsprogs, xfsprogs)";
  if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices here";
  return {};
}

// An ext4 file system on a loop device, mounted at mnt, whose image lies on
// an xfs file system of its own (on another loop device) that can clone it
// in one step; everything undone at destruction.
class CutDisk {
 public:
  CutDisk(const std::string& dir, const std::string& mnt, int mib) : dir_(dir), mnt_(mnt) { ok_ = Make(mib); }
  ~CutDisk() {
    if (mounted_) Sh("umount " + Quote(mnt_) + " 2>/dev/null || umount -l " + Quote(mnt_));
    if (!disk_.empty()) Sh("losetup -d " + disk_ + " 2>/dev/null");
    if (hostMounted_) Sh("umount " + Quote(Host()) + " 2>/dev/null || umount -l " + Quote(Host()));
    if (!host_.empty()) Sh("losetup -d " + host_ + " 2>/dev/null");
  }
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  // The disk as a power cut leaves it: its image as the writes that reached
  // the device so far made it, cloned in one step (a clone holds the
  // image's writes while it is made), and nothing the file system still
  // holds in memory.
  bool Cut() {
    RunResult r = Sh("cp --reflink=always " + Quote(Host() + "/disk.img") + " " + Quote(Host() + "/cut.img"));
    if (r.status != 0) return Fail("cp --reflink: " + r.err);
    return true;
  }
  // After the run is gone: the live file system goes, the clone is written
  // onto the same device (the same device number, as a disk after a
  // reboot) and mounted again: its journal is replayed as after a crash.
  bool Reboot() {
    RunResult r = Sh("umount " + Quote(mnt_));
    if (r.status != 0) return Fail("umount: " + r.err);
    mounted_ = false;
    r = Sh("dd if=" + Quote(Host() + "/cut.img") + " of=" + disk_ + " bs=4M conv=fsync status=none");
    if (r.status != 0) return Fail("dd: " + r.err);
    return Mount();
  }

 private:
  std::string Host() const { return dir_ + "/host"; }
  bool Make(int mib) {
    // xfs takes no less than 300 MiB; the image is sparse.
    if (Sh("truncate -s 320M " + Quote(dir_ + "/host.img")).status != 0) return Fail("truncate");
    if (!Attach(dir_ + "/host.img", &host_)) return false;
    RunResult r = Sh("mkfs.xfs -q -f -m reflink=1 " + host_ + " && mkdir -p " + Quote(Host()) + " && mount " + host_ +
                     " " + Quote(Host()));
    if (r.status != 0) return Fail("the xfs of the image: " + r.err);
    hostMounted_ = true;
    const std::string img = Host() + "/disk.img";
    if (Sh("truncate -s " + std::to_string(mib) + "M " + Quote(img)).status != 0) return Fail("truncate");
    if (!Attach(img, &disk_)) return false;
    r = Sh("mkfs.ext4 -q -F " + disk_);
    if (r.status != 0) return Fail("mkfs.ext4: " + r.err);
    return Mount();
  }
  bool Attach(const std::string& img, std::string* device) {
    RunResult r = Sh("losetup -f --show " + Quote(img));
    if (r.status != 0) return Fail("losetup: " + r.err);
    *device = Trimmed(r.out);
    return true;
  }
  bool Mount() {
    RunResult r = Sh("mount " + disk_ + " " + Quote(mnt_));
    if (r.status != 0) return Fail("mount: " + r.err);
    mounted_ = true;
    return true;
  }
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  std::string dir_, mnt_, error_, host_, disk_;
  bool hostMounted_ = false, mounted_ = false, ok_ = false;
};

struct SourceFile {
  std::string name;
  std::string data;
};

// The task's files: many small ones, a few large ones, and one with a bad
// area (its copy is "!_" with a map).
std::vector<SourceFile> MakeTree() {
  std::vector<SourceFile> files;
  std::mt19937 rng(27);
  for (int i = 0; i < 120; ++i)
    files.push_back({"s" + std::to_string(i) + ".dat",
                     e2e::RandomBytes(1 + rng() % 24000, static_cast<uint32_t>(i + 1))});
  for (int i = 0; i < 4; ++i)
    files.push_back({"big" + std::to_string(i) + ".bin", e2e::RandomBytes(3 << 20, static_cast<uint32_t>(500 + i))});
  files.push_back({"bad.bin", e2e::RandomBytes(1 << 20, 900)});
  return files;
}
constexpr const char* kBadArea = "file=bad.bin eio=300000+2048\n";

// What the destination must hold once the task ended: each source's copy
// equal to it under its name, or "!_" + name with a map whose '+' ranges
// hold the source's bytes (and nothing of it under the clean name); the
// user's file as it was; nothing else but maps.
void ExpectTrueCopies(const std::string& out, const std::vector<SourceFile>& files, const std::string& userFile,
                      const std::string& userData, int status) {
  auto layer = gleaner::MakePosixFileLayer();
  bool anyMarked = false;
  std::map<std::string, bool> expected = {{out + "/" + userFile, true}};
  for (const SourceFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::string clean = out + "/" + f.name, marked = out + "/!_" + f.name;
    const bool isClean = std::filesystem::exists(clean), isMarked = std::filesystem::exists(marked);
    EXPECT_NE(isClean, isMarked) << "one copy, under one name";
    if (isClean) {
      EXPECT_TRUE(e2e::SameBytes(e2e::ReadWholeFile(clean), f.data));
      EXPECT_FALSE(std::filesystem::exists(clean + ".map"));
      expected[clean] = true;
    }
    if (isMarked) {
      anyMarked = true;
      expected[marked] = expected[marked + ".map"] = true;
      gleaner::RescueMap map;
      std::string why;
      ASSERT_TRUE(gleaner::LoadRescueMap(*layer, marked + ".map", &map, &why)) << why;
      const std::string copy = e2e::ReadWholeFile(marked);
      EXPECT_EQ(map.Size(), static_cast<int64_t>(f.data.size()));
      for (const gleaner::MapRange& r : map.Ranges()) {
        if (r.status != gleaner::RescueMap::kGood) continue;
        ASSERT_LE(r.pos + r.size, static_cast<int64_t>(copy.size())) << "'+' past the copy's end at " << r.pos;
        EXPECT_TRUE(e2e::SameBytes(copy.substr(static_cast<size_t>(r.pos), static_cast<size_t>(r.size)),
                                   f.data.substr(static_cast<size_t>(r.pos), static_cast<size_t>(r.size))))
            << "'+' range at " << r.pos << " of " << r.size;
      }
    }
  }
  EXPECT_EQ(e2e::ReadWholeFile(out + "/" + userFile), userData);
  // The checksum list vouches only for true copies.
  if (std::filesystem::exists(out + "/SHA256SUMS")) {
    expected[out + "/SHA256SUMS"] = true;
    const RunResult check = Sh("cd " + Quote(out) + " && sha256sum --quiet -c SHA256SUMS");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    const std::string name = entry.path().filename();
    if (name == "lost+found") continue;
    EXPECT_TRUE(expected.count(entry.path().string())) << "left behind: " << name;
  }
  // The bad area never reads: its copy is marked whatever else happened.
  EXPECT_TRUE(anyMarked);
  EXPECT_EQ(status, anyMarked ? 1 : 0);
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* d : {"src", "mnt"}) mkdir((dir_ / d).c_str(), 0755);
    files_ = MakeTree();
    for (const SourceFile& f : files_) e2e::WriteWholeFile(dir_ / ("src/" + f.name), f.data);
  }
  // Runs the copy, cuts or kills it after ms, resumes; the destination is
  // then checked. Each run has a destination and a journal folder of its
  // own, the journal on another disk or on the one cut with the copies.
  void CutAndResume(const std::string& tag, int ms, bool powerCut, bool journalOnDisk = false) {
    const std::string run = dir_ / tag, disk_at = run + "/disk";
    const std::string out = journalOnDisk ? disk_at + "/out" : disk_at;
    const std::string state = journalOnDisk ? disk_at + "/state" : run + "/state";
    for (const std::string& d : {run, disk_at}) mkdir(d.c_str(), 0755);
    CutDisk disk(run, disk_at, 64);
    ASSERT_TRUE(disk.Ok()) << disk.Error();
    for (const std::string& d : {out, state}) mkdir(d.c_str(), 0755);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string userData = "the user's own notes, not part of the task\n";
    e2e::WriteWholeFile(out + "/notes.txt", userData);
    Sh("sync -f " + Quote(out + "/notes.txt"));
    bool endedByItself = false;
    {
      e2e::FaultMount mount(dir_ / "src", dir_ / "mnt", std::string("rate=12000000\n") + kBadArea);
      E2E_REQUIRE_MOUNT(mount);
      Background copy = e2e::Start({GLEANER_CLI_PATH, "copy", "--quiet", "--pause", "0", "--flat", dir_ / "mnt",
                                    "--to", out, "--log", run + "/log1.txt"},
                                   run + "/run.out", run + "/run.err");
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (powerCut) ASSERT_TRUE(disk.Cut()) << disk.Error();
      ::kill(copy.pid, SIGKILL);
      const RunResult killed = e2e::Finish(copy);
      // Ended before the moment: nothing was cut short (a cut still is).
      endedByItself = killed.status != 128 + SIGKILL;
      if (endedByItself) EXPECT_LE(killed.status, 1) << killed.err;
      if (powerCut) ASSERT_TRUE(disk.Reboot()) << disk.Error();
    }
    e2e::FaultMount mount(dir_ / "src", dir_ / "mnt", kBadArea);
    E2E_REQUIRE_MOUNT(mount);
    const RunResult resumed = RunCmd({GLEANER_CLI_PATH, "resume", "--quiet"});
    SCOPED_TRACE("resume: " + std::to_string(resumed.status) + " " + resumed.out + resumed.err);
    // No journal: the run ended by itself (its copies on the disk before its
    // journal went), or was stopped before its journal began, when it had
    // made no copy yet.
    if ((resumed.out + resumed.err).find("no interrupted task") != std::string::npos) {
      if (!endedByItself) {
        for (const auto& entry : std::filesystem::directory_iterator(out))
          EXPECT_TRUE(entry.path().filename() == "notes.txt" || entry.path().filename() == "lost+found")
              << "made before its journal: " << entry.path();
        EXPECT_EQ(e2e::ReadWholeFile(out + "/notes.txt"), userData);
        return;
      }
      ExpectTrueCopies(out, files_, "notes.txt", userData, std::filesystem::exists(out + "/!_bad.bin") ? 1 : 0);
      return;
    }
    ExpectTrueCopies(out, files_, "notes.txt", userData, resumed.status);
  }
  gleaner::testing::TempDir dir_;
  std::vector<SourceFile> files_;
};

// The moments are spread over the run (about 2 s at the source's rate):
// among the small files, inside a large one, around the bad area; the first
// comes before the run can have begun its journal.
TEST_F(PowerCut, ACutAtAnyMomentResumesToTrueCopies) {
  std::mt19937 rng(2027);
  for (int i = 0; i < 7 && !HasFatalFailure(); ++i) {
    const int ms = i == 0 ? 5 : 100 + static_cast<int>(rng() % 2000);
    SCOPED_TRACE("power cut after " + std::to_string(ms) + " ms");
    CutAndResume("cut" + std::to_string(i), ms, true);
  }
}

// The journal on the disk that is cut too: what comes back of it is what the
// disk kept, in the order the file system kept it.
TEST_F(PowerCut, ACutOfTheJournalsDiskTooResumesToTrueCopies) {
  std::mt19937 rng(327);
  for (int i = 0; i < 4 && !HasFatalFailure(); ++i) {
    const int ms = 100 + static_cast<int>(rng() % 2000);
    SCOPED_TRACE("power cut of both after " + std::to_string(ms) + " ms");
    CutAndResume("both" + std::to_string(i), ms, true, /*journalOnDisk=*/true);
  }
}

TEST_F(PowerCut, AKillAtAnyMomentResumesToTrueCopies) {
  std::mt19937 rng(1027);
  for (int i = 0; i < 7 && !HasFatalFailure(); ++i) {
    const int ms = i == 0 ? 5 : 100 + static_cast<int>(rng() % 2000);
    SCOPED_TRACE("SIGKILL after " + std::to_string(ms) + " ms");
    CutAndResume("kill" + std::to_string(i), ms, false);
  }
}

}  // namespace
