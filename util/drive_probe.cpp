#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "util/mounts.h"
#include "util/utils.h"

namespace gleaner {

namespace {

constexpr std::chrono::milliseconds kDefaultProbeTimeout{2000};

// Paths whose probe is still running. Never destroyed: a probe stuck in the
// kernel may outlive main().
struct ProbesInFlight {
  std::mutex mutex;
  std::set<std::string> paths;
};
ProbesInFlight& InFlight() {
  static auto* probes = new ProbesInFlight;
  return *probes;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

// Runs in the helper thread: each of these calls may hang on a bad drive.
bool ProbeMountedMedium(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  const auto table = ReadMountTable();
  std::string root;
  if (S_ISBLK(st.st_mode)) {
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
      if (it->device == st.st_rdev) {
        root = it->mountPoint;
        break;
      }
    }
  } else if (S_ISDIR(st.st_mode)) {
    // A folder is a drive only where a volume is mounted on it: an empty
    // mount point of a drive without a medium is a plain folder.
    const std::string real = RealPath(path);
    if (!real.empty() && FindMountAt(table, real)) root = real;
  }
  if (root.empty()) return false;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return false;
  errno = 0;
  const bool listed = ::readdir(dir) != nullptr || errno == 0;
  ::closedir(dir);
  struct statvfs vfs {};
  return listed && ::statvfs(root.c_str(), &vfs) == 0;
}

struct ProbeResult {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool ready = false;
};

}  // namespace

bool IsDriveReady(const std::string& path, std::chrono::milliseconds timeout, DriveProbe probe) {
  auto& inFlight = InFlight();
  {
    std::lock_guard lock(inFlight.mutex);
    if (!inFlight.paths.insert(path).second) return false;  // still hanging from before
  }
  auto result = std::make_shared<ProbeResult>();
  try {
    std::thread([result, path, probe = std::move(probe)] {
      bool ready = false;
      try {
        ready = probe && probe(path);
      } catch (...) {
      }
      {
        std::lock_guard lock(InFlight().mutex);
        InFlight().paths.erase(path);
      }
      std::lock_guard lock(result->mutex);
      result->done = true;
      result->ready = ready;
      result->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(inFlight.mutex);
    inFlight.paths.erase(path);
    return false;
  }
  std::unique_lock lock(result->mutex);
  if (!result->done_cv.wait_for(lock, timeout, [&] { return result->done; })) return false;
  return result->ready;
}

bool IsDriveReady(const std::string& path, std::chrono::milliseconds timeout) {
  return IsDriveReady(path, timeout, ProbeMountedMedium);
}

bool IsDriveReady(const std::string& path) { return IsDriveReady(path, kDefaultProbeTimeout); }

}  // namespace gleaner
