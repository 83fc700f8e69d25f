#include "ui/job_list_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace gleaner {

std::string NormalisePath(const std::string& path) {
  std::string in = path;
  if (in.empty() || in[0] != '/') {
    char buf[PATH_MAX];
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    in = cwd + "/" + in;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < in.size()) {
    size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string part = in.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

namespace {
bool Inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}
}  // namespace

void JobListBuilder::MaybePump(bool force) {
  if (!pump) return;
  // Reading the clock for every entry would cost more than the entry.
  if (!force && ++sinceCheck_ < 64) return;
  sinceCheck_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPump_ < pumpInterval) return;
  pump();
  lastPump_ = std::chrono::steady_clock::now();
}

void JobListBuilder::AddJobRecord(RunMode mode, const std::string& path, int64_t size) {
  auto rec = std::make_unique<TFileInf>();
  rec->SourcePath = path;
  rec->Size = size;
  rec->ResumeOffset = 0;
  rec->Status = fsWaiting;
  if (mode == rmMerge) {
    jobs_.Append(std::move(rec));
    view_.Publish({.kind = RunEventKind::FileListed, .mode = mode, .status = fsWaiting, .a = size, .text = path});
  } else {
    rec->BuildMode = mode;
    view_.Publish({.kind = RunEventKind::FileListed, .mode = mode, .status = fsWaiting, .a = size, .text = path});
    jobs_.Append(std::move(rec));
  }
}

void JobListBuilder::ScanFolder(RunMode mode, const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;  // unreadable folders yield nothing
  const int fd = ::dirfd(d);
  struct stat self {};
  // Symbolic links may lead back up the tree: every folder is listed once.
  if (::fstat(fd, &self) != 0 ||
      !seenFolders_.insert({static_cast<uint64_t>(self.st_dev), static_cast<uint64_t>(self.st_ino)}).second) {
    ::closedir(d);
    return;
  }
  const std::string sep = (!folder.empty() && folder.back() == '/') ? "" : "/";
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    empty = false;
    MaybePump();
    if (cancelled_) break;
    std::string full = folder + sep + name;
    struct stat st {};
    const unsigned char type = e->d_type;
    if (type == DT_DIR) {
      queue_.push_back(std::move(full));
      continue;
    }
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;  // pipes, sockets, devices
    if (::fstatat(fd, name, &st, 0) != 0) {
      // A regular file that vanished gets size 0; a dangling link is nothing to copy.
      if (type == DT_REG) AddJobRecord(mode, full, 0);
      continue;
    }
    if (S_ISDIR(st.st_mode))
      queue_.push_back(std::move(full));
    else if (S_ISREG(st.st_mode))
      AddJobRecord(mode, full, static_cast<int64_t>(st.st_size));
  }
  ::closedir(d);
  // Kept as a folder of the copy when the structure is kept.
  if (empty && !cancelled_) jobs_.AddEmptyFolder(folder);
}

bool JobListBuilder::BuildCopyJobList(RunMode mode, const std::vector<std::string>& checked) {
  cancelled_ = false;
  seenFolders_.clear();
  lastPump_ = std::chrono::steady_clock::now();
  std::vector<std::string> entries;
  entries.reserve(checked.size());
  for (const auto& c : checked) entries.push_back(NormalisePath(c));

  for (size_t i = 0; i < entries.size() && !cancelled_; ++i) {
    const std::string& e = entries[i];
    struct stat st {};
    const bool isFile = ::stat(e.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A checked folder followed by its checked contents: take the contents one
    // by one. Only what lies inside the folder counts: a sibling whose name
    // merely contains the folder's name ("Data", "Data2/notes.txt") must not
    // make the folder's files vanish from the list.
    if (!isFile && i + 1 < entries.size() && Inside(entries[i + 1], e)) continue;
    if (isFile) {
      MaybePump(true);
      if (cancelled_) break;
      AddJobRecord(mode, e, static_cast<int64_t>(st.st_size));
      continue;
    }
    queue_.clear();
    readPos_ = 0;
    ScanFolder(mode, e);
    while (!cancelled_ && readPos_ < queue_.size()) {
      const std::string next = queue_[readPos_++];
      MaybePump(true);
      if (cancelled_) break;
      ScanFolder(mode, next);
    }
    queue_.clear();
    queue_.shrink_to_fit();
  }
  seenFolders_.clear();
  const bool ok = !cancelled_;
  cancelled_ = false;
  return ok;
}

void JobListBuilder::BuildMergeJobList(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    struct stat st {};
    const int64_t size = (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
    AddJobRecord(rmMerge, NormalisePath(f), size);
  }
}

}  // namespace gleaner
