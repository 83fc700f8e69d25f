#pragma once
// A destination folder held open for a run: the paths below it are resolved
// from its descriptor one folder at a time, never through a link, so a link
// planted where a folder of the copy should be (or swapped in for one while
// the run goes) cannot send a copy outside. Linux: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else openat
// with O_NOFOLLOW per component.
#include <mutex>
#include <string>

namespace gleaner {

// An open descriptor, closed when it goes (unless it is borrowed).
class HeldFd {
 public:
  HeldFd() = default;
  HeldFd(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~HeldFd() { Reset(); }
  HeldFd(HeldFd&& o) noexcept : fd_(o.fd_), owned_(o.owned_) { o.fd_ = -1; }
  HeldFd& operator=(HeldFd&& o) noexcept;
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
  bool owned_ = false;
};

class HeldFolder {
 public:
  // folder: absolute and normalised; opened (and made, when missing) on first use.
  explicit HeldFolder(std::string folder);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Whether path lies below the folder (the folder itself does not).
  bool Holds(const std::string& path) const;
  // The folder that holds path's last component (*name), opened without
  // following a link below the held folder; with create, missing folders on
  // the way are made. An invalid HeldFd with *err (kErrLinkInPath for a link
  // where a folder should be) when it cannot be.
  HeldFd OpenParent(const std::string& path, std::string* name, bool create, int* err);
  // path itself as a folder, the same way (MakeDirs).
  // *made (when given): the folder itself was made by this call.
  HeldFd OpenFolder(const std::string& path, bool create, int* err, bool* made = nullptr);

 private:
  int Root(int* err);
  HeldFd Walk(const std::string& rel, bool create, int* err, bool* made = nullptr);

  std::string folder_;
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace gleaner
