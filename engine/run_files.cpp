#include "engine/run_files.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace gleaner {

namespace {

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
  int64_t Size(int* err) override { return inner_->Size(err); }
  std::size_t ReadAlignment() const override { return inner_->ReadAlignment(); }
  bool Attributes(uint32_t* mode, std::time_t* mtime) override { return inner_->Attributes(mode, mtime); }
  bool Identity(uint64_t* device, uint64_t* inode) override { return inner_->Identity(device, inode); }

 private:
  std::unique_ptr<SourceFile> inner_;
  std::shared_ptr<RunFiles::StallClock> clock_;
};

}  // namespace

RunFiles::RunFiles(FileLayer& inner, RunState& state, JobList* jobs, RunEvents* events, RunMode mode,
                   std::function<bool()> stopping)
    : inner_(inner), state_(state), jobs_(jobs), events_(events), mode_(mode), stopping_(std::move(stopping)) {
  state_.StalledSeconds = 0;
  watcher_ = std::thread([this] { Watch(); });
}

RunFiles::~RunFiles() {
  {
    std::lock_guard g(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  watcher_.join();
  std::lock_guard g(mutex_);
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
    cv_.wait_for(lk, std::chrono::milliseconds(250));
    const int64_t since = clock_->sinceUs.load();
    const int64_t seconds = since > 0 ? (NowUs() - since) / 1000000 : 0;
    Report(static_cast<int32_t>(std::min<int64_t>(seconds, INT32_MAX)));
  }
}

int64_t RunFiles::StallClock::Start() {
  const int64_t now = NowUs();
  sinceUs = now;
  return now;
}

void RunFiles::StallClock::End(int64_t token) {
  // A read abandoned earlier that comes back late leaves a newer one's time alone.
  int64_t expected = token;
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
  if (inode != 0 && src->Identity(&d, &i) && (d != device || i != inode)) {
    if (err) *err = kErrNotListedFile;
    return nullptr;
  }
  return std::make_unique<WatchedSource>(std::move(src), std::move(clock));
}

int RunFiles::RecordIndexOf(const FileRecord* rec) {
  if (!rec || !jobs_) return -1;
  if (recordIndex_.empty())
    for (int i = 0; i < jobs_->Count(); ++i) recordIndex_[&jobs_->At(i)] = i;
  auto it = recordIndex_.find(rec);
  return it == recordIndex_.end() ? -1 : it->second;
}

std::unique_ptr<DestFile> RunFiles::OpenDest(const std::string& path, DestOpen how, int* err) {
  std::unique_ptr<DestFile> dest = inner_.OpenDest(path, how, err);
  if (dest) {
    std::lock_guard g(mutex_);
    const int record = RecordIndexOf(state_.CurrentRecord.load());
    auto it = writtenIndex_.find(path);
    if (it == writtenIndex_.end()) {
      writtenIndex_[path] = written_.size();
      written_.push_back({path, {}});
      it = writtenIndex_.find(path);
    }
    std::vector<int>& records = written_[it->second].records;
    if (record >= 0 && std::find(records.begin(), records.end(), record) == records.end()) records.push_back(record);
    if (record >= 0) lastWritten_[record] = it->second;
  }
  return dest;
}

bool RunFiles::MakeLink(const std::string& target, const std::string& path, int* err) {
  if (!inner_.MakeLink(target, path, err)) return false;
  std::lock_guard g(mutex_);
  if (const int record = RecordIndexOf(state_.CurrentRecord.load()); record >= 0) links_[record] = path;
  return true;
}

std::string RunFiles::CopyOf(int record) const {
  std::lock_guard g(mutex_);
  if (auto it = lastWritten_.find(record); it != lastWritten_.end()) return written_[it->second].path;
  if (auto it = links_.find(record); it != links_.end()) return it->second;
  return {};
}

bool RunFiles::Rename(const std::string& from, const std::string& to) {
  if (!inner_.Rename(from, to)) return false;
  std::lock_guard g(mutex_);
  auto it = writtenIndex_.find(from);
  if (it != writtenIndex_.end()) {
    const std::size_t i = it->second;
    writtenIndex_.erase(it);
    written_[i].path = to;
    writtenIndex_[to] = i;
  }
  return true;
}

std::vector<RunFiles::Written> RunFiles::Destinations() const {
  std::lock_guard g(mutex_);
  return written_;
}

}  // namespace gleaner
