/*
 * Builds a disk image with a real file system, fills it with given files and notes at which image
 * offsets their bytes lie. The image is then served through a fault file system, a read-only loop
 * device on top of that and a read-only mount, so reads of the mounted files pass through the
 * faults. The constructor builds; the extent queries and EioLines turn places into fault lines,
 * Attach mounts with them, and Detach takes the layers down. A failed step leaves its reason in
 * error_, and Attach refuses to start once that is set.
 */
#include "kernel_bed.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace kernel {

namespace {

// Single quotes keep the shell from reading anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell line; its output and status.
e2e::RunResult Sh(const std::string& line) { return e2e::RunCmd({"/bin/sh", "-c", line}); }

bool Have(const std::string& command) { return Sh("command -v " + command + " >/dev/null 2>&1").status == 0; }

const char* MkfsOf(const std::string& fs) {
  if (fs == "ext4") return "mkfs.ext4";
  if (fs == "xfs") return "mkfs.xfs";
  if (fs == "btrfs") return "mkfs.btrfs";
  if (fs == "ntfs") return "mkntfs";
  return "";
}

// Waits for a mount point to come or go (FUSE mounts appear asynchronously).
bool WaitMounted(const std::string& mnt, bool mounted) {
  // Polls 500 times at 10 ms, so it gives up after about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (e2e::IsMounted(mnt) == mounted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Unmounts, lazily when something still holds the mount.
void Unmount(const std::string& mnt) {
  // A path that is not mounted is left alone, so callers may repeat the call.
  if (!e2e::IsMounted(mnt)) return;
  if (Sh("umount " + Quote(mnt) + " 2>/dev/null").status != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (Sh("umount " + Quote(mnt) + " 2>/dev/null").status != 0) Sh("umount -l " + Quote(mnt));
  }
}

void DetachLoop(const std::string& device) {
  if (device.empty()) return;
  // A loop device can stay busy for a moment after its unmount, so this retries for about two
  // seconds and then gives up without an error.
  for (int i = 0; i < 20; ++i) {
    if (Sh("losetup -d " + device + " 2>/dev/null").status == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The file's extents from the kernel (FIEMAP); empty where the file system
// has none to give.
std::vector<Extent> Fiemap(const std::string& path) {
  std::vector<Extent> out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  constexpr unsigned kMax = 512;
  // The kernel writes the extent records right behind the header, so the buffer needs room for
  // both.
  std::vector<char> buf(sizeof(fiemap) + kMax * sizeof(fiemap_extent));
  auto* fm = reinterpret_cast<fiemap*>(buf.data());
  fm->fm_start = 0;
  fm->fm_length = FIEMAP_MAX_OFFSET;
  fm->fm_flags = 0;  // written back by the sync before
  fm->fm_extent_count = kMax;
  if (::ioctl(fd, FS_IOC_FIEMAP, fm) == 0) {
    for (unsigned i = 0; i < fm->fm_mapped_extents; ++i) {
      const fiemap_extent& e = fm->fm_extents[i];
      // Such extents have no known address, or hold encoded or inline data, so the file's plain
      // bytes cannot be expected at the physical offset.
      if (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_ENCODED | FIEMAP_EXTENT_DATA_INLINE)) continue;
      out.push_back({static_cast<int64_t>(e.fe_logical), static_cast<int64_t>(e.fe_physical),
                     static_cast<int64_t>(e.fe_length)});
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

// Builds a short label from what differs from the plain case: ext4 with 4096-byte blocks and
// 2048-byte sectors gives ext4_4k_sector2048.
std::string ImageSpec::Name() const {
  std::string n = fs;
  if (blockSize) n += "_" + std::to_string(blockSize / 1024) + "k";
  if (sectorSize != 512) n += "_sector" + std::to_string(sectorSize);
  return n;
}

// The image with 2048-byte sectors uses 4096-byte blocks, because the kernel cannot mount a file
// system whose blocks are smaller than the device's sectors.
std::vector<ImageSpec> AllImages() {
  return {{"ext4", 1024}, {"ext4", 4096}, {"xfs"}, {"btrfs"}, {"ntfs"}, {"ext4", 4096, 2048}};
}

// Gives the first reason why this image cannot be used here, or an empty string when nothing is
// missing. ntfs skips the kernel check because it is mounted by ntfs-3g.
std::string MissingFor(const ImageSpec& image) {
  if (auto why = e2e::MissingPrerequisite(); !why.empty()) return why;
  if (access("/dev/loop-control", R_OK | W_OK) != 0) return "loop devices are not available (/dev/loop-control)";
  if (!Have("losetup")) return "losetup is missing (package util-linux)";
  if (!Have(MkfsOf(image.fs))) return std::string(MkfsOf(image.fs)) + " is missing";
  if (image.fs == "ntfs" && !Have("ntfs-3g")) return "ntfs-3g is missing";
  if (image.fs != "ntfs") {
    std::ifstream in("/proc/filesystems");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The tab and the newline make the whole name match, not a part of a longer one. A file system
    // that is not listed may still be a module, so modprobe gets a try before giving up.
    if (all.find("\t" + image.fs + "\n") == std::string::npos &&
        Sh("modprobe " + image.fs + " 2>/dev/null").status != 0)
      return "the kernel has no " + image.fs;
  }
  return {};
}

// An extent at 8192 of 4096 bytes becomes file=IMG eio=8192+4096. The extra text is appended as it
// stands, so it must bring its own leading space. Attach later replaces IMG with the real file
// name.
std::string EioLines(const std::vector<Extent>& ranges, const std::string& extra) {
  std::string out;
  for (const Extent& r : ranges)
    out += "file=IMG eio=" + std::to_string(r.physical) + "+" + std::to_string(r.length) + extra + "\n";
  return out;
}

KernelBed::KernelBed(const ImageSpec& image, const std::vector<ImageFile>& files) : spec_(image) {
  mkdir((dir_ / "img").c_str(), 0755);
  Make(files);
}

KernelBed::~KernelBed() { Detach(); }

std::string KernelBed::ImagePath() const { return dir_ / "img/disk.img"; }

bool KernelBed::Make(const std::vector<ImageFile>& files) {
  const std::string& fs = spec_.fs;
  int64_t mib = spec_.sizeMiB;
  // xfs and btrfs get larger images because their mkfs tools refuse small ones.
  if (mib == 0) mib = fs == "xfs" ? 300 : fs == "btrfs" ? 128 : 24;
  const std::string img = ImagePath();
  // The comma form, used throughout, stores the reason in error_ and returns false.
  if (Sh("truncate -s " + std::to_string(mib) + "M " + Quote(img)).status != 0) return error_ = "truncate", false;
  std::string mkfs;
  // Lazy initialisation is turned off so that inode tables and journal are written now, not in the
  // background once the image is mounted.
  if (fs == "ext4")
    mkfs = "mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0" +
           (spec_.blockSize ? " -b " + std::to_string(spec_.blockSize) : std::string());
  else if (fs == "xfs")
    mkfs = "mkfs.xfs -q -f" + (spec_.blockSize ? " -b size=" + std::to_string(spec_.blockSize) : std::string());
  else if (fs == "btrfs")
    mkfs = "mkfs.btrfs -q -f";
  else if (fs == "ntfs")
    mkfs = "mkntfs -q -F -f";
  e2e::RunResult r = Sh(mkfs + " " + Quote(img));
  if (r.status != 0) return error_ = mkfs + ": " + r.err, false;
  // Filled through a loop device of the plain image (its sector size does not
  // matter for the file system's layout).
  const std::string mnt = dir_ / "fill";
  mkdir(mnt.c_str(), 0755);
  std::string dev;
  // ntfs-3g mounts the image file itself, so dev stays empty and DetachLoop has nothing to do.
  if (fs == "ntfs") {
    r = Sh("ntfs-3g " + Quote(img) + " " + Quote(mnt));
  } else {
    r = Sh("losetup -f --show " + Quote(img));
    dev = r.out.substr(0, r.out.find('\n'));
    if (r.status == 0) r = Sh("mount " + dev + " " + Quote(mnt));
  }
  if (r.status != 0) {
    DetachLoop(dev);
    return error_ = "cannot mount the new image: " + r.err, false;
  }
  const bool filled = Fill(files, mnt);
  // The extents can only be asked for while the files are mounted. The image is read back after
  // the unmount and the loop detach, when the written data has reached it.
  if (filled) FindExtents(files, mnt);
  Sh("sync");
  Unmount(mnt);
  WaitMounted(mnt, false);
  DetachLoop(dev);
  if (!filled) return false;
  // Where the kernel's answer does not lie in the image as said (btrfs gives
  // its own logical addresses), the file's bytes are looked for instead.
  const std::string image = e2e::ReadWholeFile(img);
  for (Located& l : located_) {
    const auto& f = *std::find_if(files.begin(), files.end(), [&](const ImageFile& x) { return x.path == l.path; });
    bool ok = !l.extents.empty() || f.data.empty();
    for (const Extent& e : l.extents) {
      // An extent covers whole blocks, so its length is cut at the end of the file: for 5000 bytes
      // in an extent of 8192, only 5000 are compared. An extent wholly past the end gives n <= 0
      // and sends the file to the search.
      const int64_t n = std::min<int64_t>(e.length, static_cast<int64_t>(f.data.size()) - e.logical);
      if (n <= 0 || e.physical + n > static_cast<int64_t>(image.size()) ||
          image.compare(static_cast<size_t>(e.physical), static_cast<size_t>(n), f.data, static_cast<size_t>(e.logical),
                        static_cast<size_t>(n)) != 0)
        ok = false;
    }
    if (ok) continue;
    l.extents.clear();
    constexpr int64_t kChunk = 4096;  // every file system here keeps 4 KiB pieces of a file together
    for (int64_t off = 0; off < static_cast<int64_t>(f.data.size()); off += kChunk) {
      const int64_t n = std::min<int64_t>(kChunk, static_cast<int64_t>(f.data.size()) - off);
      // The first match in the image is taken, so test data should not repeat a 4 KiB piece,
      // within a file or between files, or the place found may be the wrong one.
      const size_t at = image.find(f.data.substr(static_cast<size_t>(off), static_cast<size_t>(n)));
      if (at == std::string::npos) return error_ = "cannot find the bytes of " + l.path + " in the image", false;
      // A piece extends the last extent only if it follows in the image and in the file: offset 0
      // at 1048576 and offset 4096 at 1052672 become one extent of 8192 bytes.
      if (!l.extents.empty() && l.extents.back().physical + l.extents.back().length == static_cast<int64_t>(at) &&
          l.extents.back().logical + l.extents.back().length == off)
        l.extents.back().length += n;
      else
        l.extents.push_back({off, static_cast<int64_t>(at), n});
    }
  }
  return true;
}

bool KernelBed::Fill(const std::vector<ImageFile>& files, const std::string& mnt) {
  for (const ImageFile& f : files) {
    const std::string path = mnt + "/" + f.path;
    Sh("mkdir -p " + Quote(path.substr(0, path.rfind('/'))));
    if (f.fragmented) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return error_ = "cannot make " + f.path, false;
      const int64_t size = static_cast<int64_t>(f.data.size());
      bool ok = ::ftruncate(fd, size) == 0;
      // Writes 8 KiB of every 16 KiB and leaves holes between; 40000 bytes get pieces at 0, 16384
      // and 32768, the last of 7232 bytes. Syncing each piece makes the file system place it
      // before the next one comes.
      for (int64_t at = 0; ok && at < size; at += 16384) {
        const int64_t n = std::min<int64_t>(8192, size - at);
        ok = ::pwrite(fd, f.data.data() + at, static_cast<size_t>(n), at) == n && ::fsync(fd) == 0;
      }
      ::close(fd);
      if (!ok) return error_ = "cannot write " + f.path + " into the image", false;
    } else {
      e2e::WriteWholeFile(path, f.data);
    }
    // Catches failed plain writes as well. Holes read as zeros, so the data of a fragmented file
    // must be zero in the skipped halves or this comparison fails.
    if (e2e::ReadWholeFile(path) != f.data) return error_ = "cannot write " + f.path + " into the image", false;
  }
  return true;
}

void KernelBed::FindExtents(const std::vector<ImageFile>& files, const std::string& mnt) {
  // Blocks may get their place only at write-back, so without this sync the kernel could report
  // extents with no address yet.
  Sh("sync");
  for (const ImageFile& f : files) {
    Located l;
    l.path = f.path;
    l.extents = Fiemap(mnt + "/" + f.path);
    located_.push_back(std::move(l));
    // Visits each parent folder once: a/b/c.bin adds a and then a/b. The top folder of the file
    // system is not recorded.
    for (size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
      const std::string folder = f.path.substr(0, slash);
      if (std::none_of(folders_.begin(), folders_.end(), [&](const auto& x) { return x.first == folder; }))
        folders_.emplace_back(folder, Fiemap(mnt + "/" + folder));
    }
  }
}

const std::vector<Extent>& KernelBed::ExtentsOf(const std::string& path) const {
  // Static, so that the reference returned for an unknown path stays valid.
  static const std::vector<Extent> none;
  for (const Located& l : located_)
    if (l.path == path) return l.extents;
  return none;
}

int64_t KernelBed::Ext4BlockSize() const {
  e2e::RunResult sz = Sh("dumpe2fs -h " + Quote(ImagePath()) + " 2>/dev/null | sed -n 's/^Block size: *//p'");
  return sz.out.empty() ? 1024 : std::stoll(sz.out);
}

std::vector<TreeBlock> KernelBed::ExtentTreeOf(const std::string& path) const {
  std::vector<TreeBlock> out;
  if (spec_.fs != "ext4") return out;
  const int64_t bs = Ext4BlockSize();
  // A line of an inner level names the node below it and what it maps:
  // " 0/ 2   1/  1     0 -  8191  8390    8192" (level/depth, entry,
  // logical blocks first - last, the node's block, their count).
  e2e::RunResult r = Sh("debugfs -R " + Quote("ex /" + path) + " " + Quote(ImagePath()) + " 2>/dev/null");
  const std::regex line(R"(^\s*(\d+)/\s*(\d+)\s+\d+/\s*\d+\s+(\d+)\s*-\s*(\d+)\s+(\d+)\s+\d+\s*$)");
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    // Lines whose level equals the depth are leaves and are skipped. With 1024-byte blocks the
    // sample line above gives a node at 8390 * 1024 = 8591360 that maps file bytes 0 up to
    // 8388608, the end not included.
    if (!std::regex_match(l, m, line) || std::stoll(m[1]) >= std::stoll(m[2])) continue;
    out.push_back({std::stoll(m[5]) * bs, bs, std::stoll(m[3]) * bs, (std::stoll(m[4]) + 1) * bs});
  }
  return out;
}

Extent KernelBed::InodeOf(const std::string& path) const {
  if (spec_.fs != "ext4") return {};
  // debugfs reads the plain image (names without spaces only).
  e2e::RunResult r = Sh("debugfs -R " + Quote("imap /" + path) + " " + Quote(ImagePath()) + " 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex(R"(located at block (\d+), offset (0x[0-9a-fA-F]+))"))) return {};
  const int64_t block = std::stoll(m[1]);
  const int64_t offset = std::stoll(m[2], nullptr, 16);
  // The offset within the block is printed in hex: block 37 and offset 0x0100 with 1024-byte
  // blocks give 37 * 1024 + 256 = 38144.
  return {0, block * Ext4BlockSize() + offset, 256};
}

// Knows only the parent folders of the files given to the constructor. These extents are the
// kernel's own answer, not compared with the image as file extents are.
std::vector<Extent> KernelBed::FolderBlocksOf(const std::string& path) const {
  for (const auto& [folder, extents] : folders_)
    if (folder == path) return extents;
  return {};
}

// Turns a file offset into an image offset: in an extent with logical 16384 and physical 1064960,
// offset 20000 lies at 1068576. Holes and unknown paths give -1.
int64_t KernelBed::PhysicalAt(const std::string& path, int64_t offset) const {
  for (const Extent& e : ExtentsOf(path))
    if (offset >= e.logical && offset < e.logical + e.length) return e.physical + (offset - e.logical);
  return -1;
}

bool KernelBed::Attach(const std::string& faults, const std::string& mountPoint) {
  if (!error_.empty()) return false;
  ++attachCount_;
  const std::string tag = std::to_string(attachCount_);
  // The previous attachment stays mounted until Detach. Its fault mount must be moved away before
  // faults_ is assigned, or it would be destroyed under a loop device still using it.
  if (faults_) earlier_.push_back({std::move(faults_), device_, root_});
  device_.clear();
  std::string config = faults;
  // The replacement does not contain the searched text, so the loop ends.
  for (size_t at; (at = config.find("file=IMG")) != std::string::npos;) config.replace(at, 8, "file=disk.img");
  faults_ = std::make_unique<e2e::FaultMount>(dir_ / "img", dir_ / ("ffs" + tag), config);
  if (!faults_->Ok()) return error_ = "the fault file system did not mount", false;
  std::string sector = spec_.sectorSize != 512 ? " -b " + std::to_string(spec_.sectorSize) : "";
  e2e::RunResult r = Sh("losetup -r -f --show" + sector + " " + Quote(dir_ / ("ffs" + tag + "/disk.img")));
  if (r.status != 0) return error_ = "losetup: " + r.err, false;
  device_ = r.out.substr(0, r.out.find('\n'));
  root_ = mountPoint.empty() ? dir_ / ("mnt" + tag) : mountPoint;
  mkdir(root_.c_str(), 0755);
  // Even a read-only mount may replay the journal, which needs writes the read-only loop device
  // refuses, so ext4 and xfs are told to skip it.
  std::string options = "ro";
  if (spec_.fs == "ext4") options += ",noload";
  if (spec_.fs == "xfs") options += ",norecovery";
  if (spec_.fs == "ntfs")
    r = Sh("ntfs-3g -o ro " + device_ + " " + Quote(root_));
  else
    r = Sh("mount -o " + options + " " + device_ + " " + Quote(root_));
  if (r.status != 0 || !WaitMounted(root_, true)) return error_ = "mount: " + r.err, false;
  return true;
}

// Goes from the top layer down, mount, loop device, fault file system, since each keeps the one
// below it busy. Earlier attachments follow, newest first. A second call, as from the destructor,
// finds nothing left to undo.
void KernelBed::Detach() {
  if (!root_.empty()) {
    Unmount(root_);
    WaitMounted(root_, false);
  }
  DetachLoop(device_);
  device_.clear();
  faults_.reset();
  while (!earlier_.empty()) {
    Attachment& a = earlier_.back();
    Unmount(a.root);
    WaitMounted(a.root, false);
    DetachLoop(a.device);
    a.faults.reset();
    earlier_.pop_back();
  }
}

void KernelBed::Offline(bool off) {
  if (faults_) faults_->Signal(off ? SIGUSR1 : SIGUSR2);
}

// Makes the loop driver read the size of its backing file again; false without a device.
bool KernelBed::RefreshDeviceSize() { return !device_.empty() && Sh("losetup -c " + device_).status == 0; }

int64_t KernelBed::DeviceSectors() const {
  if (device_.rfind("/dev/", 0) != 0) return -1;
  // The kernel counts this size in units of 512 bytes whatever the sector size, so a 24 MiB image
  // has 49152. The 5 skips /dev/.
  std::ifstream in("/sys/block/" + device_.substr(5) + "/size");
  int64_t sectors = -1;
  in >> sectors;
  return in ? sectors : -1;
}

// Covers the current attachment only, not the earlier ones.
e2e::FaultMount::FileStats KernelBed::Stats() const {
  if (!faults_) return {};
  return faults_->Stats()["disk.img"];
}

void KernelBed::DropCaches() {
  // Dropping frees only clean pages, hence the sync first. Afterwards reads must go to the device
  // again instead of being answered from memory; this affects the whole machine.
  Sh("sync; echo 3 > /proc/sys/vm/drop_caches");
}

}  // namespace kernel
