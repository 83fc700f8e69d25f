// gleaner-cli cd on a disc image mounted through a loop device: the copy runs
// with the disc's 2048-byte sectors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "e2e_harness.h"
#include "engine/file_layer.h"

namespace e2e {
namespace {

bool KernelHas(const std::string& fs) {
  std::ifstream in("/proc/filesystems");
  std::string line;
  while (std::getline(in, line))
    if (line.size() >= fs.size() && line.compare(line.size() - fs.size(), fs.size(), fs) == 0) return true;
  return false;
}

bool Sh(const std::string& cmd) { return system(cmd.c_str()) == 0; }

// A read-only volume on a loop device: an ISO 9660 image when the kernel and
// genisoimage allow it, otherwise an ext2 volume on a loop device with
// 2048-byte logical sectors (what a disc drive reports).
class DiscVolume {
 public:
  DiscVolume(const TempDir& dir, const std::string& content) : mount_(dir / "disc") {
    mkdir(mount_.c_str(), 0755);
    const std::string img = dir / "disc.img";
    if (KernelHas("iso9660") && Sh("command -v genisoimage >/dev/null 2>&1")) {
      kind_ = "iso9660";
      ok_ = Sh("genisoimage -quiet -R -J -o '" + img + "' '" + content + "'") && Attach(img, "-r") &&
            Sh("mount -t iso9660 -o ro " + loop_ + " '" + mount_ + "'");
    } else {
      kind_ = "ext2 on 2048-byte sectors";
      ok_ = Sh("dd if=/dev/zero of='" + img + "' bs=1M count=16 status=none") &&
            Attach(img, "--sector-size 2048") && Sh("mkfs.ext2 -q -b 4096 " + loop_) &&
            Sh("mount " + loop_ + " '" + mount_ + "'") && Sh("cp -a '" + content + "/.' '" + mount_ + "/'") &&
            Sh("mount -o remount,ro '" + mount_ + "'");
    }
    mounted_ = IsMounted(mount_);
  }
  ~DiscVolume() {
    if (mounted_) Sh("umount '" + mount_ + "'");
    if (!loop_.empty()) Sh("losetup -d " + loop_);
  }
  bool Ok() const { return ok_ && mounted_; }
  bool Attached() const { return !loop_.empty(); }
  const std::string& Path() const { return mount_; }
  const std::string& Kind() const { return kind_; }

 private:
  bool Attach(const std::string& img, const std::string& opts) {
    char buf[64] = {};
    FILE* p = popen(("losetup -f --show " + opts + " '" + img + "'").c_str(), "r");
    if (!p) return false;
    if (fgets(buf, sizeof buf, p)) loop_ = buf;
    pclose(p);
    while (!loop_.empty() && (loop_.back() == '\n' || loop_.back() == ' ')) loop_.pop_back();
    return !loop_.empty();
  }
  std::string mount_, loop_, kind_;
  bool ok_ = false, mounted_ = false;
};

TEST(DiscE2E, DiscImageIsCopiedWithItsSectorSize) {
  if (geteuid() != 0) GTEST_SKIP() << "the disc test needs root (loop devices and mount)";
  if (access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "the disc test needs /dev/loop-control";
  TempDir dir;
  mkdir((dir / "content").c_str(), 0755);
  mkdir((dir / "content/VIDEO").c_str(), 0755);
  const std::string movie = RandomBytes(3 * 2048 * 10 + 1234, 20);  // not a whole number of blocks
  const std::string notes = RandomBytes(2048, 21);
  WriteWholeFile(dir / "content/VIDEO/movie.vob", movie);
  WriteWholeFile(dir / "content/notes.txt", notes);
  // One layer asks before and after the disc is mounted where it asked: it
  // keeps the mount table between calls, and must notice the new volume.
  auto files = gleaner::MakePosixFileLayer();
  mkdir((dir / "disc").c_str(), 0755);
  const std::string before = files->MountPointOf(dir / "disc/VIDEO/movie.vob");
  EXPECT_NE(before, dir / "disc");
  DiscVolume disc(dir, dir / "content");
  if (!disc.Attached()) GTEST_SKIP() << "loop devices cannot be attached here";
  ASSERT_TRUE(disc.Ok()) << "could not make a " << disc.Kind() << " volume";
  SCOPED_TRACE(disc.Kind());

  EXPECT_EQ(files->MountPointOf(disc.Path() + "/VIDEO/movie.vob"), disc.Path());
  EXPECT_EQ(files->SectorSize(disc.Path() + "/VIDEO/movie.vob"), 2048);

  RunResult r = RunCmd({GLEANER_CLI_PATH, "cd", "--no-fast", disc.Path(), "--to", dir / "out", "--log",
                     dir / "log.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir / "out/VIDEO/movie.vob"), movie));
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir / "out/notes.txt"), notes));
  EXPECT_NE(ReadWholeFile(dir / "log.txt").find("Copy files from a scratched CD/DVD disk:"), std::string::npos);
}

}  // namespace
}  // namespace e2e
