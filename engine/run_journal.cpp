// The journal of a running task.
#include "engine/run_journal.h"

#include "engine/file_error.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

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

}  // namespace

bool RunJournal::Start(const std::string& folder, const std::string& cwd, const std::vector<std::string>& args,
                       const JobList& jobs, int* err) {
  files_.MakeDirs(folder);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &tm);
  std::string base = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name + "-" +
                     std::to_string(::getpid());
  path_ = base + ".journal";

  std::string text = std::string(kMagic) + "\n";
  text += "started " + std::to_string(static_cast<long long>(now)) + "\n";
  text += "cwd " + Escape(cwd) + "\n";
  for (const std::string& a : args) text += "arg " + Escape(a) + "\n";
  for (int i = 0; i < jobs.Count(); ++i)
    text += "file " + std::to_string(jobs.At(i).Size) + " " + Escape(jobs.At(i).SourcePath) + "\n";
  text += "begin\n";

  const std::string tmp = path_ + ".tmp";
  std::unique_ptr<DestFile> f = files_.OpenDest(tmp, DestOpen::CreateTruncate, err);
  if (!f) return false;
  bool ok = f->WriteAt(0, text.data(), static_cast<int64_t>(text.size()), err) && f->Sync(err);
  int ce = 0;
  ok = f->Close(&ce) && ok;
  if (!ok || !files_.Rename(tmp, path_)) {
    if (*err == 0) *err = ce ? ce : EIO;
    files_.Remove(tmp);
    return false;
  }
  file_ = files_.OpenDest(path_, DestOpen::OpenExisting, err);
  if (!file_) return false;
  end_ = static_cast<int64_t>(text.size());
  written_.assign(static_cast<size_t>(jobs.Count()), false);
  return true;
}

void RunJournal::Sample(const JobList& jobs, const RunState& state, bool force) {
  if (!file_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now < nextSync_) return;
  std::string lines;
  const int n = std::min(jobs.Count(), static_cast<int>(written_.size()));
  for (int i = 0; i < n; ++i) {
    const int32_t st = jobs.At(i).Status.load();
    if (!written_[static_cast<size_t>(i)] && (st == fsComplete || st == fsError)) {
      lines += "done " + std::to_string(i) + "\n";
      written_[static_cast<size_t>(i)] = true;
    }
  }
  // The record in progress: what it holds of the source so far.
  if (const TFileInf* cur = state.CurrentRecord.load()) {
    int index = -1;
    for (int i = 0; i < n; ++i)
      if (&jobs.At(i) == cur) index = i;
    const int64_t pos = cur->ResumeOffset.load();
    if (index >= 0 && !written_[static_cast<size_t>(index)] && pos > 0 &&
        (index != lastRecord_ || pos != lastPosition_)) {
      lines += "pos " + std::to_string(index) + " " + std::to_string(pos) + "\n";
      lastRecord_ = index;
      lastPosition_ = pos;
    }
  }
  nextSync_ = now + std::chrono::milliseconds(kSyncIntervalMs);
  if (lines.empty()) return;
  int err = 0;
  if (file_->WriteAt(end_, lines.data(), static_cast<int64_t>(lines.size()), &err)) {
    end_ += static_cast<int64_t>(lines.size());
    file_->Sync(&err);
  }
}

void RunJournal::Finish() {
  if (!file_) return;
  int err = 0;
  file_->Close(&err);
  file_.reset();
  files_.Remove(path_);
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
    size_t index = 0;
    if (!(f >> index) || index >= j.records.size()) continue;
    if (key == "done") {
      j.records[index].done = true;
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
