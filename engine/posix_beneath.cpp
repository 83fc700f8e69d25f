/*
 * Resolves paths below a held folder from its descriptor. OpenParent and OpenFolder cut the
 * folder's prefix off by length, without comparing it, so they need a path that Holds accepts.
 * Walk then starts at the descriptor that Root opens once and keeps. It tries a single openat2
 * call when nothing has to be made, and goes down one component at a time otherwise, or when that
 * call is unavailable or meets a link.
 */
#include "engine/posix_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "engine/file_layer.h"

namespace gleaner {

namespace {

// Whether the kernel has openat2 (Linux 5.6); learnt at the first call.
std::atomic<int> g_openat2{-1};

int OpenBeneath2(int dirFd, const std::string& rel) {
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirFd, rel.c_str(), &how, sizeof how));
}

// A component that would not open as a folder: a link there is named as such.
int WhyNotFolder(int dirFd, const std::string& name, int err) {
  struct stat st;
  // ENOTDIR comes back for a plain file as well as for a link, so the entry itself is looked at,
  // unfollowed, to tell them apart.
  if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return kErrLinkInPath;
  return err;
}

}  // namespace

HeldFd& HeldFd::operator=(HeldFd&& o) noexcept {
  if (this != &o) {
    Reset();
    fd_ = o.fd_;
    owned_ = o.owned_;
    o.fd_ = -1;
  }
  return *this;
}

void HeldFd::Reset() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

HeldFolder::HeldFolder(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool HeldFolder::Holds(const std::string& path) const {
  if (folder_.empty()) return false;
  if (folder_ == "/") return path.size() > 1 && path[0] == '/';
  // The slash test keeps "/data/copy2/x" out of "/data/copy", and the length test refuses
  // "/data/copy/" because no name follows.
  return path.size() > folder_.size() + 1 && path.compare(0, folder_.size(), folder_) == 0 &&
         path[folder_.size()] == '/';
}

int HeldFolder::Root(int* err) {
  // Without the lock, two threads at first use could each open the folder, and one descriptor
  // would never be closed.
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) return fd_;
  // The folder's own path is the user's to name (a link there is theirs);
  // below it, nothing is followed.
  int fd = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // For "/a/b" this makes "/a", then "/a/b". A part that exists is passed over; after any other
    // failure the open below supplies the error.
    for (std::size_t at = 1; at <= folder_.size(); ++at) {
      if (at == folder_.size() || folder_[at] == '/') {
        const std::string part = folder_.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) break;
      }
    }
    fd = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  fd_ = fd;
  return fd_;
}

HeldFd HeldFolder::Walk(const std::string& rel, bool create, int* err, bool* made) {
  if (made) *made = false;
  const int root = Root(err);
  if (root < 0) return {};
  // Lent, not owned: the descriptor stays open for later walks until this object goes.
  if (rel.empty()) return HeldFd(root, false);
  if (!create && g_openat2.load() != 0) {
    const int fd = OpenBeneath2(root, rel);
    if (fd >= 0) {
      g_openat2 = 1;
      return HeldFd(fd, true);
    }
    if (errno != ENOSYS) {
      // ELOOP: a link on the way; which one is found by the walk below.
      if (errno != ELOOP) {
        *err = errno;
        return {};
      }
    } else {
      g_openat2 = 0;
    }
  }
  // One component at a time (made where missing), none of them a link.
  HeldFd dir(root, false);
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string name = rel.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      *err = EXDEV;
      return {};
    }
    // EEXIST is accepted whatever the entry is, because the O_NOFOLLOW open that follows takes
    // only a real folder, even if the entry was swapped between the two calls.
    const bool madeHere = create && ::mkdirat(dir.Get(), name.c_str(), 0777) == 0;
    if (create && !madeHere && errno != EEXIST) {
      *err = errno;
      return {};
    }
    if (made) *made = madeHere;  // the last component's tells
    const int fd = ::openat(dir.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *err = WhyNotFolder(dir.Get(), name, errno);
      return {};
    }
    // Closes the folder above, now that its child is open; the borrowed root is left open.
    dir = HeldFd(fd, true);
  }
  return dir;
}

HeldFd HeldFolder::OpenParent(const std::string& path, std::string* name, bool create, int* err) {
  const std::string rel = path.substr(folder_ == "/" ? 1 : folder_.size() + 1);
  const std::size_t slash = rel.rfind('/');
  *name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (name->empty() || *name == "." || *name == "..") {
    *err = EINVAL;
    return {};
  }
  return Walk(slash == std::string::npos ? std::string() : rel.substr(0, slash), create, err);
}

HeldFd HeldFolder::OpenFolder(const std::string& path, bool create, int* err, bool* made) {
  return Walk(path.substr(folder_ == "/" ? 1 : folder_.size() + 1), create, err, made);
}

}  // namespace gleaner
