#include "engine/job_list_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "engine/file_error.h"
#include "engine/network_copy.h"
#include "engine/paths.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

bool Inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

LeftOutReason ReasonFor(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return LeftOutReason::Vanished;
    case ENAMETOOLONG:
      return LeftOutReason::TooLong;
    default:
      return LeftOutReason::Unreadable;
  }
}

class Builder {
 public:
  Builder(RunMode mode, JobList& jobs, const JobListHooks& hooks) : mode_(mode), jobs_(jobs), hooks_(hooks) {
    lastProgress_ = std::chrono::steady_clock::now();
  }

  bool Cancelled() const { return cancelled_; }

  // Calls the progress hook when its interval has passed (the clock is read
  // every 64 entries only: reading it for each would cost more than the entry).
  void Progress(bool force) {
    if (!hooks_.progress && !hooks_.cancelled) return;
    if (!force && ++sinceCheck_ < 64) return;
    sinceCheck_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ >= hooks_.progressInterval) {
      if (hooks_.progress) hooks_.progress();
      lastProgress_ = std::chrono::steady_clock::now();
    }
    if (hooks_.cancelled && hooks_.cancelled()) cancelled_ = true;
  }

  void Add(const std::string& path, int64_t size, bool isLink, const struct stat* st = nullptr) {
    auto rec = std::make_unique<FileRecord>();
    rec->SourcePath = paths_.Make(path);  // the records of a folder share its path
    rec->Size = size;
    rec->IsLink = isLink;
    if (st) {
      rec->SourceDevice = static_cast<uint64_t>(st->st_dev);
      rec->SourceInode = static_cast<uint64_t>(st->st_ino);
    }
    rec->Status = FileStatus::Waiting;
    const FileRecord& added = jobs_.Append(std::move(rec));
    if (hooks_.added) hooks_.added(mode_, added);
  }

  void LeaveOut(const std::string& path, LeftOutReason reason, int err = 0) { jobs_.AddLeftOut({path, reason, err}); }

  // One named source: a file, a link, or a folder expanded breadth-first.
  void Source(const std::string& path) {
    struct stat st {};
    if (path.size() >= PATH_MAX) return LeaveOut(path, LeftOutReason::TooLong);
    if (::lstat(path.c_str(), &st) != 0) {
      const int err = errno;
      return LeaveOut(path, err == ENOENT ? LeftOutReason::Missing : ReasonFor(err), err);
    }
    if (!S_ISDIR(st.st_mode)) {
      Progress(true);
      if (!cancelled_) Entry(path, st);
      return;
    }
    seen_.clear();
    std::vector<std::string> queue{path};
    for (size_t next = 0; next < queue.size() && !cancelled_; ++next) {
      Progress(true);
      if (cancelled_) break;
      const std::string folder = queue[next];  // the queue grows while it is listed
      Scan(folder, queue);
    }
  }

 private:
  // A non-folder entry, classified by its own status (links not followed).
  void Entry(const std::string& path, const struct stat& st) {
    if (S_ISREG(st.st_mode))
      Add(path, static_cast<int64_t>(st.st_size), false, &st);
    else if (S_ISLNK(st.st_mode))
      Add(path, 0, true);
    else
      LeaveOut(path, LeftOutReason::Special);
  }

  void Scan(const std::string& folder, std::vector<std::string>& queue) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      const int err = errno;
      return LeaveOut(folder, err == ENAMETOOLONG ? LeftOutReason::TooLong : LeftOutReason::Unlistable, err);
    }
    const int fd = ::dirfd(dir);
    struct stat self {};
    // Links are never entered, but a bind mount can still lead back up the
    // tree: every folder is listed once.
    if (::fstat(fd, &self) == 0 &&
        !seen_.insert({static_cast<uint64_t>(self.st_dev), static_cast<uint64_t>(self.st_ino)}).second) {
      ::closedir(dir);
      return LeaveOut(folder, LeftOutReason::LinkLoop);
    }
    const std::string sep = folder.back() == '/' ? "" : "/";
    bool empty = true;
    int64_t entries = 0;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir);
      if (!e) {
        // A listing that breaks off (a read error of a failing medium) is
        // reported with how far it came: what it gave so far is kept, the
        // rest of the folder is unknown.
        if (errno != 0) jobs_.AddLeftOut({folder, LeftOutReason::BrokeOff, errno, entries});
        break;
      }
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      empty = false;
      ++entries;
      Progress(false);
      if (cancelled_) break;
      std::string full = folder + sep + name;
      if (full.size() >= PATH_MAX) {
        LeaveOut(full, LeftOutReason::TooLong);
        continue;
      }
      if (e->d_type == DT_DIR) {
        queue.push_back(std::move(full));
        continue;
      }
      if (e->d_type == DT_LNK) {
        Add(full, 0, true);
        continue;
      }
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        LeaveOut(full, ReasonFor(errno), errno);
        continue;
      }
      if (S_ISDIR(st.st_mode))
        queue.push_back(std::move(full));
      else
        Entry(full, st);
    }
    ::closedir(dir);
    // Kept as a folder of the copy when the structure is kept.
    if (empty && !cancelled_) jobs_.AddEmptyFolder(folder);
  }

  RunMode mode_;
  JobList& jobs_;
  const JobListHooks& hooks_;
  bool cancelled_ = false;
  std::set<std::pair<uint64_t, uint64_t>> seen_;  // device, inode of the folders listed
  std::chrono::steady_clock::time_point lastProgress_;
  unsigned sinceCheck_ = 0;
  SharedPathMaker paths_;
};

}  // namespace

bool BuildCopyJobList(const std::vector<std::string>& sources, RunMode mode, SourceList kind, JobList& jobs,
                      const JobListHooks& hooks) {
  std::vector<std::string> entries;
  entries.reserve(sources.size());
  for (const auto& s : sources) entries.push_back(NormalisePath(s));

  Builder b(mode, jobs, hooks);
  std::string lastLink;  // a checked link: checked items below it are not taken through it
  for (size_t i = 0; i < entries.size() && !b.Cancelled(); ++i) {
    const std::string& e = entries[i];
    if (kind == SourceList::CheckedTree) {
      if (!lastLink.empty() && Inside(e, lastLink)) continue;
      struct stat st {};
      const bool exists = ::lstat(e.c_str(), &st) == 0;
      if (exists && S_ISLNK(st.st_mode)) {
        lastLink = e;
      } else if ((!exists || S_ISDIR(st.st_mode)) && i + 1 < entries.size() && Inside(entries[i + 1], e)) {
        // A checked folder followed by its checked contents: they are taken one
        // by one. Only what lies inside the folder counts: a sibling whose name
        // merely contains the folder's name ("Data", "Data2/notes.txt") must not
        // make the folder's files vanish from the list.
        continue;
      }
    }
    b.Source(e);
  }
  if (!b.Cancelled() && hooks.cancelled && hooks.cancelled()) return false;
  return !b.Cancelled();
}

void BuildMergeJobList(const std::vector<std::string>& copies, JobList& jobs, const JobListHooks& hooks) {
  Builder b(RunMode::Merge, jobs, hooks);
  for (const auto& c : copies) {
    std::string path = NormalisePath(c);
    struct stat st {};
    // A copy named through a link is read where the link leads: sources are
    // opened without following links, and the user named this one.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
      }
    }
    const int64_t size = (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
    b.Add(path, size, false);
  }
}

std::string LeftOutText(const LeftOut& entry) {
  switch (entry.reason) {
    case LeftOutReason::Missing:
    case LeftOutReason::Vanished:
      return FormatText(msg::LeftOutGone, entry.path);
    case LeftOutReason::Special:
      return FormatText(msg::LeftOutSpecial, entry.path);
    case LeftOutReason::Unlistable:
      return FormatText(msg::LeftOutFolder, entry.path, ErrnoText(entry.err));
    case LeftOutReason::BrokeOff:
      return FormatText(msg::LeftOutBrokeOff, entry.path, entry.entries, ErrnoText(entry.err));
    case LeftOutReason::TooLong:
      return FormatText(msg::LeftOutTooLong, entry.path);
    case LeftOutReason::LinkLoop:
      return FormatText(msg::LeftOutLoop, entry.path);
    case LeftOutReason::Unreadable:
      break;
  }
  return FormatText(msg::LeftOutUnreadable, entry.path, ErrnoText(entry.err));
}

int NotExaminedCount(const JobList& jobs, const RunState& state) {
  int n = state.SourcesNotExamined.load();
  for (const LeftOut& e : jobs.LeftOutEntries()) {
    switch (e.reason) {
      case LeftOutReason::Vanished:
      case LeftOutReason::Unlistable:
      case LeftOutReason::BrokeOff:
      case LeftOutReason::Unreadable:
        ++n;
        break;
      default:
        break;
    }
  }
  return n;
}

}  // namespace gleaner
