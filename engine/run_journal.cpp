// The journal of a running task.
#include "engine/run_journal.h"

#include "engine/file_error.h"
#include "engine/temp_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "engine/paths.h"
#include "engine/rescue_map.h"
#include "util/sha256.h"
#include "util/utils.h"

namespace gleaner {

namespace {

constexpr const char* kMagic = "gleaner-journal 1";

// Fields are written with control bytes, spaces and "\" escaped, so a line
// always holds one record.
std::string Escape(const std::string& s) {
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f || c == '\\') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? std::string("\\e") : out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  if (s == "\\e") return true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (i + 3 >= s.size() || s[i + 1] != 'x' || Hex(s[i + 2]) < 0 || Hex(s[i + 3]) < 0) return false;
    *out += static_cast<char>(Hex(s[i + 2]) * 16 + Hex(s[i + 3]));
    i += 3;
  }
  return true;
}

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// The last bytes before pos are the same in the copy and in the source.
bool CopyHolds(FileLayer& files, const std::string& source, const std::string& copy, int64_t pos) {
  constexpr int64_t kCheck = 4096;
  if (files.FileSize(copy) < pos) return false;
  const int64_t from = pos > kCheck ? (pos - kCheck) / kCheck * kCheck : 0;
  const int64_t len = pos - from;
  int err = 0;
  std::unique_ptr<SourceFile> src = files.OpenSource(source, true, &err);
  std::unique_ptr<SourceFile> dst = files.OpenSource(copy, false, &err);
  if (!src || !dst) return false;
  const size_t align = std::max<size_t>(src->ReadAlignment(), 8);
  const size_t bytes = (static_cast<size_t>(kCheck) * 2 + align - 1) / align * align;
  std::unique_ptr<char, AlignedFree> a(static_cast<char*>(std::aligned_alloc(align, bytes)));
  std::unique_ptr<char, AlignedFree> b(static_cast<char*>(std::aligned_alloc(align, bytes)));
  if (!a || !b) return false;
  const int64_t want = (len + static_cast<int64_t>(align) - 1) / static_cast<int64_t>(align) *
                       static_cast<int64_t>(align);
  if (src->ReadAt(from, a.get(), want, &err) < len) return false;
  if (dst->ReadAt(from, b.get(), len, &err) < len) return false;
  return std::memcmp(a.get(), b.get(), static_cast<size_t>(len)) == 0;
}

bool IsSha256Hex(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return Hex(c) >= 0; });
}

std::string Marked(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.substr(0, slash + 1) + "!_" + path.substr(slash + 1);
}

// The pace of the checks: the caller's progress hook at most every interval,
// and its cancel.
class CheckPace {
 public:
  explicit CheckPace(const JournalCheckHooks& hooks) : hooks_(hooks), last_(std::chrono::steady_clock::now()) {}
  // False once the checks are cancelled.
  bool Go() {
    if (cancelled_) return false;
    if (!hooks_.progress && !hooks_.cancelled) return true;
    if (hooks_.progress && std::chrono::steady_clock::now() - last_ >= hooks_.progressInterval) {
      hooks_.progress();
      last_ = std::chrono::steady_clock::now();
    }
    if (hooks_.cancelled && hooks_.cancelled()) cancelled_ = true;
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }

 private:
  const JournalCheckHooks& hooks_;
  std::chrono::steady_clock::time_point last_;
  bool cancelled_ = false;
};

// A completion after the last durable point: its copy must still be whole
// (a damaged copy, holding zeroes, only its size). A clean copy whose SHA-256
// the journal kept is read whole and compared with it, so the source is not
// read again; without one, its end is compared with the source's. A cancel
// during the read-back says false too: the caller asks pace which it was.
bool CompletedCopyHolds(FileLayer& files, const JournalRecord& j, const FileRecord& rec, const std::string& dest,
                        CheckPace& pace) {
  if (j.vouched) return true;
  if (files.FileSize(Marked(dest)) == rec.Size && !files.Exists(dest)) return true;
  if (files.FileSize(dest) != rec.Size) return false;
  if (j.sum.empty()) return rec.Size == 0 || CopyHolds(files, rec.SourcePath, dest, rec.Size);
  int err = 0;
  std::unique_ptr<SourceFile> f = files.OpenSource(dest, false, &err);
  if (!f) return false;
  Sha256 hash;
  std::string chunk(1 << 16, '\0');
  for (int64_t off = 0; off < rec.Size;) {
    if (off > 0 && !pace.Go()) return false;
    const int64_t n = f->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), &err);
    if (n <= 0) return false;
    hash.Update(chunk.data(), static_cast<size_t>(n));
    off += n;
  }
  return hash.HexFinal() == j.sum;
}

// How long after the journal's last line the interrupted run may still have
// changed a copy: the writer lags the copy by up to its interval, more while
// it waits for a flush of the copies' disk.
constexpr std::time_t kRunLagSeconds = 60;

// A change at `changed` came after the interrupted run can have made it.
bool AfterRun(const JournalContents& journal, std::time_t changed) {
  return journal.lastWritten > 0 && changed > journal.lastWritten + kRunLagSeconds;
}

// The copy at dest was changed after the interrupted run can have changed it:
// someone else put it there since, and a resume never removes it (it is
// asked about as any existing file).
bool ChangedAfterRun(FileLayer& files, const JournalContents& journal, const std::string& dest) {
  std::time_t changed = 0;
  return files.ChangeTime(dest, &changed) && AfterRun(journal, changed);
}

// The copy at dest was written (or had its times set) while the task ran.
bool WrittenByRun(FileLayer& files, const JournalContents& journal, const std::string& dest) {
  std::time_t changed = 0;
  return journal.started > 0 && files.ChangeTime(dest, &changed) && changed >= journal.started &&
         !AfterRun(journal, changed);
}

// A record the journal has no line for, whose copy the interrupted run wrote
// (WrittenByRun) and finished: the source's size and modification time (set
// as a copy's last step), no rescue map beside it (a damaged copy keeps one
// when the task keeps maps), and its end the source's.
bool FinishedUnrecorded(FileLayer& files, const JournalContents& journal, const JournalRecord& j,
                        const FileRecord& rec, const std::string& dest) {
  if (!journal.task.settings.rescue_map) return false;
  std::time_t copyTime = 0, sourceTime = 0;
  if (files.FileSize(dest) != rec.Size || j.size != rec.Size || files.Exists(MapPathFor(dest))) return false;
  if (!files.ModificationTime(dest, &copyTime) || !files.ModificationTime(rec.SourcePath, &sourceTime) ||
      copyTime != sourceTime)
    return false;
  return rec.Size == 0 || CopyHolds(files, rec.SourcePath, dest, rec.Size);
}

bool ReadAll(FileLayer& files, const std::string& path, std::string* text, int* err) {
  std::unique_ptr<SourceFile> f = files.OpenSource(path, false, err);
  if (!f) return false;
  std::string chunk(1 << 16, '\0');
  for (int64_t off = 0;;) {
    int64_t n = f->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), err);
    if (n < 0 || (n == 0 && *err != 0)) return false;
    if (n == 0) return true;
    text->append(chunk.data(), static_cast<size_t>(n));
    off += n;
  }
}

// The task's lines: what the job list was built from and the copy's options.
std::string WriteTask(const JournalTask& t) {
  std::string text = std::string("task ") + (t.cd ? "cd" : "copy") + " " +
                     (t.list == SourceList::CheckedTree ? "tree" : "named") + "\n";
  for (const std::string& s : t.sources) text += "source " + Escape(s) + "\n";
  const JobSettings& j = t.settings;
  auto set = [&](const char* key, const std::string& value) {
    text += std::string("set ") + key + " " + Escape(value) + "\n";
  };
  auto num = [&](const char* key, long long v) { set(key, std::to_string(v)); };
  num("copy_count", j.copy_count);
  num("copy_interval", j.copy_interval);
  num("copy_mode", j.copy_mode);
  num("skipblock", j.skipblock);
  num("damages", j.damages);
  num("keep_copy", j.keep_copy);
  num("mark", j.mark);
  num("rescue_map", j.rescue_map);
  num("good_first", j.good_first);
  num("verify", j.verify);
  num("checksum_list", j.checksum_list);
  set("copy_directory", j.copy_directory);
  return text;
}

// One "set" line; unknown keys are left alone (a later version's options).
bool ReadSetting(const std::string& key, const std::string& value, JobSettings& j) {
  if (key == "copy_directory") {
    j.copy_directory = value;
    return true;
  }
  char* end = nullptr;
  const long long v = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  const int32_t n = static_cast<int32_t>(v);
  if (key == "copy_count") j.copy_count = n;
  else if (key == "copy_interval") j.copy_interval = n;
  else if (key == "copy_mode") j.copy_mode = n != 0;
  else if (key == "skipblock") j.skipblock = n != 0;
  else if (key == "damages") j.damages = n;
  else if (key == "keep_copy") j.keep_copy = n != 0;
  else if (key == "mark") j.mark = n != 0;
  else if (key == "rescue_map") j.rescue_map = n != 0;
  else if (key == "good_first") j.good_first = n != 0;
  else if (key == "verify") j.verify = n != 0;
  else if (key == "checksum_list") j.checksum_list = n != 0;
  return true;
}

}  // namespace

int JournalContents::DoneCount() const {
  int n = 0;
  for (const JournalRecord& r : records) n += r.done ? 1 : 0;
  return n;
}

std::string JournalFolder() { return StateFolder() + "journals/"; }

RunJournal::~RunJournal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void RunJournal::Post(Op op) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines queued behind lines are one write and one forced flush.
    if (op.kind == OpKind::Append && !queue_.empty() && queue_.back().kind == OpKind::Append) {
      queue_.back().text += op.text;
      queue_.back().done += op.done;
      queue_.back().weight += op.weight;
    } else {
      queue_.push_back(std::move(op));
    }
    if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
  }
  cv_.notify_all();
}

void RunJournal::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A durable point held back by its minimum interval comes when that has
    // passed, also when nothing else comes.
    auto ready = [this] { return stop_ || !queue_.empty(); };
    if (durableDue_) cv_.wait_until(lock, durableAt_, ready);
    else cv_.wait(lock, ready);
    if (queue_.empty()) {
      if (stop_) return;  // stopping, nothing left
      busy_ = true;
      lock.unlock();
      MakeDurable();
      lock.lock();
      busy_ = false;
      cv_.notify_all();
      continue;
    }
    Op op = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    Execute(op);
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

bool RunJournal::Write(const std::string& lines, int* err) {
  if (!file_->WriteAt(end_, lines.data(), static_cast<int64_t>(lines.size()), err) || !file_->Flush(err))
    return false;
  end_ += static_cast<int64_t>(lines.size());
  return true;
}

void RunJournal::MakeDurable() {
  undurable_ = 0;
  durableDue_ = false;
  lastDurable_ = std::chrono::steady_clock::now();
  if (!file_) return;
  // The copies first, then the mark that vouches for them: a completion
  // written before a "sync" line is on the disk with its copy.
  std::vector<int> errors;
  if (!copies_.empty()) files_.SyncFileSystems({copies_}, &errors);
  int err = 0;
  if (!errors.empty() && errors.front() != 0) return;  // the run's own flush reports it
  if (!Write("sync\n", &err) || !file_->Sync(&err)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0) error_ = err ? err : EIO;
  }
}

void RunJournal::Execute(Op& op) {
  int err = 0;
  auto fail = [&](int e) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0) error_ = e ? e : EIO;
  };
  switch (op.kind) {
    case OpKind::Header: {
      // The header lands whole or not at all: a temporary file, flushed, renamed.
      const std::string& path = op.path;
      const std::string& text = op.text;
      writing_ = path;
      copies_ = op.copies;
      undurable_ = 0;
      durableDue_ = false;
      if (!ReplaceFileWith(files_, path, text, &err)) return fail(err);
      file_ = files_.OpenDest(path, DestOpen::OpenExisting, &err);
      if (!file_) return fail(err);
      end_ = static_cast<int64_t>(text.size());
      return;
    }
    case OpKind::Append: {
      // Written at once (a killed process loses none of it), forced to the
      // disk with the copies only at a durable point: each forced flush also
      // commits the file system's pending changes, which a copy of many
      // small files pays for dearly.
      if (!file_) return;
      const std::string lines = op.text + op.done;
      if (!Write(lines, &err)) return fail(err);
      if (op.done.empty()) return;
      undurable_ += std::max<int64_t>(op.weight, 1);
      if (undurable_ < kDurableBytes || durableDue_) return;
      durableAt_ = lastDurable_ + std::chrono::milliseconds(kDurableIntervalMs);
      if (lastDurable_ == std::chrono::steady_clock::time_point{} || std::chrono::steady_clock::now() >= durableAt_)
        MakeDurable();
      else
        durableDue_ = true;
      return;
    }
    case OpKind::Close:
    case OpKind::Remove:
      if (op.kind == OpKind::Close && undurable_ > 0) MakeDurable();
      if (file_) file_->Close(&err);
      file_.reset();
      if (op.kind == OpKind::Remove && !writing_.empty()) files_.Remove(writing_);
      return;
  }
}

void RunJournal::Start(const std::string& folder, const std::string& cwd, const std::vector<std::string>& args,
                       const JournalTask& task, const JobList& jobs) {
  if (active_) Close();
  files_.MakeDirs(folder);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &tm);
  // Two tasks of one process within a second get names of their own.
  static std::atomic<int> serial{0};
  std::string base = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name + "-" +
                     std::to_string(::getpid());
  if (const int n = serial++; n > 0) base += "-" + std::to_string(n);
  path_ = base + ".journal";

  std::string text = std::string(kMagic) + "\n";
  text += "started " + std::to_string(static_cast<long long>(now)) + "\n";
  text += "cwd " + Escape(cwd) + "\n";
  for (const std::string& a : args) text += "arg " + Escape(a) + "\n";
  text += WriteTask(task);
  for (int i = 0; i < jobs.Count(); ++i)
    text += "file " + std::to_string(jobs.At(i).Size) + " " + Escape(jobs.At(i).SourcePath) + "\n";
  text += "begin\n";

  written_.assign(static_cast<size_t>(jobs.Count()), false);
  firstOpen_ = 0;
  lastRecord_ = -1;
  lastPosition_ = -1;
  nextSync_ = {};
  active_ = true;
  Post({.kind = OpKind::Header, .text = std::move(text), .path = path_, .copies = task.settings.copy_directory});
}

void RunJournal::Sample(const JobList& jobs, const RunState& state, bool force) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now < nextSync_) return;
  nextSync_ = now + std::chrono::milliseconds(kSyncIntervalMs);
  // The worker may still be finishing the current record (its "!_" mark):
  // it counts once the worker has left it.
  const FileRecord* cur = state.CurrentRecord.load();
  const FileRecord* busy = state.JobRunning.load() ? cur : nullptr;
  std::string done;
  int64_t weight = 0;
  const size_t n = std::min(static_cast<size_t>(jobs.Count()), written_.size());
  for (size_t i = firstOpen_; i < n; ++i) {
    if (written_[i]) continue;
    const FileRecord& rec = jobs.At(static_cast<int>(i));
    const FileStatus st = rec.Status.load();
    if (&rec == busy) continue;
    if (st == FileStatus::Complete) {
      const std::string sum = rec.Sum();
      done += "done " + std::to_string(i) + (sum.empty() ? "" : " " + sum) + "\n";
      weight += std::max<int64_t>(rec.Size, 0) + kDurableFileWeight;
      written_[i] = true;
    } else if (st == FileStatus::Error) {
      written_[i] = true;  // not complete: a resume tries it again
    }
  }
  while (firstOpen_ < n && written_[firstOpen_]) ++firstOpen_;
  // The record in progress: what it holds of the source so far.
  std::string lines;
  if (cur) {
    int index = -1;
    for (size_t i = firstOpen_ > 0 ? firstOpen_ - 1 : 0; i < n && index < 0; ++i)
      if (&jobs.At(static_cast<int>(i)) == cur) index = static_cast<int>(i);
    const int64_t pos = cur->ResumeOffset.load();
    if (index >= 0 && !written_[static_cast<size_t>(index)] && pos > 0 &&
        (index != lastRecord_ || pos != lastPosition_)) {
      lines += "pos " + std::to_string(index) + " " + std::to_string(pos) + "\n";
      lastRecord_ = index;
      lastPosition_ = pos;
    }
  }
  if (!lines.empty() || !done.empty())
    Post({.kind = OpKind::Append, .text = std::move(lines), .done = std::move(done), .weight = weight});
}

void RunJournal::Finish() {
  if (!active_) return;
  active_ = false;
  Post({.kind = OpKind::Remove});
}

void RunJournal::Close() {
  if (!active_) return;
  active_ = false;
  Post({.kind = OpKind::Close});
}

void RunJournal::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

int RunJournal::Error() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex_));
  return error_;
}

bool ReadJournal(FileLayer& files, const std::string& path, JournalContents* out, std::string* error) {
  std::string text;
  int err = 0;
  if (!ReadAll(files, path, &text, &err)) {
    if (error) *error = ErrnoText(err);
    return false;
  }
  JournalContents j;
  j.path = path;
  files.ModificationTime(path, &j.lastWritten);
  // Only whole lines count: the last one may have been cut by the crash.
  const size_t lastNewline = text.rfind('\n');
  text = lastNewline == std::string::npos ? std::string() : text.substr(0, lastNewline + 1);
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) {
    if (error) *error = "not a journal";
    return false;
  }
  bool body = false;
  std::vector<size_t> unvouched;  // completions since the last durable point
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key;
    f >> key;
    if (!body) {
      std::string v, s;
      if (key == "begin") {
        body = true;
      } else if (key == "started") {
        long long t = 0;
        f >> t;
        j.started = static_cast<std::time_t>(t);
      } else if (key == "cwd" && (f >> v) && Unescape(v, &s)) {
        j.cwd = s;
      } else if (key == "arg" && (f >> v) && Unescape(v, &s)) {
        j.args.push_back(s);
      } else if (key == "task" && (f >> v >> s) && (v == "copy" || v == "cd") && (s == "named" || s == "tree")) {
        j.hasTask = true;
        j.task.cd = v == "cd";
        j.task.list = s == "tree" ? SourceList::CheckedTree : SourceList::Named;
      } else if (key == "source" && (f >> v) && Unescape(v, &s)) {
        j.task.sources.push_back(s);
      } else if (key == "set") {
        std::string name, value;
        if (!(f >> name >> v) || !Unescape(v, &value) || !ReadSetting(name, value, j.task.settings)) {
          if (error) *error = "broken setting";
          return false;
        }
      } else if (key == "file") {
        JournalRecord r;
        if (!(f >> r.size >> v) || !Unescape(v, &r.source)) {
          if (error) *error = "broken job list";
          return false;
        }
        j.records.push_back(std::move(r));
      } else {
        if (error) *error = "broken header";
        return false;
      }
      continue;
    }
    if (key == "sync") {
      for (size_t i : unvouched) j.records[i].vouched = true;
      unvouched.clear();
      continue;
    }
    size_t index = 0;
    if (!(f >> index) || index >= j.records.size()) continue;
    if (key == "done") {
      JournalRecord& r = j.records[index];
      r.done = true;
      unvouched.push_back(index);
      std::string sum;
      if ((f >> sum) && IsSha256Hex(sum)) r.sum = sum;
    } else if (key == "pos") {
      int64_t pos = 0;
      if (f >> pos) j.records[index].position = pos;
    }
  }
  if (!body) {
    if (error) *error = "unfinished header";
    return false;
  }
  *out = std::move(j);
  return true;
}

std::optional<std::vector<int>> ApplyJournal(const JournalContents& journal, JobList& jobs, const std::string& to,
                                             bool keep, FileLayer& files, RunState& state,
                                             const JournalCheckHooks& hooks) {
  std::map<std::string, const JournalRecord*> known;
  for (const JournalRecord& r : journal.records) known[r.source] = &r;
  CheckPace pace(hooks);
  std::vector<int> done;
  // Completed before: in place, so done, but never read by the coming run.
  auto complete = [&](int i, FileRecord& rec) {
    rec.Status = FileStatus::Complete;
    done.push_back(i);
    state.FilesCopied += 1;
    state.BytesDone += rec.Size;
  };
  for (int i = 0; i < jobs.Count(); ++i) {
    if (!pace.Go()) return std::nullopt;
    FileRecord& rec = jobs.At(i);
    auto it = known.find(rec.SourcePath);
    if (it == known.end() || it->second->size != rec.Size) continue;  // new or changed: copied as usual
    const JournalRecord& j = *it->second;
    const std::string dest = DestinationFor(rec.SourcePath, to, keep, files.MountPointOf(rec.SourcePath));
    if (j.done) {
      const bool holds = CompletedCopyHolds(files, j, rec, dest, pace);
      // Cut short, the read-back says nothing about the copy: it stays.
      if (pace.Cancelled()) return std::nullopt;
      if (holds) {
        complete(i, rec);
        if (!j.sum.empty()) rec.SetSum(j.sum);
        if (files.Exists(Marked(dest))) {
          state.FilesWithBadSectors += 1;
          RescueMap map;
          if (LoadRescueMap(files, MapPathFor(Marked(dest)), &map, nullptr) && map.sectorSize > 0)
            state.BadSectors += static_cast<int32_t>((map.BytesWith(RescueMap::kBad) + map.sectorSize - 1) /
                                                     map.sectorSize);
        }
      } else if (files.Exists(dest) && !ChangedAfterRun(files, journal, dest)) {
        // Said complete, but not vouched for and not what the copy holds (a
        // power cut took it): copied again.
        files.Remove(dest);
        files.Remove(MapPathFor(dest));
      }
    } else if (j.position == 0 && WrittenByRun(files, journal, dest)) {
      if (FinishedUnrecorded(files, journal, j, rec, dest)) {
        // Finished in the moment before the crash, after the journal's last
        // line: complete, only without a known SHA-256.
        complete(i, rec);
      } else {
        // The interrupted run's own copy, of which the journal knows nothing:
        // written again from the start (asking about it would be asking about
        // our own file).
        files.Remove(dest);
        files.Remove(MapPathFor(dest));
      }
    } else if (j.position > 0) {
      // The last writes of a killed run may not have reached the copy (they
      // are gathered into large ones): it continues where the copy ends.
      const int64_t have = files.FileSize(dest);
      const int64_t at = have >= 0 && have < j.position ? have : j.position;
      if (at > 0 && CopyHolds(files, rec.SourcePath, dest, at)) {
        rec.ResumeOffset = at;
      } else if (files.Exists(dest) && !ChangedAfterRun(files, journal, dest)) {
        // The interrupted run's own partial copy: written again from the start.
        files.Remove(dest);
        files.Remove(MapPathFor(dest));
      }
    }
  }
  state.ConflictAnswerValue = ConflictAnswer::Append;
  return done;
}

bool JournalOwnerAlive(const std::string& path) {
  // <date>-<time>-<pid>[-<serial>].journal
  const std::string name = path.substr(path.rfind('/') + 1);
  const size_t first = name.find('-');
  const size_t second = first == std::string::npos ? first : name.find('-', first + 1);
  if (second == std::string::npos) return false;
  char* end = nullptr;
  const long pid = std::strtol(name.c_str() + second + 1, &end, 10);
  if (pid <= 0 || (*end != '-' && *end != '.') || pid == static_cast<long>(::getpid())) return false;
  // The id may have gone to another program since: only ours count.
  std::string comm;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) comm = buf;
    std::fclose(f);
  }
  return comm.rfind("gleaner", 0) == 0;
}

std::vector<std::string> ListJournals(const std::string& folder) {
  std::vector<std::pair<std::time_t, std::string>> found;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".journal") != 0) continue;
      const std::string path = (folder.back() == '/' ? folder : folder + "/") + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.emplace_back(st.st_mtime, path);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace gleaner
