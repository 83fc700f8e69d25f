#include "engine/drive_hold.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "engine/aligned_buffer.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/mounts.h"

namespace gleaner {

struct DriveHoldLayer::Volume {
  std::string mountPoint;  // as the run began
  std::string now;         // where it is mounted now
  VolumeIdentity id;
  dev_t block = 0;         // its block device, when it has one
  // A spot that answered: the last read that delivered data (below mountPoint).
  std::string spot;
  int64_t spotOffset = -1;
  int64_t spotLength = 0;
  std::unique_ptr<SourceFile> probe;  // open on the spot, under probeAt
  std::string probeAt;
  int generation = 0;  // counts the holds that ended: sources opened before reopen
};

namespace {

constexpr int64_t kSpot = 4096;

bool Below(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string Rebase(const std::string& path, const std::string& from, const std::string& to) {
  if (from == to || !Below(path, from)) return path;
  const std::string rest = from == "/" ? path.substr(1) : path.substr(from.size());
  if (to == "/") return rest.empty() ? "/" : (rest[0] == '/' ? rest : "/" + rest);
  return to + rest;
}

// A source whose failures are held while the drive is away.
class HeldSource final : public SourceFile {
 public:
  HeldSource(DriveHoldLayer& layer, FileLayer& inner, DriveHoldLayer::Volume* v, std::string path, bool bypass,
             std::unique_ptr<SourceFile> file, int generation)
      : layer_(layer), inner_(inner), v_(v), path_(std::move(path)), bypass_(bypass), file_(std::move(file)),
        generation_(generation) {}

  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    return Read(offset, buf, len, err, false);
  }
  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    return Read(offset, buf, len, err, true);
  }
  // A large read that failed is not lent: the caller's own read of the
  // range is the one the hold looks at.
  bool Lend(int64_t offset, int64_t maxLen, LentBytes* out) override {
    int err = 0;
    if (!Current(&err) || !file_->Lend(offset, maxLen, out)) return false;
    layer_.Answered(v_, path_, offset, out->len);
    return true;
  }
  int64_t Size(int* err) override { return file_->Size(err); }
  std::size_t ReadAlignment() const override { return file_->ReadAlignment(); }
  bool Attributes(uint32_t* mode, std::time_t* mtime) override { return file_->Attributes(mode, mtime); }
  // Only while the drive is where the job list found it: mounted again
  // elsewhere, its device number says nothing about the listed one.
  bool Identity(uint64_t* device, uint64_t* inode) override {
    return layer_.Now(path_) == path_ && file_->Identity(device, inode);
  }
  // Only after a read through the file system failed, and not held: that read was.
  int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) override {
    int e = 0;
    return Current(&e) ? file_->ReadFromDevice(offset, buf, len, err) : -1;
  }
  // A map that does not read while the drive is away is the drive's too: held.
  int BlockMapError(int64_t offset) override {
    for (;;) {
      int err = 0;
      if (!Current(&err)) return 0;
      const int e = file_->BlockMapError(offset);
      if (e == 0 || !layer_.DriveGone(v_)) return e;
      if (!layer_.Hold(v_)) return e;
    }
  }

 private:
  int64_t Read(int64_t offset, void* buf, int64_t len, int* err, bool uncached) {
    for (;;) {
      if (!Current(err)) return 0;
      const int64_t n = uncached ? file_->ReadUncached(offset, buf, len, err) : file_->ReadAt(offset, buf, len, err);
      if (n > 0 || *err == 0) {
        layer_.Answered(v_, path_, offset, n);
        return n;
      }
      if (!layer_.DriveGone(v_)) return n;  // a bad spot: the copy's to handle
      const int failed = *err;
      if (!layer_.Hold(v_)) {
        *err = failed;
        return 0;
      }
    }
  }

  // After a hold the file is opened again where its drive is now.
  bool Current(int* err) {
    const int generation = GenerationOf();
    if (generation == generation_) return true;
    std::unique_ptr<SourceFile> again = inner_.OpenSource(layer_.Now(path_), bypass_, err);
    if (!again) return false;
    file_ = std::move(again);
    generation_ = generation;
    return true;
  }
  int GenerationOf() const { return v_->generation; }

  DriveHoldLayer& layer_;
  FileLayer& inner_;
  DriveHoldLayer::Volume* v_;
  std::string path_;
  bool bypass_;
  std::unique_ptr<SourceFile> file_;
  int generation_;
};

}  // namespace

DriveHoldLayer::DriveHoldLayer(FileLayer& inner, Hooks hooks) : inner_(inner), hooks_(std::move(hooks)) {}
DriveHoldLayer::~DriveHoldLayer() = default;

std::string DriveHoldLayer::Now(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const auto& v : volumes_)
    if (v->now != v->mountPoint && Below(path, v->mountPoint)) return Rebase(path, v->mountPoint, v->now);
  return path;
}

std::string DriveHoldLayer::MountPointOf(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& v : volumes_)
      if (v->now != v->mountPoint && Below(path, v->mountPoint)) return v->mountPoint;
  }
  return inner_.MountPointOf(path);
}

DriveHoldLayer::Volume* DriveHoldLayer::VolumeOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The mount table as the run found it, read once: the sources are mounted
  // when the task begins (a hold reads it again itself), and the run's own
  // names of its sources stay those of then.
  if (!tableRead_) {
    table_ = ReadMountTable();
    tableRead_ = true;
  }
  const MountEntry* m = FindMountHolding(table_, path);
  if (!m) return nullptr;
  for (const auto& known : volumes_)
    if (known->mountPoint == m->mountPoint) return known.get();
  auto v = std::make_unique<Volume>();
  v->mountPoint = v->now = m->mountPoint;
  v->id = IdentifyMount(*m);
  struct stat st {};
  if (m->source.rfind("/dev/", 0) == 0 && ::stat(m->source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
    v->block = st.st_rdev;
  else if (major(m->device) != 0)
    v->block = m->device;
  volumes_.push_back(std::move(v));
  return volumes_.back().get();
}

void DriveHoldLayer::Answered(Volume* v, const std::string& path, int64_t offset, int64_t n) {
  // Only a whole aligned page makes a spot: a file system that reads in
  // pages (btrfs checksums 4 KiB, a FUSE file system goes through the
  // cache) would read a smaller spot's whole page again, and a bad sector
  // beside it would pass for the drive gone.
  if (!v || offset % kSpot != 0 || n < kSpot) return;
  std::lock_guard lock(mutex_);
  if (v->spot != path) v->probe.reset();
  v->spot = path;  // the run's own name (below mountPoint)
  v->spotOffset = offset;
  v->spotLength = kSpot;
}

bool DriveHoldLayer::DeviceGone(const Volume& v) const {
  if (v.block == 0) return false;
  // A disk that left the bus leaves sysfs; a detached loop device stays with no size.
  const std::string sys = "/sys/dev/block/" + std::to_string(major(v.block)) + ":" + std::to_string(minor(v.block));
  std::ifstream size(sys + "/size");
  if (!size) return true;
  long long sectors = -1;
  size >> sectors;
  return sectors == 0;
}

bool DriveHoldLayer::SpotAnswers(Volume& v, const std::string& mountPoint) {
  if (v.spotOffset < 0) return false;
  int err = 0;
  if (!v.probe || v.probeAt != mountPoint) {
    v.probe = inner_.OpenSource(Rebase(v.spot, v.mountPoint, mountPoint), true, &err);
    v.probeAt = mountPoint;
    if (!v.probe) return false;
  }
  // Exactly what read before: a spot beside a bad sector must not take it in.
  const std::size_t align = std::max<std::size_t>(v.probe->ReadAlignment(), 512);
  AlignedBuffer buf(static_cast<std::size_t>(v.spotLength), align);
  const int64_t n = v.probe->ReadUncached(v.spotOffset, buf.data(), v.spotLength, &err);
  if (n > 0) return true;
  v.probe.reset();  // opened again next time (the drive may come back as another device)
  return false;
}

bool DriveHoldLayer::DriveGone(Volume* v) {
  if (!v) return false;
  std::lock_guard lock(mutex_);
  if (DeviceGone(*v)) return true;
  const std::vector<MountEntry> table = ReadMountTable();
  if (!FindMountAt(table, v->now)) return true;  // unmounted under the run
  // A spot that read before fails now too: the drive, not this spot.
  return v->spotOffset >= 0 && !SpotAnswers(*v, v->now);
}

bool DriveHoldLayer::Hold(Volume* v) {
  if (!v) return false;
  std::string at;
  {
    std::lock_guard lock(mutex_);
    at = v->now;
  }
  if (hooks_.say) hooks_.say(FormatText(msg::DriveGone, at, DescribeVolume(v->id)));
  for (;;) {
    if (hooks_.stopping && hooks_.stopping()) return false;
    std::this_thread::sleep_for(hooks_.poll);
    std::lock_guard lock(mutex_);
    std::string found;
    const std::vector<MountEntry> table = ReadMountTable();
    if (!DeviceGone(*v) && FindMountAt(table, v->now) && (v->spotOffset < 0 || SpotAnswers(*v, v->now))) {
      found = v->now;
    } else if (!v->id.uuid.empty()) {
      for (const std::string& m : FindVolume(v->id, v->now)) {
        if (v->spotOffset >= 0 && !SpotAnswers(*v, m)) continue;
        found = m;
        break;
      }
    }
    if (found.empty()) continue;
    if (found != v->now) {
      // Its block device now (a drive back as another device).
      v->block = 0;
      if (const MountEntry* e = FindMountAt(table, found)) {
        struct stat st {};
        if (e->source.rfind("/dev/", 0) == 0 && ::stat(e->source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
          v->block = st.st_rdev;
      }
    }
    v->now = found;
    v->probe.reset();
    ++v->generation;
    if (hooks_.say) hooks_.say(FormatText(msg::DriveBack, found));
    return true;
  }
}

int DriveHoldLayer::Examine(const std::string& path) {
  for (;;) {
    const int err = inner_.Examine(Now(path));
    if (err == 0) return 0;
    Volume* v = VolumeOf(path);
    if (!DriveGone(v)) return err;
    if (!Hold(v)) return err;
  }
}

std::unique_ptr<SourceFile> DriveHoldLayer::OpenSource(const std::string& path, bool bypassCache, int* err) {
  for (;;) {
    Volume* v = VolumeOf(path);
    int generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (v) generation = v->generation;
    }
    std::unique_ptr<SourceFile> file = inner_.OpenSource(Now(path), bypassCache, err);
    if (file) return std::make_unique<HeldSource>(*this, inner_, v, path, bypassCache, std::move(file), generation);
    if (*err == kErrNotRegularFile || !DriveGone(v) || !Hold(v)) return nullptr;
  }
}

}  // namespace gleaner
