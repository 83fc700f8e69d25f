/*
 * Keeps a file system in memory whose files can be told to fail, run short, turn to zeros or lose
 * their link. Names map to shared nodes that hold the bytes and most of the planned faults.
 * Opening a path yields a handle on its node, and ordinary reads and writes go back through the
 * layer, which applies the faults under one mutex and logs the call. Hooks and read scripts run
 * with that mutex released, so they can call the layer themselves. With large reads on, a
 * read-ahead sits between two handles, and its reads are logged apart from the caller's.
 */
#include "fakes/fake_file_layer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace gleaner::fakes {

namespace {
// Unit in which file bytes are stored. A page takes up memory once something has been written into
// it; until then its bytes are computed.
constexpr int64_t kPage = 65536;

// True for paths strictly below the folder at any depth. The slash check keeps "/a/bc" from
// counting as under "/a/b". The folder must come without a trailing slash; root is handled first
// because it is itself a slash, so "/x" has no second one to find.
bool UnderFolder(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Gives map keys one spelling: "/a//" becomes "/a", while "/" stays as it is. Lookups in files_ by
// FindLocked do not trim, so a file path has to be spelled as it was stored.
std::string Trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
}  // namespace

// State of one file, shared by the names that lead to it and the handles open on it, so it
// outlives the removal of its name while a handle is open. Its methods take no lock; callers hold
// the layer's mutex_ once the node can be reached by others.
struct FakeFileLayer::Node {
  // Every file made gets a number of its own, as an inode: a file put in
  // place of another is told apart from it.
  static uint64_t NextInode() {
    // Numbering starts at 1, so 0 stays free for Identity to report when inode numbers are
    // switched off. The counter is shared by all layers in the process, hence atomic: the mutex of
    // one layer would not protect it from another.
    static std::atomic<uint64_t> next{1};
    return next++;
  }
  uint64_t inode = NextInode();
  int64_t size = 0;
  bool pattern = false;
  // It can shrink but does not grow back: Resize lowers it, so bytes cut off a pattern file do not
  // reappear.
  int64_t patternLimit = 0;  // pattern bytes exist only below this
  std::map<int64_t, std::vector<uint8_t>> pages;
  struct Range {
    int64_t offset, length;
    int err;
    int remaining;  // -1: fails for ever
    bool zeroes = false;  // delivered as zero bytes with a full count instead of failing
  };
  std::vector<Range> faults;
  std::vector<Range> unmapped;  // where the file system's map of the file does not read
  int mapAsks = 0;
  int deviceView = 0;  // ReadFromDevice: 0 not offered, 1 the file's bytes, 2 bytes of another place
  std::vector<Range> deviceFaults;
  int deviceReads = 0;
  int unopenableErr = 0;
  int failOpens = 0;
  int failOpensErr = EIO;
  // Highest offset at which the file may end; -1 means no limit. It bounds the end of a write and
  // not the sum of bytes written, so rewriting below it goes on working.
  int64_t writeLimit = -1;
  int writeLimitErr = ENOSPC;
  int destOpenErr = 0;
  bool hasDrop = false;
  LinkDrop drop;
  // Bytes delivered since the link last came up, compared with drop.afterBytes to find when it
  // goes down.
  int64_t served = 0;
  bool down = false;
  // Loaded from drop.reopens when the link goes down and counted down by OpenSource.
  int reopensLeft = 0;
  // Raised at each link drop. A source keeps the value it was opened with, and SourceRead refuses
  // it once the two differ, even after a later open has brought the link back.
  uint64_t generation = 0;
  std::time_t mtime = 0;
  std::time_t ctime = 0;  // 0: none kept (ChangeTime says false)
  std::time_t btime = 0;  // when it was made; 0: none kept

  // Copies page by page. With offset 65530 and len 10, the first round takes 6 bytes from page 0
  // and the second takes 4 from page 1. It does not stop at the file's size, so callers cut len
  // first.
  void Get(int64_t offset, char* out, int64_t len) const {
    for (int64_t i = 0; i < len;) {
      int64_t o = offset + i;
      auto it = pages.find(o / kPage);
      int64_t inPage = std::min(len - i, kPage - o % kPage);
      if (it != pages.end()) {
        std::memcpy(out + i, it->second.data() + o % kPage, static_cast<size_t>(inPage));
      } else {
        Unstored(o, out + i, inPage);
      }
      i += inPage;
    }
  }
  // Bytes of a page that is not stored: the pattern below its limit, zeros past it.
  void Unstored(int64_t offset, char* out, int64_t len) const {
    // The clamp gives how many of the bytes lie below the limit. With limit 100, offset 90 and len
    // 20, ten bytes are pattern and ten zero; at offset 200 the difference is negative and becomes
    // 0.
    const int64_t patterned = pattern ? std::clamp<int64_t>(patternLimit - offset, 0, len) : 0;
    for (int64_t k = 0; k < patterned; ++k) out[k] = static_cast<char>(Pattern(offset + k));
    std::memset(out + patterned, 0, static_cast<size_t>(len - patterned));
  }
  // Returns the stored page, making it at first use. A new page is filled with what it read as
  // until then, so a write to part of it leaves the bytes around the write unchanged.
  std::vector<uint8_t>& Page(int64_t index) {
    auto it = pages.find(index);
    if (it != pages.end()) return it->second;
    std::vector<uint8_t> page(static_cast<size_t>(kPage));
    Unstored(index * kPage, reinterpret_cast<char*>(page.data()), kPage);
    return pages.emplace(index, std::move(page)).first->second;
  }
  // Stores the bytes and grows the file if they end past its size. A gap left between the old end
  // and the offset reads as zeros, because no page or pattern covers it.
  void Put(int64_t offset, const char* in, int64_t len) {
    for (int64_t i = 0; i < len;) {
      int64_t o = offset + i;
      int64_t inPage = std::min(len - i, kPage - o % kPage);
      std::memcpy(Page(o / kPage).data() + o % kPage, in + i, static_cast<size_t>(inPage));
      i += inPage;
    }
    size = std::max(size, offset + len);
  }
  // Growing only moves the size, as bytes without a page or pattern read as zero. Shrinking has to
  // destroy the bytes cut off: cutting to 70000 drops page 2 and later, and clears page 1 from
  // index 4464 on, since that page starts at 65536.
  void Resize(int64_t newSize) {
    if (newSize < size) {
      // Bytes cut off read as zero when the file grows again.
      for (auto it = pages.begin(); it != pages.end();) {
        int64_t start = it->first * kPage;
        if (start >= newSize) {
          it = pages.erase(it);
          continue;
        }
        if (start + kPage > newSize) std::fill(it->second.begin() + (newSize - start), it->second.end(), uint8_t{0});
        ++it;
      }
      // Pages that were not stored have nothing to clear, so the limit is lowered instead;
      // otherwise the pattern would show again once the file grew.
      patternLimit = std::min(patternLimit, newSize);
    }
    size = newSize;
  }
};

// An open source handle. It holds the layer by reference, so the layer must outlive it, and it
// keeps the node it was opened on even if the path later leads to another file.
class FakeSource final : public SourceFile {
 public:
  FakeSource(FakeFileLayer& layer, std::shared_ptr<FakeFileLayer::Node> node, std::string path, uint64_t gen,
             std::size_t align, int openNumber, bool physical = false)
      : layer_(layer),
        node_(std::move(node)),
        path_(std::move(path)),
        gen_(gen),
        align_(align),
        openNumber_(openNumber),
        physical_(physical) {}
  // The device number is the same 1 that Inspect and Identify give, so identities from the three
  // can be compared by inode.
  bool Identity(uint64_t* device, uint64_t* inode) override {
    if (!layer_.sourceIdentity_) return false;
    *device = 1;
    *inode = layer_.noInodeNumbers_ ? 0 : node_->inode;
    return true;
  }
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    return Read(offset, buf, len, err, false);
  }
  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    return Read(offset, buf, len, err, true);
  }
  int64_t Size(int* err) override {
    std::lock_guard lock(layer_.mutex_);
    if (err) *err = 0;
    // The size is read afresh, so a Truncate made after the open shows here.
    return node_->size;
  }
  std::size_t ReadAlignment() const override { return align_; }
  // A way to the bytes that passes by the faults, link drop, scripts and read log of the ordinary
  // path; its own faults are in deviceFaults. It returns -1 when not offered. A read that touches
  // a bad range fails whole, with count 0 and EIO, and still counts in deviceReads.
  int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) override {
    std::lock_guard lock(layer_.mutex_);
    if (node_->deviceView == 0) return -1;
    node_->deviceReads += 1;
    for (const auto& r : node_->deviceFaults)
      if (offset < r.offset + r.length && r.offset < offset + len) {
        if (err) *err = EIO;
        return 0;
      }
    const int64_t n = std::min(len, node_->size - offset);
    if (n <= 0) return 0;
    // Another place: the bytes 4 KiB further on (still the file's, so a
    // check must compare them with what the file system delivered).
    node_->Get(node_->deviceView == 2 ? offset + 4096 : offset, static_cast<char*>(buf), n);
    if (err) *err = 0;
    return n;
  }
  // Counts the question whatever the answer, then returns the error of the first range holding the
  // offset. Ranges are half open: offset 100 with length 50 covers 100 to 149.
  int BlockMapError(int64_t offset) override {
    std::lock_guard lock(layer_.mutex_);
    node_->mapAsks += 1;
    for (const auto& r : node_->unmapped)
      if (offset >= r.offset && offset < r.offset + r.length) return r.err;
    return 0;
  }

 private:
  // A script for the path takes the place of the ordinary read altogether, with its faults, link
  // drop and generation check. The uncached flag is passed on to scripts; SourceRead treats both
  // kinds of read alike.
  int64_t Read(int64_t offset, void* buf, int64_t len, int* err, bool uncached) {
    if (auto script = layer_.ScriptOf(path_)) {
      ScriptedRead read{openNumber_, offset, len, static_cast<char*>(buf), uncached, {}};
      return layer_.ScriptedSourceRead(*script, node_, path_, std::move(read), err, physical_);
    }
    return layer_.SourceRead(node_, gen_, path_, offset, buf, len, err, physical_);
  }

  FakeFileLayer& layer_;
  std::shared_ptr<FakeFileLayer::Node> node_;
  std::string path_;
  uint64_t gen_;
  std::size_t align_;
  int openNumber_;
  bool physical_;
};

// The reads the copy asks for, served by the read-ahead over a physical source.
class LogicalSource final : public SourceFile {
 public:
  LogicalSource(FakeFileLayer& layer, std::string path, std::unique_ptr<SourceFile> served, bool lend)
      : layer_(layer), path_(std::move(path)), served_(std::move(served)), lend_(lend) {}
  // A refused loan leaves no trace, so the caller can fall back to ReadAt. One that succeeds goes
  // into the list of lends and not among the reads, with the length really lent as its result.
  bool Lend(int64_t offset, int64_t maxLen, LentBytes* out) override {
    if (!lend_ || !served_->Lend(offset, maxLen, out)) return false;
    layer_.RecordLend({path_, offset, maxLen, out->len, 0});
    return true;
  }
  bool Identity(uint64_t* device, uint64_t* inode) override { return served_->Identity(device, inode); }
  int BlockMapError(int64_t offset) override { return served_->BlockMapError(offset); }
  int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) override {
    return served_->ReadFromDevice(offset, buf, len, err);
  }
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    // The error is caught in a local because the caller may pass no err, while the record needs
    // the code either way.
    int e = 0;
    const int64_t n = served_->ReadAt(offset, buf, len, &e);
    if (err) *err = e;
    layer_.RecordLogical({path_, offset, len, n, e});
    return n;
  }
  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    int e = 0;
    const int64_t n = served_->ReadUncached(offset, buf, len, &e);
    if (err) *err = e;
    layer_.RecordLogical({path_, offset, len, n, e});
    return n;
  }
  int64_t Size(int* err) override { return served_->Size(err); }
  std::size_t ReadAlignment() const override { return served_->ReadAlignment(); }
  bool Attributes(uint32_t* mode, std::time_t* mtime) override { return served_->Attributes(mode, mtime); }

 private:
  FakeFileLayer& layer_;
  std::string path_;
  std::unique_ptr<SourceFile> served_;
  bool lend_;
};

// An open destination. Writes go through DestWrite, which applies the limit and the corruption;
// reads come straight from the node and are not logged.
class FakeDest final : public DestFile {
 public:
  FakeDest(FakeFileLayer& layer, std::shared_ptr<FakeFileLayer::Node> node, std::string path)
      : layer_(layer), node_(std::move(node)), path_(std::move(path)) {}
  bool WriteAt(int64_t offset, const void* buf, int64_t len, int* err) override {
    return layer_.DestWrite(node_, path_, offset, buf, len, err);
  }
  // Reads what the node holds, not what the writer sent, so a byte changed by CorruptWrites is
  // found when the destination is read back.
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    std::lock_guard lock(layer_.mutex_);
    if (err) *err = 0;
    if (offset >= node_->size || len <= 0) return 0;
    int64_t n = std::min(len, node_->size - offset);
    node_->Get(offset, static_cast<char*>(buf), n);
    return n;
  }
  int64_t Size(int* err) override {
    std::lock_guard lock(layer_.mutex_);
    if (err) *err = 0;
    return node_->size;
  }
  bool Sync(int* err) override {
    int64_t size = 0;
    {
      std::lock_guard lock(layer_.mutex_);
      size = node_->size;
    }
    // Called after the lock is released, with the size copied beforehand, so the callback can use
    // the layer. Without a callback the sync succeeds; a false from it becomes EIO.
    const bool ok = !layer_.onDestSync || layer_.onDestSync(path_, size);
    if (err) *err = ok ? 0 : EIO;
    return ok;
  }
  bool SetLength(int64_t length, int* err) override {
    std::lock_guard lock(layer_.mutex_);
    // A refused length leaves the file as it was, unlike a refused write, which stores the part
    // that fits. A length equal to the limit is allowed.
    if (node_->writeLimit >= 0 && length > node_->writeLimit) {
      if (err) *err = node_->writeLimitErr;
      return false;
    }
    node_->Resize(length);
    if (err) *err = 0;
    return true;
  }
  bool SetModificationTime(std::time_t t, int* err) override {
    std::lock_guard lock(layer_.mutex_);
    node_->mtime = t;
    if (err) *err = 0;
    return true;
  }
  bool Close(int* err) override {
    if (err) *err = 0;
    return true;
  }

 private:
  FakeFileLayer& layer_;
  std::shared_ptr<FakeFileLayer::Node> node_;
  std::string path_;
};

FakeFileLayer::FakeFileLayer() { mountPoints_.push_back("/"); }
FakeFileLayer::~FakeFileLayer() = default;

uint8_t FakeFileLayer::Pattern(int64_t o) {
  uint64_t x = static_cast<uint64_t>(o);
  // The byte depends on its offset alone, so any part of a huge file can be checked without
  // storing it. Offset 0 gives 0x5a and offset 1 gives 0x83 ^ 0x5a = 0xd9. The product's low byte
  // repeats every 256 offsets; the shifts bring in higher bits, so offset 512 gives 0x5b and not
  // 0x5a again.
  return static_cast<uint8_t>((x * 131u) ^ (x >> 9) ^ (x >> 17) ^ (x >> 33) ^ 0x5a);
}

std::string FakeFileLayer::PatternBytes(int64_t offset, int64_t length) {
  std::string s(static_cast<size_t>(length), '\0');
  for (int64_t i = 0; i < length; ++i) s[static_cast<size_t>(i)] = static_cast<char>(Pattern(offset + i));
  return s;
}

// The same seed gives the same bytes on each run, and a shorter result is the beginning of a
// longer one. The arithmetic relies on unsigned wrap-around.
std::string FakeFileLayer::SeededBytes(int64_t length, unsigned seed) {
  std::string s(static_cast<size_t>(length), '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the lowest bits of a generator of this kind repeat after very few
    // steps.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// The caller must hold mutex_. The path has to match a stored name exactly, and null means no file
// there.
std::shared_ptr<FakeFileLayer::Node> FakeFileLayer::FindLocked(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
}

// The caller must hold mutex_. Setting a fault on a name that is not there therefore creates an
// empty file under it, which then exists for all other calls.
std::shared_ptr<FakeFileLayer::Node> FakeFileLayer::NodeOrNew(const std::string& path) {
  auto node = FindLocked(path);
  if (!node) {
    node = std::make_shared<Node>();
    node->mtime = ++clock_;
    files_[path] = node;
  }
  return node;
}

// Puts a new node under the name, so faults set earlier on the old node are gone: add the file
// first, then its faults. Settings kept by path, such as scripts and write limits, remain. Handles
// already open stay on the old node.
void FakeFileLayer::AddFile(const std::string& path, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  auto node = std::make_shared<Node>();
  node->mtime = ++clock_;
  node->Put(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  files_[path] = node;
}

// Stores no page, so even a file of many gigabytes costs next to nothing until it is written to.
void FakeFileLayer::AddPatternFile(const std::string& path, int64_t size) {
  std::lock_guard lock(mutex_);
  auto node = std::make_shared<Node>();
  node->mtime = ++clock_;
  node->pattern = true;
  node->patternLimit = size;
  node->size = size;
  files_[path] = node;
}

void FakeFileLayer::AddFolder(const std::string& path) { MakeDirs(path); }

void FakeFileLayer::Truncate(const std::string& path, int64_t size) {
  std::lock_guard lock(mutex_);
  if (auto node = FindLocked(path)) node->Resize(size);
}

// Both names share one node, so bytes, times and faults on the node are common to them. A target
// that does not exist makes this do nothing.
void FakeFileLayer::Link(const std::string& alias, const std::string& target) {
  std::lock_guard lock(mutex_);
  if (auto node = FindLocked(target)) files_[alias] = node;
}

bool FakeFileLayer::HasFile(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return FindLocked(path) != nullptr;
}

// Looks at the bytes directly, without meeting faults or adding to the read log. A missing file
// and an empty one both give an empty string.
std::string FakeFileLayer::Contents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  if (!node) return {};
  std::string s(static_cast<size_t>(node->size), '\0');
  node->Get(0, s.data(), node->size);
  return s;
}

std::string FakeFileLayer::ReadBack(const std::string& path, int64_t offset, int64_t length) const {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  if (!node || offset >= node->size) return {};
  // Cut at the end of the file: offset 8 and length 5 in a file of 10 bytes give 2 bytes.
  length = std::min(length, node->size - offset);
  std::string s(static_cast<size_t>(length), '\0');
  node->Get(offset, s.data(), length);
  return s;
}

void FakeFileLayer::SetModificationTime(const std::string& path, std::time_t t) {
  std::lock_guard lock(mutex_);
  if (auto node = FindLocked(path)) node->mtime = t;
}

void FakeFileLayer::SetBirthTime(const std::string& path, std::time_t t) {
  std::lock_guard lock(mutex_);
  if (auto node = FindLocked(path)) node->btime = t;
}

void FakeFileLayer::SetChangeTime(const std::string& path, std::time_t t) {
  std::lock_guard lock(mutex_);
  if (auto node = FindLocked(path)) node->ctime = t;
}

void FakeFileLayer::AddBadRange(const std::string& path, int64_t offset, int64_t length, int err) {
  std::lock_guard lock(mutex_);
  NodeOrNew(path)->faults.push_back({offset, length, err, -1});
}

// Adds the range to both lists, so reading it fails as well as asking for its place in the map.
void FakeFileLayer::AddUnmappedRange(const std::string& path, int64_t offset, int64_t length, int err) {
  std::lock_guard lock(mutex_);
  auto node = NodeOrNew(path);
  node->faults.push_back({offset, length, err, -1});
  node->unmapped.push_back({offset, length, err, -1});
}

int FakeFileLayer::MapAsks(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  return node ? node->mapAsks : 0;
}

void FakeFileLayer::OfferDeviceReads(const std::string& path, bool samePlace) {
  std::lock_guard lock(mutex_);
  NodeOrNew(path)->deviceView = samePlace ? 1 : 2;
}

void FakeFileLayer::AddDeviceBadRange(const std::string& path, int64_t offset, int64_t length) {
  std::lock_guard lock(mutex_);
  NodeOrNew(path)->deviceFaults.push_back({offset, length, EIO, -1});
}

int FakeFileLayer::DeviceReadsOf(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  return node ? node->deviceReads : 0;
}

// The count falls by one for each read that touches the range. With failures 2, two such reads
// fail and the third delivers.
void FakeFileLayer::AddFlakyRange(const std::string& path, int64_t offset, int64_t length, int failures) {
  std::lock_guard lock(mutex_);
  NodeOrNew(path)->faults.push_back({offset, length, EIO, failures});
}

// The read reports success and its usual count, but the bytes in the range come out as zeros. A
// negative times keeps this up for ever.
void FakeFileLayer::AddZeroedRange(const std::string& path, int64_t offset, int64_t length, int times) {
  std::lock_guard lock(mutex_);
  NodeOrNew(path)->faults.push_back({offset, length, 0, times, true});
}

void FakeFileLayer::SetUnopenable(const std::string& path, int err) {
  std::lock_guard lock(mutex_);
  NodeOrNew(path)->unopenableErr = err;
}

void FakeFileLayer::SetExamineError(const std::string& path, int err) {
  std::lock_guard lock(mutex_);
  examineErrors_[Trimmed(path)] = err;
}

// Applies to opening as a source; OpenDest does not look at this count.
void FakeFileLayer::FailNextOpens(const std::string& path, int count, int err) {
  std::lock_guard lock(mutex_);
  auto node = NodeOrNew(path);
  node->failOpens = count;
  node->failOpensErr = err;
}

void FakeFileLayer::SetWriteLimit(const std::string& path, int64_t capacity, int err) {
  std::lock_guard lock(mutex_);
  // Applied when the file is opened as a destination: it need not exist yet.
  writeLimits_[path] = {capacity, err};
  // A file already there takes the limit at once, so a destination that is open meets it at its
  // next write.
  if (auto node = FindLocked(path)) {
    node->writeLimit = capacity;
    node->writeLimitErr = err;
  }
}

void FakeFileLayer::FailDestOpen(const std::string& path, int err) {
  std::lock_guard lock(mutex_);
  // Kept apart from the files: the destination need not exist yet.
  auto node = FindLocked(path);
  // A fault put on the node moves with the file when it is renamed; one kept by path stays with
  // the name.
  if (node) {
    node->destOpenErr = err;
  } else {
    destOpenFaults_[path] = err;
  }
}

// Starts the byte count afresh with the link up. The generation is left alone, so handles that
// were valid before this call remain so.
void FakeFileLayer::SetLinkDrop(const std::string& path, LinkDrop drop) {
  std::lock_guard lock(mutex_);
  auto node = NodeOrNew(path);
  node->hasDrop = true;
  node->drop = drop;
  node->served = 0;
  node->down = false;
}

// An empty script removes the one in place. Scripts are shared pointers so that a read already
// running one keeps it alive when it is replaced or removed.
void FakeFileLayer::SetReadScript(const std::string& path, ReadScript script) {
  std::lock_guard lock(mutex_);
  if (script) {
    scripts_[path] = std::make_shared<const ReadScript>(std::move(script));
  } else {
    scripts_.erase(path);
  }
}

std::shared_ptr<const ReadScript> FakeFileLayer::ScriptOf(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = scripts_.find(path);
  return it == scripts_.end() ? nullptr : it->second;
}

int64_t FakeFileLayer::ScriptedSourceRead(const ReadScript& script, const std::shared_ptr<Node>& node,
                                          const std::string& path, ScriptedRead read, int* err, bool physical) {
  // Captures read by reference, and read lives until this function returns, so a script must not
  // keep deliver and call it later. It takes mutex_ itself, which is why the script has to run
  // without it.
  read.deliver = [this, &node, &read](int64_t n) -> int64_t {
    std::lock_guard lock(mutex_);
    // Bounded by the request and by what is left of the file: deliver(1000) at offset 900 of a
    // 1200-byte file, for a read of 512, gives min(1000, 512, 300) = 300.
    n = std::min({n, read.length, node->size - read.offset});
    if (n <= 0 || read.offset < 0) return 0;
    node->Get(read.offset, read.buf, n);
    return n;
  };
  int e = 0;
  int64_t n = script(read, &e);
  // An error outweighs any count the script returned, so a failed read is reported and logged with
  // 0 bytes.
  if (e != 0) n = 0;
  const ReadRecord rec{path, read.offset, read.length, n, e};
  std::function<void(const ReadRecord&)> hook;
  {
    std::lock_guard lock(mutex_);
    (physical ? physical_ : reads_).push_back(rec);
    hook = readHook_;
  }
  if (err) *err = e;
  if (hook && !physical) hook(rec);
  return n;
}

void FakeFileLayer::SetSectorSize(const std::string& pathPrefix, int bytes) {
  std::lock_guard lock(mutex_);
  sectorSizes_[Trimmed(pathPrefix)] = bytes;
}

void FakeFileLayer::AddMountPoint(const std::string& mountPoint) {
  std::lock_guard lock(mutex_);
  mountPoints_.push_back(Trimmed(mountPoint));
}

std::vector<ReadRecord> FakeFileLayer::Reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<ReadRecord> FakeFileLayer::ReadsOf(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReadRecord> out;
  for (const auto& r : reads_)
    if (r.path == path) out.push_back(r);
  return out;
}

std::vector<WriteRecord> FakeFileLayer::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<WriteRecord> FakeFileLayer::WritesOf(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<WriteRecord> out;
  for (const auto& w : writes_)
    if (w.path == path) out.push_back(w);
  return out;
}

std::vector<OpenRecord> FakeFileLayer::Opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

// Counts attempts, failed ones included.
int FakeFileLayer::SourceOpens(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = sourceOpens_.find(path);
  return it == sourceOpens_.end() ? 0 : it->second;
}

// Leaves the open counts, the sync calls and the per-file counters standing, so the open numbers
// handed to scripts go on rising.
void FakeFileLayer::ClearRecords() {
  std::lock_guard lock(mutex_);
  reads_.clear();
  physical_.clear();
  lends_.clear();
  writes_.clear();
  opens_.clear();
}

// Reads copy the hook under the lock and call the copy after releasing it, so one under way may
// still call the old hook after this returns.
void FakeFileLayer::SetReadHook(std::function<void(const ReadRecord&)> hook) {
  std::lock_guard lock(mutex_);
  readHook_ = std::move(hook);
}

void FakeFileLayer::SetSourceOpenHook(std::function<void(const std::string& path)> hook) {
  std::lock_guard lock(mutex_);
  sourceOpenHook_ = std::move(hook);
}

void FakeFileLayer::FailSync(const std::string& prefix, int err) {
  std::lock_guard lock(mutex_);
  syncFaults_[prefix] = err;
}

std::vector<std::vector<std::string>> FakeFileLayer::SyncCalls() const {
  std::lock_guard lock(mutex_);
  return syncCalls_;
}

// Logs the call, then gives one result per path in the same order, 0 meaning success. Prefixes are
// compared as plain text, so "/mnt/a" also matches "/mnt/ab"; if several match, the last one met
// in the loop decides.
void FakeFileLayer::SyncFileSystems(const std::vector<std::string>& paths, std::vector<int>* errors) {
  std::lock_guard lock(mutex_);
  syncCalls_.push_back(paths);
  errors->assign(paths.size(), 0);
  for (std::size_t i = 0; i < paths.size(); ++i)
    for (const auto& [prefix, err] : syncFaults_)
      if (paths[i].rfind(prefix, 0) == 0) (*errors)[i] = err;
}

// Logs a read made above the read-ahead and calls the hook for it. SourceRead skips the hook for
// the physical reads underneath, so one request is not announced twice.
void FakeFileLayer::RecordLogical(const ReadRecord& rec) {
  std::function<void(const ReadRecord&)> hook;
  {
    std::lock_guard lock(mutex_);
    reads_.push_back(rec);
    hook = readHook_;
  }
  if (hook) hook(rec);
}

void FakeFileLayer::RecordLend(const ReadRecord& rec) {
  std::lock_guard lock(mutex_);
  lends_.push_back(rec);
}

std::vector<ReadRecord> FakeFileLayer::LendsOf(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReadRecord> out;
  for (const auto& r : lends_)
    if (r.path == path) out.push_back(r);
  return out;
}

// Filled by handles opened with large reads on; for them ReadsOf gives what the caller asked, and
// this gives what the read-ahead asked in turn.
std::vector<ReadRecord> FakeFileLayer::PhysicalReadsOf(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReadRecord> out;
  for (const auto& r : physical_)
    if (r.path == path) out.push_back(r);
  return out;
}

// Decides the outcome in a fixed order: bad arguments, a dead link or handle, planned faults, the
// end of the file, then the link's byte budget. After that it fills the buffer and logs the
// result. The lock is held throughout, so counters and bytes agree with the record even with
// several readers.
int64_t FakeFileLayer::SourceRead(const std::shared_ptr<Node>& node, uint64_t handleGen, const std::string& path,
                                  int64_t offset, void* buf, int64_t len, int* err, bool physical) {
  ReadRecord rec{path, offset, len, 0, 0};
  std::function<void(const ReadRecord&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = readHook_;
    int e = 0;
    int64_t n = 0;
    bool zeroes = false;
    std::vector<std::pair<int64_t, int64_t>> zeroed;  // parts delivered as zeros
    if (len <= 0 || offset < 0) {
      e = len < 0 || offset < 0 ? EINVAL : 0;
    } else if ((node->hasDrop && node->down) || handleGen != node->generation) {
      // With zeroFill a dead handle claims a full count of zeros instead of failing, whatever the
      // file's size. Once a drop that does not repeat is over, hasDrop is false and handles from
      // before it get EIO.
      if (node->drop.zeroFill && node->hasDrop) {
        zeroes = true;
        n = len;
      } else {
        e = EIO;
      }
    } else {
      // The loop does not stop at the first match: a read that touches several counted ranges uses
      // up one turn of each, and the last failing one gives the error.
      for (auto& f : node->faults) {
        // Both ranges are half open. For a fault at 100 with length 50, a read at 150 misses it,
        // while one at 90 with length 11 touches byte 100 and meets it.
        bool overlaps = offset < f.offset + f.length && f.offset < offset + len;
        if (!overlaps) continue;
        if (f.zeroes) {
          if (f.remaining != 0) {
            if (f.remaining > 0) --f.remaining;
            // Noted and not applied yet, because the buffer is filled further down. The part is
            // cut to the request: a read of 4096 bytes at 0 over a fault at 1000 with length 500
            // notes 1000 to 1500.
            zeroed.push_back({std::max(offset, f.offset), std::min(offset + len, f.offset + f.length)});
          }
          continue;
        }
        if (f.remaining < 0) {
          e = f.err;
        } else if (f.remaining > 0) {
          --f.remaining;
          e = f.err;
        }
      }
      // A read at or past the end passes by this with count 0 and no error.
      if (e == 0 && offset < node->size) {
        n = std::min(len, node->size - offset);
        if (node->hasDrop) {
          // With afterBytes 1000, a first read of 600 passes whole and a second gets the remaining
          // 400 as a short count. That brings served to 1000 and the link goes down, so the next
          // read on this handle meets the dead link above.
          int64_t avail = node->drop.afterBytes - node->served;
          if (avail <= 0) {
            n = 0;
            e = EIO;
          } else {
            n = std::min(n, avail);
          }
          node->served += n;
          if (node->served >= node->drop.afterBytes) {
            node->down = true;
            // Puts out of use all sources opened on this node so far, not just the one that read.
            node->generation++;
            node->reopensLeft = node->drop.reopens;
          }
          // Reached when the budget was already spent before this read, as with afterBytes 0. With
          // zeroFill the failure turns into a full count of zeros.
          if (e == EIO) {
            n = 0;
            if (node->drop.zeroFill) {
              zeroes = true;
              n = len;
              e = 0;
            }
          }
        }
      }
    }
    if (zeroes) {
      std::memset(buf, 0, static_cast<size_t>(n));
    } else if (n > 0) {
      node->Get(offset, static_cast<char*>(buf), n);
      // Offsets here are positions in the file, hence the subtraction for the buffer. The end is
      // cut to what was delivered: with offset 0 and n 1200, a part from 1000 to 1500 clears 200
      // bytes.
      for (auto [a, b] : zeroed)
        if (a < offset + n) std::memset(static_cast<char*>(buf) + (a - offset), 0, static_cast<size_t>(std::min(b, offset + n) - a));
    } else if (e != 0 && failedFill_ >= 0 && len > 0) {
      // Overwrites the whole buffer on failure, so bytes left in it from an earlier read do not
      // survive. A negative failedFill_ leaves it untouched.
      std::memset(buf, failedFill_, static_cast<size_t>(len));
    }
    rec.result = n;
    rec.err = e;
    (physical ? physical_ : reads_).push_back(rec);
    if (err) *err = e;
  }
  if (hook && !physical) hook(rec);
  return rec.result;
}

bool FakeFileLayer::DestWrite(const std::shared_ptr<Node>& node, const std::string& path, int64_t offset,
                              const void* buf, int64_t len, int* err) {
  std::lock_guard lock(mutex_);
  const char* p = static_cast<const char*>(buf);
  bool ok = true;
  int e = 0;
  if (node->writeLimit >= 0 && offset + len > node->writeLimit) {
    // Disk full: what fits is written, the rest fails.
    int64_t fits = std::max<int64_t>(0, node->writeLimit - offset);
    // With a limit of 1000, a write of 200 bytes at 900 stores 100 and still reports failure, so a
    // false result does not mean that nothing changed.
    if (fits > 0) node->Put(offset, p, fits);
    ok = false;
    e = node->writeLimitErr;
  } else if (len > 0) {
    node->Put(offset, p, len);
  }
  if (auto c = corruptions_.find(path); c != corruptions_.end() && c->second >= offset && c->second < offset + len) {
    // Inverting all bits makes sure the stored byte differs from the one sent. A write at 4096
    // with the corruption at 5000 flips p[904]. The result stays as it was, so the writer is not
    // told, and any later write over that offset is changed again.
    const char flipped = static_cast<char>(~p[c->second - offset]);
    node->Put(c->second, &flipped, 1);
  }
  // Logs the length asked for, even when just a part was stored.
  writes_.push_back({path, offset, len, ok});
  if (err) *err = e;
  return ok;
}

std::unique_ptr<SourceFile> FakeFileLayer::OpenSource(const std::string& path, bool bypassCache, int* err) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = sourceOpenHook_;
  }
  // Runs before the lock and before the lookup, so a hook can add, replace or remove the file and
  // this open sees the change.
  if (hook) hook(path);
  std::lock_guard lock(mutex_);
  // Counted before anything can fail, so a script sees the number of the attempt and not of the
  // successful opens.
  const int openNumber = ++sourceOpens_[path];
  auto fail = [&](int e) -> std::unique_ptr<SourceFile> {
    opens_.push_back({path, true, DestOpen::OpenExisting, false, bypassCache});
    if (err) *err = e;
    return nullptr;
  };
  auto node = FindLocked(path);
  if (!node) return fail(folders_.count(Trimmed(path)) ? EISDIR : ENOENT);
  // An entry whose look fails is no more open than looked at: both need its inode.
  if (auto it = examineErrors_.find(Trimmed(path)); it != examineErrors_.end() && it->second != 0) return fail(it->second);
  // Checked ahead of the counted failures, so an open refused here does not use up one of them.
  if (node->unopenableErr) return fail(node->unopenableErr);
  if (node->failOpens > 0) {
    --node->failOpens;
    return fail(node->failOpensErr);
  }
  if (node->hasDrop && node->down) {
    // The count falls before it is tested: with reopens 3, two opens fail and the third brings the
    // link up again; with 1, the first succeeds.
    if (--node->reopensLeft > 0) return fail(EHOSTDOWN);
    node->down = false;
    node->served = 0;
    // A repeating drop stays armed, and with served back at 0 the link goes down again after
    // another afterBytes.
    if (!node->drop.repeat) node->hasDrop = false;
  }
  opens_.push_back({path, true, DestOpen::OpenExisting, true, bypassCache});
  if (err) *err = 0;
  int sector = 512;
  std::size_t best = 0;
  for (const auto& [prefix, bytes] : sectorSizes_) {
    // The longest matching prefix wins, whatever the order of the entries, so a setting for a
    // folder inside another overrides the outer one.
    if ((path == prefix || UnderFolder(path, prefix)) && prefix.size() >= best) {
      best = prefix.size();
      sector = bytes;
    }
  }
  // Alignment is at least 4096: a sector of 512 gives 4096, one of 8192 gives 8192.
  const std::size_t align = std::max<std::size_t>(4096, static_cast<std::size_t>(sector));
  // The inner source is marked physical, so its reads go to the separate log; the outer one logs
  // what the caller asks of the read-ahead.
  if (largeReads_) {
    return std::make_unique<LogicalSource>(
        *this, path, WithReadAhead(std::make_unique<FakeSource>(*this, node, path, node->generation, align, openNumber, true),
                                 tuning_),
        lending_);
  }
  return std::make_unique<FakeSource>(*this, node, path, node->generation, align, openNumber);
}

// Each outcome is logged with the mode asked for, failures too. Faults are looked at before the
// mode, so a planned failure leaves the files unchanged, even for a mode that would create or
// truncate.
std::unique_ptr<DestFile> FakeFileLayer::OpenDest(const std::string& path, DestOpen how, int* err) {
  std::lock_guard lock(mutex_);
  auto fail = [&](int e) -> std::unique_ptr<DestFile> {
    opens_.push_back({path, false, how, false});
    if (err) *err = e;
    return nullptr;
  };
  if (folders_.count(Trimmed(path))) return fail(EISDIR);
  auto fault = destOpenFaults_.find(path);
  if (fault != destOpenFaults_.end()) return fail(fault->second);
  auto node = FindLocked(path);
  if (node && node->destOpenErr) return fail(node->destOpenErr);
  switch (how) {
    case DestOpen::OpenExisting:
      if (!node) return fail(ENOENT);
      break;
    case DestOpen::CreateNew:
      if (node) return fail(EEXIST);
      node = std::make_shared<Node>();
      node->mtime = ++clock_;
      files_[path] = node;
      break;
    case DestOpen::CreateTruncate:
      if (node) {
        // Empties the node in place instead of making a new one: the inode stays, and other names
        // and open handles see the file shrink.
        node->Resize(0);
        node->pattern = false;
      }
      [[fallthrough]];
    case DestOpen::OpenOrCreate:
      if (!node) {
        node = std::make_shared<Node>();
        node->mtime = ++clock_;
        files_[path] = node;
      }
      break;
  }
  // The limit kept by path moves onto the node here, which is how one set before the file existed
  // comes into force.
  auto limit = writeLimits_.find(path);
  if (limit != writeLimits_.end()) {
    node->writeLimit = limit->second.first;
    node->writeLimitErr = limit->second.second;
  }
  opens_.push_back({path, false, how, true});
  if (err) *err = 0;
  return std::make_unique<FakeDest>(*this, node, path);
}

bool FakeFileLayer::Exists(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string p = Trimmed(path);
  if (files_.count(p) || folders_.count(p) || p == "/") return true;
  // A folder need not have been made: any file beneath it is enough for it to exist.
  for (const auto& [name, node] : files_)
    if (UnderFolder(name, p)) return true;
  return false;
}

int FakeFileLayer::Examine(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // A planned error comes first, whether or not anything is there. The lock is released before
    // EntryExists is called, so that call can take it in turn.
    if (auto it = examineErrors_.find(Trimmed(path)); it != examineErrors_.end() && it->second != 0) return it->second;
  }
  return EntryExists(path) ? 0 : 2 /*ENOENT*/;
}

bool FakeFileLayer::IsRegularFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  return FindLocked(path) != nullptr;
}

// Folders that were made give 0, and -1 means nothing was found.
int64_t FakeFileLayer::FileSize(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  if (node) return node->size;
  return folders_.count(Trimmed(path)) ? 0 : -1;
}

bool FakeFileLayer::SameFile(const std::string& a, const std::string& b) {
  std::lock_guard lock(mutex_);
  auto na = FindLocked(a);
  // Compares nodes, so linked names are the same file and equal contents are not enough. Two
  // missing names do not count as the same.
  return na && na == FindLocked(b);
}

void FakeFileLayer::SetOwner(const std::string& path, uint32_t uid, uint32_t mode) {
  std::lock_guard lock(mutex_);
  owners_[Trimmed(path)] = {uid, mode};
}

// A file takes precedence over a folder of the same name, and a folder may be implied by files
// beneath it. Owner and mode are defaults unless SetOwner gave others; size, links and identity
// are filled in for files.
bool FakeFileLayer::Inspect(const std::string& path, EntryInfo* info, int* err) {
  std::lock_guard lock(mutex_);
  const std::string p = Trimmed(path);
  auto node = FindLocked(p);
  bool folder = !node && (p == "/" || folders_.count(p));
  if (!node && !folder)
    for (const auto& [name, n] : files_)
      if (UnderFolder(name, p)) folder = true;
  if (!node && !folder) {
    if (err) *err = ENOENT;
    return false;
  }
  if (err) *err = 0;
  *info = EntryInfo{};
  info->kind = node ? EntryInfo::Kind::File : EntryInfo::Kind::Folder;
  info->owner = runningUser_;
  info->mode = node ? 0644 : 0755;
  if (auto o = owners_.find(p); o != owners_.end()) {
    info->owner = o->second.first;
    info->mode = o->second.second;
  }
  if (node) {
    info->size = node->size;
    info->links = 0;
    // Counts the names that share the node, so a file with one Link reports 2.
    for (const auto& [name, n] : files_) info->links += n == node ? 1 : 0;
    info->device = 1;
    info->inode = node->inode;
  }
  return true;
}

bool FakeFileLayer::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (removeFaults_.count(path)) return false;
  // Takes away the name alone: handles already open, and other names of the same node, go on
  // working.
  return files_.erase(path) > 0;
}

bool FakeFileLayer::Rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(from);
  if (!node) return false;
  // Erased before the new name is set, so renaming a file to its own name keeps it. A file already
  // at the target loses that name. Settings on the node travel along, while those kept by path
  // stay with the old name.
  files_.erase(from);
  files_[to] = node;
  return true;
}

void FakeFileLayer::FailRemove(const std::string& path) {
  std::lock_guard lock(mutex_);
  removeFaults_[path] = 1;
}

void FakeFileLayer::FailMakeDirs(const std::string& folder, int err) {
  std::lock_guard lock(mutex_);
  makeDirsFaults_[Trimmed(folder)] = err;
}

bool FakeFileLayer::MakeDirs(const std::string& path, int* err) {
  bool made = false;
  return MakeDirsFresh(path, &made, err);
}

// Makes the folder and its parents, and tells through made whether it was new. A folder that
// exists, even if implied by a file beneath it, gives success with made false.
bool FakeFileLayer::MakeDirsFresh(const std::string& path, bool* made, int* err) {
  std::lock_guard lock(mutex_);
  std::string p = Trimmed(path);
  *made = false;
  if (err) *err = 0;
  for (const auto& [folder, e] : makeDirsFaults_) {
    // A planned error covers the folder and everything beneath it, but not a folder already made:
    // asking for that one again succeeds.
    if (!folders_.count(p) && (p == folder || UnderFolder(p, folder))) {
      if (err) *err = e;
      return false;
    }
  }
  if (files_.count(p)) {
    if (err) *err = ENOTDIR;
    return false;
  }
  *made = p != "/" && !folders_.count(p) &&
          std::none_of(files_.begin(), files_.end(), [&](const auto& f) { return UnderFolder(f.first, p); });
  // Walks up and marks each parent: "/a/b/c" records itself, "/a/b" and "/a", and stops at the
  // slash at index 0. It has to follow the working out of made, since it adds the folder itself.
  while (!p.empty() && p != "/") {
    folders_[p] = true;
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    p = p.substr(0, slash);
  }
  return true;
}

// Same longest-prefix search as in OpenSource, giving the sector size itself without the 4096
// minimum. A setting of 0 or less falls back to 512.
int FakeFileLayer::SectorSize(const std::string& path) {
  std::lock_guard lock(mutex_);
  int sector = 512;
  std::size_t best = 0;
  for (const auto& [prefix, bytes] : sectorSizes_) {
    if ((path == prefix || UnderFolder(path, prefix)) && prefix.size() >= best) {
      best = prefix.size();
      sector = bytes;
    }
  }
  return sector > 0 ? sector : 512;
}

bool FakeFileLayer::ModificationTime(const std::string& path, std::time_t* t) {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  if (!node) return false;
  if (t) *t = node->mtime;
  return true;
}

bool FakeFileLayer::ChangeTime(const std::string& path, std::time_t* t) {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  if (!node || node->ctime == 0) return false;
  if (t) *t = node->ctime;
  return true;
}

bool FakeFileLayer::Identify(const std::string& path, FileIdentity* id) {
  std::lock_guard lock(mutex_);
  auto node = FindLocked(path);
  if (!node) return false;
  id->device = 1;
  id->inode = node->inode;
  // Seconds become nanoseconds, with the cast before the product so that it is worked out in 64
  // bits: 5 gives 5000000000. A time that is not kept stays 0.
  id->changeNs = static_cast<int64_t>(node->ctime) * 1000000000;
  id->birthNs = static_cast<int64_t>(node->btime) * 1000000000;
  id->size = node->size;
  return true;
}

std::string FakeFileLayer::MountPointOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string best = "/";
  for (const auto& m : mountPoints_) {
    // The longest mount point wins in whatever order they were added: with "/mnt/a" and
    // "/mnt/a/b", the path "/mnt/a/b/f" belongs to the second. Root is the answer when none
    // matches.
    if ((path == m || UnderFolder(path, m)) && m.size() > best.size()) best = m;
  }
  return best;
}

}  // namespace gleaner::fakes

namespace gleaner::fakes {
// Holds one offset per path, so a second call replaces the first. It acts on later writes that
// cover the offset; bytes already stored are not touched.
void FakeFileLayer::CorruptWrites(const std::string& path, int64_t offset) {
  std::lock_guard lock(mutex_);
  corruptions_[path] = offset;
}
}  // namespace gleaner::fakes
