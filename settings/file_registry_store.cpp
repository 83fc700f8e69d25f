#include "settings/file_registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace gleaner {

namespace {

constexpr const char* kTempInfix = ".tmp-";
// A temporary file this old was left by a save that never finished.
constexpr time_t kStaleTemporarySeconds = 600;

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string Dirname(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (dir.empty() || dir == "/" || dir == ".") return false;
  if (!MakeFolders(Dirname(dir))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string DefaultUserStorePath() {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
  else config = HomeFolder() + "/.config";
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/Tidewell/Gleaner.reg";
}

FileRegistryStore::FileRegistryStore(std::string path) : path_(std::move(path)) {}

FileRegistryStore::~FileRegistryStore() { UnlockFile(); }

void FileRegistryStore::SetFaultHook(std::function<int(SaveStep)> hook) {
  std::lock_guard lock(mu_);
  faultHook_ = std::move(hook);
}

void FileRegistryStore::LockFile() {
  if (lockFd_ >= 0 || !MakeFolders(Dirname(path_))) return;
  // Another instance saving at the same time waits here, so neither saves a
  // tree that lacks what the other confirmed. The lock is on the store's
  // folder (no lock file of its own to leave behind); where the folder
  // cannot be locked the store still works, unguarded.
  int fd = ::open(Dirname(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  lockFd_ = fd;
}

void FileRegistryStore::UnlockFile() {
  if (lockFd_ < 0) return;
  ::close(lockFd_);  // releases the lock
  lockFd_ = -1;
}

FileRegistryStore::FileStamp FileRegistryStore::Stamp() const {
  FileStamp s;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

void FileRegistryStore::RemoveStaleTemporaries() {
  std::string dir = Dirname(path_);
  std::string prefix = path_.substr(path_.rfind('/') + 1) + kTempInfix;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix || name.size() != prefix.size() + 6) continue;
    std::string full = dir + "/" + std::string(name);
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kStaleTemporarySeconds)
      ::unlink(full.c_str());
  }
  ::closedir(d);
}

void FileRegistryStore::SetAside() {
  // rename() takes the name itself: a symbolic link is set aside, never the
  // file it points to (which may be anyone's).
  std::string bad = path_ + ".bad";
  if (::rename(path_.c_str(), bad.c_str()) != 0) {
    // What cannot be moved aside must not be overwritten either.
    blocked_ = true;
  }
  root_ = RegKeyNode();
  committed_ = RegKeyNode();
  seen_ = Stamp();
}

void FileRegistryStore::Load() {
  loaded_ = true;
  blocked_ = false;
  // Read through a link (its values are kept); the next save puts a file of
  // our own in the link's place.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      root_ = RegKeyNode();
      committed_ = RegKeyNode();
      seen_ = Stamp();
    } else {
      SetAside();
    }
    return;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
  std::string text;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok) {
      // One byte more than the size said, to notice a file that grew meanwhile.
      if (done == text.size()) text.resize(done + 1);
      ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      else if (n == 0) break;
      else done += static_cast<std::size_t>(n);
      if (done > static_cast<std::size_t>(kMaxFileSize)) ok = false;
    }
    text.resize(done);
  }
  ::close(fd);
  RegKeyNode parsed;
  if (!ok || !ParseRegText(text, parsed)) {
    SetAside();
    return;
  }
  root_ = parsed;
  committed_ = std::move(parsed);
  seen_ = Stamp();
}

void FileRegistryStore::Refresh() {
  if (!loaded_) {
    RemoveStaleTemporaries();
    Load();
  } else if (Stamp() != seen_) {
    Load();
  }
}

bool FileRegistryStore::Save(const std::string& text) {
  if (blocked_) return false;
  // The new file replaces the name itself, never what a link there points to.
  const std::string& target = path_;
  std::string dir = Dirname(target);
  if (!MakeFolders(dir)) return false;
  std::string tmp = target + kTempInfix + "XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  };
  auto step = [&](SaveStep s) { return faultHook_ ? faultHook_(s) : 0; };
  if (int e = step(SaveStep::kWrite)) return fail(e);
  if (!WriteAll(fd, text)) return fail(errno);
  if (int e = step(SaveStep::kSync)) return fail(e);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (int e = step(SaveStep::kRename)) return fail(e);
  // The folder is not flushed after the rename: a power cut may then bring
  // back the previous file, whole, and saves at every keystroke stay at one
  // flush each.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  seen_ = Stamp();
  return true;
}

bool FileRegistryStore::Persist() { return Save(FormatRegText(root_)); }

void FileRegistryStore::BeginUpdate() {
  mu_.lock();
  try {
    if (depth_ == 0) {
      LockFile();  // read, change and write as one step among instances
      Refresh();
      groupOk_ = true;
    }
  } catch (...) {
    groupOk_ = false;
  }
  ++depth_;
}

bool FileRegistryStore::EndUpdate() {
  std::lock_guard guard(mu_);
  if (depth_ == 0) return false;  // an EndUpdate without its BeginUpdate
  bool ok = groupOk_;
  if (--depth_ == 0) {
    try {
      if (ok && !(root_ == committed_)) ok = Persist();
      if (ok) committed_ = root_;
      else root_ = committed_;
    } catch (...) {
      ok = false;
      loaded_ = false;  // reread from disk at the next use
    }
    UnlockFile();
  }
  mu_.unlock();  // the lock BeginUpdate took; guard releases its own
  return ok;
}

RegKeyNode* FileRegistryStore::Find(std::string_view key) {
  std::vector<std::string> names;
  if (!SplitKeyPath(key, names)) return nullptr;
  RegKeyNode* node = &root_;
  for (const std::string& n : names) {
    node = node->FindChild(n);
    if (!node) return nullptr;
  }
  return node;
}

// Runs one change as its own group (or as part of the caller's group).
template <typename F>
static bool Change(FileRegistryStore& store, bool& groupOk, F&& f) {
  store.BeginUpdate();
  bool ok = false;
  try {
    ok = f();
  } catch (...) {
    ok = false;
  }
  if (!ok) groupOk = false;
  return store.EndUpdate() && ok;
}

bool FileRegistryStore::CreateKey(std::string_view key) {
  return Change(*this, groupOk_, [&] {
    std::vector<std::string> names;
    if (!SplitKeyPath(key, names)) return false;
    RegKeyNode* node = &root_;
    for (const std::string& n : names) node = &node->AddChild(n);
    return true;
  });
}

bool FileRegistryStore::WriteValue(std::string_view key, std::string_view name, const RegValue& value) {
  return Change(*this, groupOk_, [&] {
    RegKeyNode* node = Find(key);
    if (!node || name.size() > kMaxValueNameLength || !IsWritableName(name)) return false;
    node->SetValue(name, value);
    return true;
  });
}

bool FileRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  return Change(*this, groupOk_, [&] {
    if (RegKeyNode* node = Find(key)) node->RemoveValue(name);
    return true;
  });
}

bool FileRegistryStore::DeleteKey(std::string_view key) {
  return Change(*this, groupOk_, [&] {
    std::vector<std::string> names;
    if (!SplitKeyPath(key, names) || names.empty()) return false;  // never the hive itself
    RegKeyNode* parent = &root_;
    for (std::size_t k = 0; parent && k + 1 < names.size(); ++k) parent = parent->FindChild(names[k]);
    if (parent) parent->RemoveChild(names.back());
    return true;
  });
}

bool FileRegistryStore::KeyExists(std::string_view key) {
  std::lock_guard lock(mu_);
  try {
    if (depth_ == 0) Refresh();
    return Find(key) != nullptr;
  } catch (...) {
    return false;
  }
}

std::optional<RegValue> FileRegistryStore::ReadValue(std::string_view key, std::string_view name) {
  std::lock_guard lock(mu_);
  try {
    if (depth_ == 0) Refresh();
    RegKeyNode* node = Find(key);
    if (!node) return std::nullopt;
    if (const RegValue* v = node->FindValue(name)) return *v;
  } catch (...) {
  }
  return std::nullopt;
}

std::vector<std::string> FileRegistryStore::SubKeyNames(std::string_view key) {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  try {
    if (depth_ == 0) Refresh();
    if (RegKeyNode* node = Find(key))
      for (const RegKeyNode& child : node->subkeys) out.push_back(child.name);
  } catch (...) {
    out.clear();
  }
  return out;
}

std::vector<std::string> FileRegistryStore::ValueNames(std::string_view key) {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  try {
    if (depth_ == 0) Refresh();
    if (RegKeyNode* node = Find(key))
      for (const auto& [name, v] : node->values) out.push_back(name);
  } catch (...) {
    out.clear();
  }
  return out;
}

// ---- the current user's store ----

namespace {
std::mutex userStoreMutex;
std::unique_ptr<RegistryStore> userStore;
}  // namespace

RegistryStore& UserStore() {
  std::lock_guard lock(userStoreMutex);
  if (!userStore) userStore = std::make_unique<FileRegistryStore>(DefaultUserStorePath());
  return *userStore;
}

void SetUserStore(std::unique_ptr<RegistryStore> store) {
  std::lock_guard lock(userStoreMutex);
  userStore = std::move(store);
}

}  // namespace gleaner
