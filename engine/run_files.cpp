/*
 * Passes file calls on to the inner layer while a watcher thread and a set of tables record what
 * the run is doing. Sources are handed out wrapped, so calls that may wait on the medium stamp a
 * shared clock, which the watcher turns into a stall figure four times a second. Writes, links and
 * renames are credited to whichever record state_.CurrentRecord points at when the call succeeds,
 * so the caller must set it first. mutex_ guards the tables, and these methods call the inner
 * layer without holding it, so a blocked disk does not hold up the watcher.
 */
#include "engine/run_files.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "engine/paths.h"

namespace gleaner {

namespace {

// Steady time, so setting the system clock can neither fake a stall nor hide one.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Brackets the calls that can wait for the medium with Start and End. Size, ReadAlignment,
// Attributes and Identity pass straight through and do not count towards a stall.
class WatchedSource final : public SourceFile {
 public:
  WatchedSource(std::unique_ptr<SourceFile> inner, std::shared_ptr<RunFiles::StallClock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    const int64_t token = clock_->Start();
    const int64_t n = inner_->ReadAt(offset, buf, len, err);
    clock_->End(token);
    return n;
  }
  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    const int64_t token = clock_->Start();
    const int64_t n = inner_->ReadUncached(offset, buf, len, err);
    clock_->End(token);
    return n;
  }
  bool Lend(int64_t offset, int64_t maxLen, LentBytes* out) override {
    const int64_t token = clock_->Start();  // a lend may wait for the read it comes from
    const bool lent = inner_->Lend(offset, maxLen, out);
    clock_->End(token);
    return lent;
  }
  int64_t Size(int* err) override { return inner_->Size(err); }
  std::size_t ReadAlignment() const override { return inner_->ReadAlignment(); }
  bool Attributes(uint32_t* mode, std::time_t* mtime) override { return inner_->Attributes(mode, mtime); }
  bool Identity(uint64_t* device, uint64_t* inode) override { return inner_->Identity(device, inode); }
  int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) override {
    const int64_t token = clock_->Start();
    const int64_t n = inner_->ReadFromDevice(offset, buf, len, err);
    clock_->End(token);
    return n;
  }
  int BlockMapError(int64_t offset) override {
    const int64_t token = clock_->Start();  // the file system reads its map as a read would
    const int e = inner_->BlockMapError(offset);
    clock_->End(token);
    return e;
  }

 private:
  std::unique_ptr<SourceFile> inner_;
  std::shared_ptr<RunFiles::StallClock> clock_;
};

}  // namespace

// The watcher starts last, once the figure is reset and the table is sized, because it reads this
// object from another thread straight away.
RunFiles::RunFiles(FileLayer& inner, RunState& state, JobList* jobs, RunEvents* events, RunMode mode,
                   std::function<bool()> stopping)
    : inner_(inner), state_(state), jobs_(jobs), events_(events), mode_(mode), stopping_(std::move(stopping)) {
  state_.StalledSeconds = 0;
  if (jobs_) lastFolder_.assign(static_cast<std::size_t>(jobs_->Count()), 0);  // made once: the run's memory stays flat
  watcher_ = std::thread([this] { Watch(); });
}

RunFiles::~RunFiles() {
  {
    // Set under the mutex, so the watcher cannot test stop_ before the change and fall asleep
    // after the notify. The lock is dropped before the join because Watch needs it to wake and
    // leave its loop.
    std::lock_guard g(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  watcher_.join();
  std::lock_guard g(mutex_);
  // Only after the join: a last tick of the watcher could otherwise replace this 0 with a stall.
  Report(0);
}

void RunFiles::Report(int32_t seconds) {
  if (stopping_ && stopping_()) return;
  if (!events_) {
    state_.StalledSeconds = seconds;
    return;
  }
  ReportStall(*events_, state_, mode_, RecordIndexOf(state_.CurrentRecord.load()), seconds);
}

void RunFiles::Watch() {
  std::unique_lock lk(mutex_);
  while (!stop_) {
    // The wait releases the mutex, so files can be noted between ticks. An early wake-up does no
    // harm, as the time is worked out afresh.
    cv_.wait_for(lk, std::chrono::milliseconds(250));
    const int64_t since = clock_->sinceUs.load();
    // Whole seconds, rounded down: a read begun 2,700,000 us ago gives 2, and one begun 900,000 us
    // ago gives 0.
    const int64_t seconds = since > 0 ? (NowUs() - since) / 1000000 : 0;
    Report(static_cast<int32_t>(std::min<int64_t>(seconds, INT32_MAX)));
  }
}

// The start time doubles as the token. A newer call overwrites an older one, so the clock follows
// the latest.
int64_t RunFiles::StallClock::Start() {
  const int64_t now = NowUs();
  sinceUs = now;
  return now;
}

void RunFiles::StallClock::End(int64_t token) {
  // A read abandoned earlier that comes back late leaves a newer one's time alone.
  int64_t expected = token;
  // Clears the clock only if it still holds this call's time. Say a read starts at 5000000 and is
  // abandoned, and another starts at 9000000: when the first returns it finds 9000000, the
  // exchange fails and the second stays timed.
  sinceUs.compare_exchange_strong(expected, 0);
}

std::unique_ptr<SourceFile> RunFiles::OpenSource(const std::string& path, bool bypassCache, int* err) {
  // Opening a file on a dead medium can block like a read; and this call may
  // be abandoned by the network copy and end after the run: past the inner
  // call only what is held here is used.
  std::shared_ptr<StallClock> clock = clock_;
  FileLayer& inner = inner_;
  // The damaged-drive copy reads only the file the job list found at the
  // path (a share may number its files anew after a reconnect: not there).
  uint64_t device = 0, inode = 0;
  if (const FileRecord* cur = state_.CurrentRecord.load(); cur && mode_ == RunMode::Copy && cur->SourcePath == path) {
    device = cur->SourceDevice;
    inode = cur->SourceInode;
  }
  const int64_t token = clock->Start();
  std::unique_ptr<SourceFile> src = inner.OpenSource(path, bypassCache, err);
  clock->End(token);
  if (!src) return nullptr;
  uint64_t d = 0, i = 0;
  // A listed inode of 0 turns the check off, and a source that cannot give its identity is let
  // through. If the inode found is 0, the device alone decides.
  if (inode != 0 && src->Identity(&d, &i) && (d != device || (i != 0 && i != inode))) {
    if (err) *err = kErrNotListedFile;
    return nullptr;
  }
  return std::make_unique<WatchedSource>(std::move(src), std::move(clock));
}

// Compares addresses, not contents, so rec must point into the job list itself. With lastIndex_ at
// 4, records 4 and 5 are tried before the full scan. A miss gives -1 and leaves lastIndex_ as it
// was.
int RunFiles::RecordIndexOf(const FileRecord* rec) {
  if (!rec || !jobs_) return -1;
  // The walk goes from one record to the next: look there first.
  const int n = jobs_->Count();
  for (int i : {lastIndex_, lastIndex_ + 1})
    if (i >= 0 && i < n && &jobs_->At(i) == rec) return lastIndex_ = i;
  for (int i = 0; i < n; ++i)
    if (&jobs_->At(i) == rec) return lastIndex_ = i;
  return -1;
}

std::string RunFiles::SourceNameOf(int record) const {
  if (!jobs_ || record < 0 || record >= jobs_->Count()) return {};
  const std::string source = NormalisePath(jobs_->At(record).SourcePath);
  // Without a '/', rfind gives npos, and npos + 1 wraps to 0: the whole string is the name.
  return source.substr(source.rfind('/') + 1);
}

// Splits "/out/a/b.jpg" into folder "/out/a/" and name "b.jpg"; a path without '/' goes under the
// empty folder. Each record has at most one name per folder, that of its latest file there.
void RunFiles::NoteWritten(const std::string& path, int record) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // written_.size() is the index the new entry is about to get; for a known folder try_emplace
  // keeps the old index.
  auto [it, added] = writtenIndex_.try_emplace(folder, written_.size());
  if (added) written_.push_back({folder, {}, {}});
  WrittenFolder& f = written_[it->second];
  // No record to credit: the folder is still listed, so Destinations includes it.
  if (record < 0) {
    UntidyLocked(folder, true);
    return;
  }
  // A record writes its files one after another: it is the last one here or not here.
  if (std::find(f.records.rbegin(), f.records.rend(), record) == f.records.rend()) f.records.push_back(record);
  if (name != SourceNameOf(record)) {
    f.names[record] = name;
    UntidyLocked(folder, true);
  } else {
    // Drops a name left from an earlier write, or WrittenPath would go on giving the old one.
    f.names.erase(record);
  }
  if (static_cast<std::size_t>(record) >= lastFolder_.size()) lastFolder_.resize(static_cast<std::size_t>(record) + 1, 0);
  lastFolder_[static_cast<std::size_t>(record)] = static_cast<uint32_t>(it->second + 1);
}

bool RunFiles::MakeLink(const std::string& target, const std::string& path, int* err) {
  if (!inner_.MakeLink(target, path, err)) return false;
  std::lock_guard g(mutex_);
  UntidyLocked(path, false);
  if (const int record = RecordIndexOf(state_.CurrentRecord.load()); record >= 0) links_[record] = path;
  return true;
}

std::string RunFiles::CopyOf(int record) const {
  std::lock_guard g(mutex_);
  if (record >= 0 && static_cast<std::size_t>(record) < lastFolder_.size() && lastFolder_[static_cast<std::size_t>(record)] > 0)
    return WrittenPath(written_[lastFolder_[static_cast<std::size_t>(record)] - 1], record);
  // A link counts only if the record has no written file.
  if (auto it = links_.find(record); it != links_.end()) return it->second;
  return {};
}

std::unique_ptr<DestFile> RunFiles::OpenDest(const std::string& path, DestOpen how, int* err) {
  std::unique_ptr<DestFile> dest = inner_.OpenDest(path, how, err);
  if (dest) {
    std::lock_guard g(mutex_);
    NoteWritten(path, RecordIndexOf(state_.CurrentRecord.load()));
  }
  return dest;
}

bool RunFiles::MakeDirs(const std::string& path, int* err) {
  std::string key = path;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  {
    std::lock_guard g(mutex_);
    if (madeFolders_.count(key)) {
      if (err) *err = 0;
      return true;
    }
  }
  bool made = false;
  if (!inner_.MakeDirsFresh(path, &made, err)) return false;
  std::lock_guard g(mutex_);
  // If "/out/a/b" is new, "/out/a" stops counting as holding only copies, while "/out/a/b" itself
  // starts as true.
  if (made) UntidyLocked(key, false);  // a folder in its parent
  madeFolders_.emplace(std::move(key), made);
  return true;
}

bool RunFiles::HoldsOnlyCopiesAtTheirNames(const std::string& folder) const {
  std::string key = folder;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  std::lock_guard g(mutex_);
  const auto it = madeFolders_.find(key);
  // A folder MakeDirs has not recorded gives false, as does one that was already there.
  return it != madeFolders_.end() && it->second;
}

void RunFiles::Untidy(const std::string& folder) {
  std::lock_guard g(mutex_);
  UntidyLocked(folder, true);
}

// With isFolder false the parent is marked: "/out/a/b.jpg" marks "/out/a", and "/b.jpg" marks "/".
// Keys must lose their trailing '/' to match those of MakeDirs. The flag only ever goes to false
// here, and unknown folders are not added.
void RunFiles::UntidyLocked(const std::string& pathOrFolder, bool isFolder) {
  std::string key = pathOrFolder;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (!isFolder) {
    const std::size_t slash = key.rfind('/');
    key = slash == std::string::npos ? std::string() : key.substr(0, slash == 0 ? 1 : slash);
  }
  if (auto it = madeFolders_.find(key); it != madeFolders_.end()) it->second = false;
}

bool RunFiles::Rename(const std::string& from, const std::string& to) {
  if (!inner_.Rename(from, to)) return false;
  std::lock_guard g(mutex_);
  UntidyLocked(to, false);
  // A copy renamed while its record is the current one (its mark, a name
  // the user chose): the record's file is now at `to`.
  const std::size_t slash = from.rfind('/');
  auto it = writtenIndex_.find(slash == std::string::npos ? std::string() : from.substr(0, slash + 1));
  if (it == writtenIndex_.end()) return true;
  const int record = RecordIndexOf(state_.CurrentRecord.load());
  WrittenFolder& f = written_[it->second];
  auto r = std::find(f.records.rbegin(), f.records.rend(), record);
  // Only a file credited to the current record under exactly this path is moved in the tables.
  if (record < 0 || r == f.records.rend() || WrittenPath(f, record) != from) return true;
  // A reverse iterator's base() is one element further on, so stepping once first gives the
  // element r refers to.
  f.records.erase(std::next(r).base());
  f.names.erase(record);
  // May add a folder to written_ and so move its elements: f must not be used after this.
  NoteWritten(to, record);
  return true;
}

// Takes no lock, so it can be used on the entries Destinations returned.
std::string RunFiles::WrittenPath(const WrittenFolder& f, int record) const {
  auto it = f.names.find(record);
  return f.folder + (it != f.names.end() ? it->second : SourceNameOf(record));
}

// Returns a copy, which the caller can walk without the lock while more files are noted.
std::vector<RunFiles::WrittenFolder> RunFiles::Destinations() const {
  std::lock_guard g(mutex_);
  return written_;
}

}  // namespace gleaner
