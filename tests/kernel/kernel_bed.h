#pragma once
// The real kernel path for the end-to-end tests: a file system image (ext4,
// xfs, btrfs, NTFS) made and filled in a scratch folder, then served by the
// fault file system and attached read-only to a loop device, mounted
// read-only. Faults are placed in the image from where the files lie (their
// extents) or from the file system's own structures (an inode, a folder's
// blocks). Everything is undone at destruction, also when a test fails.
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_harness.h"

namespace kernel {

struct Extent {
  int64_t logical = 0;   // offset in the file
  int64_t physical = 0;  // offset in the image
  int64_t length = 0;
};

struct ImageSpec {
  std::string fs;      // "ext4", "xfs", "btrfs", "ntfs"
  int blockSize = 0;   // the file system's block (0: its default)
  int sectorSize = 512;  // the loop device's logical sector
  int64_t sizeMiB = 0;   // 0: the smallest the file system takes comfortably
  std::string Name() const;
};
inline void PrintTo(const ImageSpec& s, std::ostream* os) { *os << s.Name(); }

struct ImageFile {
  std::string path;  // below the root, folders made as needed ("d/a.bin")
  std::string data;
  // Written in pieces of 8 KiB, one every 16 KiB (the rest of data must be
  // zero and stays a hole): a piece per extent, so ext4 keeps the file's
  // extents in a tree of blocks of their own.
  bool fragmented = false;
};

// A block of a file's extent tree (ext4) and the stretch of the file that
// its entries map (which no read reaches without it).
struct TreeBlock {
  int64_t physical = 0;  // in the image
  int64_t length = 0;
  int64_t from = 0, to = 0;  // offsets in the file
};

// Why images cannot be made and mounted here (no root, no loop devices, no
// FUSE, no mkfs for this file system), or empty.
std::string MissingFor(const ImageSpec& image);

class KernelBed {
 public:
  // Makes the image with the files; Error() says what went wrong.
  KernelBed(const ImageSpec& image, const std::vector<ImageFile>& files);
  ~KernelBed();
  KernelBed(const KernelBed&) = delete;
  KernelBed& operator=(const KernelBed&) = delete;

  const std::string& Error() const { return error_; }
  // Where a file's bytes lie in the image (found while the image was filled).
  const std::vector<Extent>& ExtentsOf(const std::string& path) const;
  // The image range of a file's inode (ext4 only; empty elsewhere) and of a
  // folder's listing blocks.
  Extent InodeOf(const std::string& path) const;
  std::vector<Extent> FolderBlocksOf(const std::string& path) const;
  // The blocks of a file's extent tree below its inode, the top first
  // (ext4 only; empty where its extents all fit into the inode).
  std::vector<TreeBlock> ExtentTreeOf(const std::string& path) const;
  // The image bytes [physical, physical + n) of the file at `offset`.
  int64_t PhysicalAt(const std::string& path, int64_t offset) const;

  // Serves the image through the fault file system with `faults` (lines of
  // its configuration; "IMG" stands for the image's name), attaches it to a
  // loop device and mounts that read-only at Root(). False with Error() set.
  // mountPoint: where to mount it (default: a new folder of the scratch).
  bool Attach(const std::string& faults, const std::string& mountPoint = {});
  // Unmounts, detaches the loop devices and the fault file systems (every
  // attachment, the latest first).
  void Detach();
  std::string Root() const { return root_; }
  std::string Device() const { return device_; }
  std::string ImagePath() const;  // the plain image (not through the faults)
  // The medium of the latest attachment goes away (every read fails at
  // once) or comes back. Attaching again keeps the earlier attachments in.
  void Offline(bool off);
  // Makes the latest loop device read its image's size again (losetup -c):
  // with offline=empty and the medium away, it has no capacity left.
  bool RefreshDeviceSize();
  // The size sysfs gives the latest loop device, in 512-byte sectors (-1: none).
  int64_t DeviceSectors() const;
  // Reads the fault file system counted for the image.
  e2e::FaultMount::FileStats Stats() const;
  const std::string& Scratch() const { return dir_.path(); }
  // Forgets what the kernel cached of the file system (inodes, folders,
  // blocks), so the next access reads the medium again.
  static void DropCaches();

 private:
  bool Make(const std::vector<ImageFile>& files);
  int64_t Ext4BlockSize() const;
  bool Fill(const std::vector<ImageFile>& files, const std::string& mnt);
  void FindExtents(const std::vector<ImageFile>& files, const std::string& mnt);

  e2e::TempDir dir_;
  ImageSpec spec_;
  std::string error_;
  std::string root_, device_;  // of the latest attachment
  std::unique_ptr<e2e::FaultMount> faults_;
  struct Attachment {
    std::unique_ptr<e2e::FaultMount> faults;
    std::string device, root;
  };
  std::vector<Attachment> earlier_;  // attached before the latest, still in
  struct Located {
    std::string path;
    std::vector<Extent> extents;
  };
  std::vector<Located> located_;
  std::vector<std::pair<std::string, std::vector<Extent>>> folders_;
  int attachCount_ = 0;
};

// "file=IMG eio=OFFSET+LEN" for each range.
std::string EioLines(const std::vector<Extent>& ranges, const std::string& extra = {});

// The file systems the bed makes, each with a readable name.
std::vector<ImageSpec> AllImages();

// A test over one kind of image: skipped where this machine cannot make it;
// the copy's log and the journals in a scratch folder of its own.
class ImageTest : public ::testing::TestWithParam<ImageSpec> {
 protected:
  void SetUp() override {
    if (auto why = MissingFor(GetParam()); !why.empty()) GTEST_SKIP() << why;
    setenv("XDG_STATE_HOME", (out_ / "state").c_str(), 1);
  }
  std::string Log() { return e2e::ReadWholeFile(out_ / "log.txt"); }
  e2e::TempDir out_;
};

}  // namespace kernel
