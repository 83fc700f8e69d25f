// The journal of a running task.
#include "engine/run_journal.h"

#include "engine/file_error.h"
#include "engine/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "engine/paths.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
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
    if (s[i] == '\0') return false;  // the writer escapes every control byte
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (i + 3 >= s.size() || s[i + 1] != 'x' || Hex(s[i + 2]) < 0 || Hex(s[i + 3]) < 0) return false;
    const char c = static_cast<char>(Hex(s[i + 2]) * 16 + Hex(s[i + 3]));
    if (c == '\0') return false;  // a path ends at a NUL for the system: another file than it names
    *out += c;
    i += 3;
  }
  return true;
}

bool IsSha256Hex(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return Hex(c) >= 0; });
}

// "<device> <inode> <change ns> <size> <path>": a copy as the run saw it.
std::string IdentityText(const FileIdentity& id, const std::string& path) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.changeNs) + " " +
         std::to_string(id.size) + " " + Escape(path);
}

// The lines that follow a completion: the copy as the run left it, and its map.
std::string CopyLines(size_t index, const std::shared_ptr<const CopyMade>& made) {
  if (!made || !made->finished || made->copy.inode == 0) return {};
  const std::string i = std::to_string(index) + " ";
  std::string text = "copy " + i + IdentityText(made->copy, made->path) + "\n";
  if (!made->mapPath.empty()) text += "map " + i + IdentityText(made->map, made->mapPath) + "\n";
  return text;
}

bool ReadIdentity(std::istringstream& f, FileIdentity* id, std::string* path) {
  std::string v;
  return (f >> id->device >> id->inode >> id->changeNs >> id->size >> v) && Unescape(v, path);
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
  std::string text = std::string("task ") + (t.net ? "net" : t.cd ? "cd" : "copy") + " " +
                     (t.list == SourceList::CheckedTree ? "tree" : "named") + "\n";
  for (const std::string& s : t.sources) text += "source " + Escape(s) + "\n";
  for (const VolumeIdentity& v : t.volumes)
    text += "volume " + Escape(v.uuid) + " " + Escape(v.device) + " " + Escape(v.fsType) + " " +
            Escape(v.mountPoint) + "\n";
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
  if (t.net) {
    set("lan_directory", j.lan_directory);
    num("keep_lan", j.keep_lan);
    num("lan_interval", j.lan_interval);
    num("lan_timeout", j.lan_timeout);
  }
  return text;
}

// One "set" line; unknown keys are left alone (a later version's options).
bool ReadSetting(const std::string& key, const std::string& value, JobSettings& j) {
  if (key == "copy_directory" || key == "lan_directory") {
    (key == "copy_directory" ? j.copy_directory : j.lan_directory) = value;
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
  else if (key == "keep_lan") j.keep_lan = n != 0;
  else if (key == "lan_interval") j.lan_interval = n;
  else if (key == "lan_timeout") j.lan_timeout = n;
  return true;
}

}  // namespace

int JournalContents::DoneCount() const {
  int n = 0;
  // A copy named complete counts too: its "done" was still waiting for a durable point.
  for (const JournalRecord& r : records) n += r.done || (r.copy && r.copy->finished) ? 1 : 0;
  return n;
}

std::string JournalFolder() { return StateFolder() + "journals/"; }

bool JournalLock::Take(const std::string& path, std::string* why) {
  Release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (why) *why = ErrnoText(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (why) *why = e == EWOULDBLOCK ? "in use by another process" : ErrnoText(e);
    return false;
  }
  // Locked, but maybe only once the holder had finished with it and removed
  // it (a resume that ended): the path must still name this file.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    ::close(fd);
    if (why) *why = "taken by another process";
    return false;
  }
  fd_ = fd;
  return true;
}

void JournalLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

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
  durableDue_ = false;
  lastDurable_ = std::chrono::steady_clock::now();
  if (!file_ || pendingDone_.empty()) return;
  // The copies first, then the lines that call them complete: a "done" line
  // is written only once its copy is on the disk.
  std::vector<int> errors;
  if (!copies_.empty()) files_.SyncFileSystems({copies_}, &errors);
  // Not on the disk: the completions stay unwritten (the run's own flush
  // reports it); a resume checks those copies.
  if (!errors.empty() && errors.front() != 0) return;
  int err = 0;
  const std::string lines = pendingDone_ + "sync\n";
  pendingDone_.clear();
  undurable_ = 0;
  if (!Write(lines, &err) || !file_->Sync(&err)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0) error_ = err ? err : EIO;
  }
}

// When the completions waiting become durable: at once or at durableAt_.
void RunJournal::ScheduleDurable() {
  if (pendingDone_.empty()) {
    durableDue_ = false;
    return;
  }
  using std::chrono::milliseconds;
  auto due = pendingSince_ + milliseconds(kDurableDelayMs);
  if (undurable_ >= kDurableBytes) due = std::min(due, lastDurable_ + milliseconds(kDurableIntervalMs));
  if (std::chrono::steady_clock::now() >= due) {
    MakeDurable();
  } else {
    durableDue_ = true;
    durableAt_ = due;
  }
}

// The copy in progress, once it exists: its inode tells a resume that the
// file at that path is the run's own (anything else there is someone else's).
void RunJournal::IdentifyPart(const Op& op) {
  if (!file_) return;
  FileIdentity id{};
  if (!files_.Identify(op.path, &id) || id.inode == 0) return;  // not made yet: asked again
  const std::string key = std::to_string(op.record) + " " + op.path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (partWritten_ == key && partId_.inode == id.inode && partId_.device == id.device) return;
  }
  int err = 0;
  if (!Write("part " + std::to_string(op.record) + " " + IdentityText(id, op.path) + "\n", &err)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_ == 0) error_ = err ? err : EIO;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  partWritten_ = key;
  partId_ = id;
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
      pendingDone_.clear();
      durableDue_ = false;
      if (!ReplaceFileWith(files_, path, text, &err)) return fail(err);
      file_ = files_.OpenDest(path, DestOpen::OpenExisting, &err);
      if (!file_) return fail(err);
      end_ = static_cast<int64_t>(text.size());
      lock_.Take(path, nullptr);  // where the journal is a real file (a test's layer has none)
      return;
    }
    case OpKind::Append: {
      // Positions and the copies made are written at once (a killed process
      // loses none of it); their completions wait for a durable point: each
      // forced flush also commits the file system's pending changes, which a
      // copy of many small files pays for dearly.
      if (!file_) return;
      if (!op.text.empty() && !Write(op.text, &err)) return fail(err);
      if (op.done.empty()) return;
      if (pendingDone_.empty()) pendingSince_ = std::chrono::steady_clock::now();
      pendingDone_ += op.done;
      undurable_ += std::max<int64_t>(op.weight, 1);
      return ScheduleDurable();
    }
    case OpKind::Identify:
      return IdentifyPart(op);
    case OpKind::Close:
    case OpKind::Remove:
      if (op.kind == OpKind::Close) MakeDurable();
      if (file_) file_->Close(&err);
      file_.reset();
      if (op.kind == OpKind::Remove && !writing_.empty()) files_.Remove(writing_);
      lock_.Release();
      return;
  }
}

void RunJournal::Start(const std::string& folder, const std::string& cwd, const std::vector<std::string>& args,
                       const JournalTask& task, const JobList& jobs) {
  if (active_) Close();
  files_.MakeDirs(folder);
  // A journal is used only from a folder no one else may write to (see
  // engine/journal_trust.h): our own folder is kept so.
  if (struct stat st {}; ::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022))
    ::chmod(folder.c_str(), st.st_mode & 07755);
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
  // To the nanosecond too: a copy made after it (its birth time) is one
  // this run made, even before the journal could name it.
  struct timespec exact {};
  ::clock_gettime(CLOCK_REALTIME, &exact);
  text += "started " + std::to_string(static_cast<long long>(now)) + " " +
          std::to_string(static_cast<long long>(exact.tv_sec) * 1000000000 + exact.tv_nsec) + "\n";
  text += "cwd " + Escape(cwd) + "\n";
  for (const std::string& a : args) text += "arg " + Escape(a) + "\n";
  if (task.volumes.size() == task.sources.size()) {
    text += WriteTask(task);
  } else {
    JournalTask identified = task;
    identified.volumes.clear();
    for (const std::string& s : task.sources) identified.volumes.push_back(IdentifyVolume(s));
    text += WriteTask(identified);
  }
  for (int i = 0; i < jobs.Count(); ++i)
    text += "file " + std::to_string(jobs.At(i).Size) + " " + Escape(jobs.At(i).SourcePath) + "\n";
  text += "begin\n";

  written_.assign(static_cast<size_t>(jobs.Count()), false);
  firstOpen_ = 0;
  lastRecord_ = -1;
  lastPosition_ = -1;
  nextSync_ = {};
  active_ = true;
  Post({.kind = OpKind::Header,
        .text = std::move(text),
        .path = path_,
        .copies = task.net ? task.settings.lan_directory : task.settings.copy_directory});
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
  std::string made, done;
  int64_t weight = 0;
  const size_t n = std::min(static_cast<size_t>(jobs.Count()), written_.size());
  for (size_t i = firstOpen_; i < n; ++i) {
    if (written_[i]) continue;
    const FileRecord& rec = jobs.At(static_cast<int>(i));
    const FileStatus st = rec.Status.load();
    if (&rec == busy) continue;
    if (st == FileStatus::Complete) {
      // Named (and its sum kept) now; called complete at the next durable point.
      made += CopyLines(i, rec.Copy());
      if (const std::string sum = rec.Sum(); !sum.empty()) made += "sum " + std::to_string(i) + " " + sum + "\n";
      done += "done " + std::to_string(i) + "\n";
      rec.ReleaseCopy();
      weight += std::max<int64_t>(rec.Size, 0) + kDurableFileWeight;
      written_[i] = true;
    } else if (st == FileStatus::Error) {
      written_[i] = true;  // not complete: a resume tries it again
    } else if (st == FileStatus::Skipped) {
      // What is at its copy's place is someone else's: a resume never takes
      // it for a copy the run made before it could name it.
      made += "kept " + std::to_string(i) + "\n";
      written_[i] = true;
    }
  }
  while (firstOpen_ < n && written_[firstOpen_]) ++firstOpen_;
  // The record in progress: what it holds of the source so far.
  std::string lines = std::move(made);
  int partIndex = -1;
  if (cur) {
    int index = -1;
    for (size_t i = firstOpen_ > 0 ? firstOpen_ - 1 : 0; i < n && index < 0; ++i)
      if (&jobs.At(static_cast<int>(i)) == cur) index = static_cast<int>(i);
    const int64_t pos = cur->ResumeOffset.load();
    if (index >= 0 && !written_[static_cast<size_t>(index)]) partIndex = index;
    if (index >= 0 && !written_[static_cast<size_t>(index)] && pos > 0 &&
        (index != lastRecord_ || pos != lastPosition_)) {
      lines += "pos " + std::to_string(index) + " " + std::to_string(pos) + "\n";
      lastRecord_ = index;
      lastPosition_ = pos;
    }
  }
  if (!lines.empty() || !done.empty())
    Post({.kind = OpKind::Append, .text = std::move(lines), .done = std::move(done), .weight = weight});
  // The copy in progress is looked at by the writer (a look at the
  // destination never holds the caller) until its line is written.
  if (partIndex >= 0) {
    const std::shared_ptr<const CopyMade> made = cur->Copy();
    if (made && !made->finished && !made->path.empty()) {
      const std::string key = std::to_string(partIndex) + " " + made->path;
      bool written = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        written = partWritten_ == key;
      }
      if (!written || key != partPosted_) {
        partPosted_ = key;
        Post({.kind = OpKind::Identify, .path = made->path, .record = partIndex});
      }
    }
  }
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

std::string SourceVolumeProblem(const JournalTask& task) {
  for (size_t i = 0; i < task.sources.size() && i < task.volumes.size(); ++i) {
    const VolumeIdentity& was = task.volumes[i];
    if (was.uuid.empty() && was.device.empty()) continue;  // not known when the task began
    const VolumeIdentity now = IdentifyVolume(task.sources[i]);
    if (SameVolume(was, now)) continue;
    std::string text = FormatText(msg::ResumeOtherVolume, task.sources[i], DescribeVolume(was), DescribeVolume(now));
    if (const std::vector<std::string> at = FindVolume(was); !at.empty())
      text += " " + FormatText(msg::ResumeVolumeAt, at.front());
    return text;
  }
  return {};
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
        long long ns = 0;
        if (f >> ns) j.startedNs = ns;
      } else if (key == "cwd" && (f >> v) && Unescape(v, &s)) {
        j.cwd = s;
      } else if (key == "arg" && (f >> v) && Unescape(v, &s)) {
        j.args.push_back(s);
      } else if (key == "task" && (f >> v >> s) && (v == "copy" || v == "cd" || v == "net") &&
                 (s == "named" || s == "tree")) {
        j.hasTask = true;
        j.task.cd = v == "cd";
        j.task.net = v == "net";
        j.task.list = s == "tree" ? SourceList::CheckedTree : SourceList::Named;
      } else if (key == "source" && (f >> v) && Unescape(v, &s)) {
        j.task.sources.push_back(s);
      } else if (key == "volume") {
        std::string a, b, c, d;
        VolumeIdentity vol;
        if (!(f >> a >> b >> c >> d) || !Unescape(a, &vol.uuid) || !Unescape(b, &vol.device) ||
            !Unescape(c, &vol.fsType) || !Unescape(d, &vol.mountPoint)) {
          if (error) *error = "broken header";
          return false;
        }
        j.task.volumes.push_back(std::move(vol));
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
    if (key == "done" || key == "sum") {
      JournalRecord& r = j.records[index];
      if (key == "done") {
        r.done = true;
        unvouched.push_back(index);
      }
      std::string sum;
      if ((f >> sum) && IsSha256Hex(sum)) r.sum = sum;
    } else if (key == "kept") {
      j.records[index].kept = true;
    } else if (key == "pos") {
      int64_t pos = 0;
      if (f >> pos) j.records[index].position = pos;
    } else if (key == "part" || key == "copy" || key == "map") {
      FileIdentity id{};
      std::string p;
      if (!ReadIdentity(f, &id, &p)) continue;
      std::optional<CopyMade>& made = j.records[index].copy;
      if (key == "part") {
        // A completed copy's own lines say more than a look at it in progress.
        if (!made || !made->finished) made = CopyMade{.path = p, .copy = id};
      } else if (key == "copy") {
        made = CopyMade{.path = p, .copy = id, .finished = true};
      } else if (made && made->finished) {
        made->mapPath = p;
        made->map = id;
      }
    }
  }
  if (!body) {
    if (error) *error = "unfinished header";
    return false;
  }
  *out = std::move(j);
  return true;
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
