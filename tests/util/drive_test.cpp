#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "tests/fakes/temp_dir.h"
#include "util/mounts.h"
#include "util/utils.h"

namespace gleaner {
namespace {

using namespace std::chrono_literals;

const char kMountInfo[] =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 27 11:0 / /media/u/MY\\040DISC ro,relatime shared:5 master:1 - iso9660 /dev/sr0 ro\n"
    "41 27 0:50 / /mnt/share rw - cifs //host/share rw\n"
    "42 27 0:51 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
    "43 42 0:52 / /mnt/usb rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "44 27 0:53 / relative rw - tmpfs tmpfs rw\n"
    "45 27 xx / /mnt/bad rw - tmpfs tmpfs rw\n"
    "46 27 0:54 / /mnt/no-dash rw tmpfs tmpfs rw\n";

TEST(MountTable, ParsesMountInfoAndSkipsWhatItCannotRead) {
  const auto table = ParseMountInfo(kMountInfo);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[1].mountPoint, "/media/u/MY DISC");  // \040 is a blank
  EXPECT_EQ(table[1].fsType, "iso9660");
  EXPECT_EQ(table[1].source, "/dev/sr0");              // past the optional fields
  EXPECT_EQ(table[1].device, makedev(11, 0));
  EXPECT_EQ(table[2].source, "//host/share");
}

TEST(MountTable, FindsTheVolumeAtAndHoldingAPath) {
  const auto table = ParseMountInfo(kMountInfo);
  struct Case { const char* path; const char* holding; const char* fsHolding; bool isMountPoint; };
  const Case cases[] = {
      {"/", "/", "ext4", true},
      {"/home/u/x", "/", "ext4", false},
      {"/media/u/MY DISC", "/media/u/MY DISC", "iso9660", true},
      {"/media/u/MY DISC/a/b.txt", "/media/u/MY DISC", "iso9660", false},
      {"/media/u/MY DISC2/a", "/", "ext4", false},  // a name that merely starts alike
      {"/mnt/usb/photo.jpg", "/mnt/usb", "tmpfs", false},  // the topmost of stacked mounts
      {"/mnt/usb", "/mnt/usb", "tmpfs", true},
  };
  for (const auto& c : cases) {
    const MountEntry* holding = FindMountHolding(table, c.path);
    ASSERT_NE(holding, nullptr) << c.path;
    EXPECT_EQ(holding->mountPoint, c.holding) << c.path;
    EXPECT_EQ(holding->fsType, c.fsHolding) << c.path;
    EXPECT_EQ(FindMountAt(table, c.path) != nullptr, c.isMountPoint) << c.path;
  }
  EXPECT_EQ(FindMountHolding(table, "relative/path"), nullptr);
  EXPECT_EQ(FindMountHolding({}, "/x"), nullptr);
}

TEST(IsDriveReady, OnlyAMountedReadableVolumeIsReady) {
  testing::TempDir dir;
  dir.Write("file", "x");
  EXPECT_TRUE(IsDriveReady("/"));
  EXPECT_TRUE(IsDriveReady("/proc"));
  EXPECT_FALSE(IsDriveReady(dir.path())) << "a plain folder, like the empty mount point of a drive without a medium";
  EXPECT_FALSE(IsDriveReady(dir / "file"));
  EXPECT_FALSE(IsDriveReady(dir / "missing"));
  EXPECT_FALSE(IsDriveReady(""));
}

TEST(IsDriveReady, AMountedBlockDeviceIsReady) {
  const auto table = ReadMountTable();
  const MountEntry* root = FindMountAt(table, "/");
  ASSERT_NE(root, nullptr);
  struct stat st {};
  if (::stat(root->source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != root->device)
    GTEST_SKIP() << "the root volume is not mounted from a block device here";
  EXPECT_TRUE(IsDriveReady(root->source));
}

TEST(IsDriveReady, AHangingProbeNeverBlocksTheCaller) {
  // The probe blocks until the test releases it, like a drive that hangs.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto hanging = [released, calls](const std::string&) {
    ++*calls;
    released.wait();
    return true;
  };
  EXPECT_FALSE(IsDriveReady("/hung", 20ms, hanging));
  // While that probe still hangs, asking again answers at once without a new probe.
  EXPECT_FALSE(IsDriveReady("/hung", 10s, hanging));
  // The probe runs on a thread of its own, which a busy machine may start
  // late: wait for the first call, then give a second one the time to show.
  for (int i = 0; i < 1000 && calls->load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls->load(), 1);
  // Another drive is probed independently.
  EXPECT_TRUE(IsDriveReady("/other", 10s, [](const std::string&) { return true; }));
  release->set_value();
}

TEST(IsDriveReady, AProbeThatThrowsMeansNotReady) {
  EXPECT_FALSE(IsDriveReady("/throws", 10s, [](const std::string&) -> bool { throw std::runtime_error("x"); }));
  EXPECT_TRUE(IsDriveReady("/throws", 10s, [](const std::string&) { return true; }));
}

}  // namespace
}  // namespace gleaner
