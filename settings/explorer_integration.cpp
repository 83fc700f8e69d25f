#include "settings/explorer_integration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "settings/registry_store.h"
#include "settings/settings.h"
#include "util/utils.h"

namespace gleaner {

namespace {

const std::string kDesktopEntryPath = "applications/" + std::string(kCopyEntryFile);
// Where earlier versions put the desktop entry (the second under the
// installed entry's own name, which it hid); ours are removed there.
constexpr const char* kOldDesktopEntryPaths[] = {"applications/gleaner-copy.desktop",
                                                 "applications/com.tidewell.Gleaner.desktop"};
constexpr const char* kServiceMenuPath = "kio/servicemenus/gleaner-copy.desktop";
constexpr const char* kNemoActionPath = "nemo/actions/gleaner-copy.nemo_action";
constexpr const char* kFileManagerActionPath = "file-manager/actions/gleaner-copy.desktop";
constexpr const char* kNautilusScriptsDir = "nautilus/scripts";
constexpr const char* kCajaScriptsDir = "caja/scripts";  // under the configuration folder
constexpr const char* kThunarActionsPath = "Thunar/uca.xml";
// What Thunar shows while the user has no uca.xml of their own: a new one
// starts from it, so its actions stay.
constexpr const char* kThunarDefaults = "/etc/xdg/Thunar/uca.xml";
constexpr const char* kEmptyThunarActions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
constexpr std::size_t kMarkerScanBytes = 64 * 1024;

std::string Parent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Recurses up to the nearest folder that exists, then creates the missing ones on the way back.
// EEXIST counts as success because another process may create the folder between stat and mkdir.
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (dir == "/" || dir.empty()) return false;
  if (!MakeFolders(Parent(dir))) return false;
  return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// True for a regular file (not a link) that carries our marker line.
bool IsOurs(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The file can change after lstat: O_NOFOLLOW refuses a link put in its place, and O_NONBLOCK
  // keeps open from hanging on a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string text(kMarkerScanBytes, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // The whole line must match. Desktop-style files carry the bare marker, the shell script
    // carries it behind "# ".
    if (line == kGeneratedMarker || line == "# " + std::string(kGeneratedMarker)) return true;
    pos = end + 1;
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes through a temporary file and a rename, so a file manager never reads
// half an entry. A file at path that is not ours is left alone.
bool WriteOurFile(const std::string& path, const std::string& text, mode_t mode) {
  if (Exists(path) && !IsOurs(path)) return false;
  if (!MakeFolders(Parent(path))) return false;
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file with mode 0600; fchmod sets the wanted mode exactly, without the
  // umask.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // fsync and close stand left of "&& ok" so they run even after a failed write. Syncing before
  // the rename keeps a crash from leaving the final name on unwritten data.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Success means that nothing of ours is left at path, so a missing file and a foreign one both
// give true.
bool RemoveOurFile(const std::string& path) {
  if (!Exists(path)) return true;
  if (!IsOurs(path)) return true;  // someone else's file: not ours to remove
  return ::unlink(path.c_str()) == 0;
}

// A script's file name depends on the caption, so ours are found by marker. Collecting the names
// first avoids changing the folder while it is being read; a missing folder gives an empty list.
std::vector<std::string> OurNautilusScripts(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (IsOurs(dir + "/" + name)) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string StoredCaption() {
  if (auto v = UserStore().ReadValue(RootKey, "strExplorer"); v && v->IsText() && !v->text.empty())
    return v->text;
  return TranslatedText(msg::FileManagerMenu);
}

}  // namespace

std::string LauncherPathFor(const std::string& runningProgram, const std::string& pathList) {
  auto folderOf = [](const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  };
  if (!InstalledPrefixFor(folderOf(runningProgram)).empty()) return runningProgram;
  std::size_t pos = 0;
  while (pos <= pathList.size()) {
    std::size_t end = pathList.find(':', pos);
    if (end == std::string::npos) end = pathList.size();
    const std::string dir = pathList.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // relative entries depend on the current folder
    const std::string candidate = dir + "/gleaner";
    if (::access(candidate.c_str(), X_OK) != 0) continue;
    // realpath follows links, so the prefix is judged by where the file really is: a link
    // /usr/local/bin/gleaner to /opt/g/bin/gleaner is tested with /opt/g/bin/. The buffer is
    // malloc'ed and must be freed.
    char* real = ::realpath(candidate.c_str(), nullptr);
    if (!real) continue;
    std::string resolved = real;
    std::free(real);
    if (!InstalledPrefixFor(folderOf(resolved)).empty()) return resolved;
  }
  return runningProgram;
}

std::string LauncherPath() {
  const char* path = std::getenv("PATH");
  return LauncherPathFor(ProgramPath(), path ? path : "");
}

std::string DefaultConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home == '/' ? home : "") + "/.config";
}

IntegrationHomes DefaultIntegrationHomes() { return {DefaultDataHome(), DefaultConfigHome()}; }

std::string DefaultDataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home == '/' ? home : "") + "/.local/share";
}

namespace {

// The whole text of a regular file that is no link; false when it cannot be read.
bool ReadPlainFile(const std::string& path, std::string* text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (16 << 20)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  text->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    text->append(buf, static_cast<std::size_t>(n));
  }
}

// Our action in Thunar's list, beside the user's own (action empty: ours
// removed). A list that is a link or does not parse is left alone.
bool ApplyThunarAction(const std::string& path, const std::string& action) {
  std::string text;
  if (!Exists(path)) {
    if (action.empty()) return true;
    if (!ReadPlainFile(kThunarDefaults, &text)) text = kEmptyThunarActions;
  } else if (!ReadPlainFile(path, &text)) {
    return false;
  }
  const std::string before = text;
  if (!EditThunarActions(text, action)) return false;
  if (text == before) return true;
  if (!MakeFolders(Parent(path))) return false;
  // The list is the user's file: written whole, as WriteOurFile does, with
  // the permissions it had.
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// The scripts folder of a file manager: ours under the caption's name, any
// of ours under an older caption removed.
bool ApplyScripts(bool on, const std::string& folder, const std::string& caption, const std::string& text) {
  bool ok = true;
  const std::string name = NautilusScriptName(caption);
  for (const std::string& old : OurNautilusScripts(folder))
    if (!on || old != name) ok = RemoveOurFile(folder + "/" + old) && ok;
  if (on) ok = WriteOurFile(folder + "/" + name, text, 0755) && ok;
  return ok;
}

}  // namespace

bool ApplyExplorerIntegration(bool on, const IntegrationHomes& homes, const std::string& programPath,
                              const std::string& caption, const LocalizedCaptions& captions) {
  try {
    const std::string data = homes.data + "/";
    bool ok = true;
    for (const char* old : kOldDesktopEntryPaths) ok = RemoveOurFile(data + old) && ok;
    // Nemo and Thunar read every "%" of the line as a field code and have no escape for it.
    const bool percent = programPath.find('%') != std::string::npos;
    auto put = [&](const std::string& path, const std::string& text, mode_t mode) {
      ok = (on ? WriteOurFile(data + path, text, mode) : RemoveOurFile(data + path)) && ok;
    };
    put(kDesktopEntryPath, DesktopEntryText(programPath, caption, captions), 0644);
    // Dolphin only runs service menus of the user that are marked executable.
    put(kServiceMenuPath, ServiceMenuText(programPath, caption, captions), 0755);
    if (on && percent) ok = RemoveOurFile(data + kNemoActionPath) && ok;
    else put(kNemoActionPath, NemoActionText(programPath, caption, captions), 0644);
    put(kFileManagerActionPath, FileManagerActionText(programPath, caption, captions), 0644);
    ok = ApplyScripts(on, data + kNautilusScriptsDir, caption, NautilusScriptText(programPath)) && ok;
    if (!homes.config.empty()) {
      const std::string config = homes.config + "/";
      ok = ApplyScripts(on, config + kCajaScriptsDir, caption,
                        NautilusScriptText(programPath, "CAJA_SCRIPT_SELECTED_FILE_PATHS")) &&
           ok;
      ok = ApplyThunarAction(config + kThunarActionsPath,
                             on && !percent ? ThunarActionXml(programPath, caption) : std::string()) &&
           ok;
    }
    return ok;
  } catch (...) {
    return false;
  }
}

bool ApplyExplorerIntegration(bool on, const std::string& dataHome, const std::string& programPath,
                              const std::string& caption) {
  return ApplyExplorerIntegration(on, IntegrationHomes{dataHome, {}}, programPath, caption);
}

bool ApplyExplorerIntegration(bool on) {
  try {
    return ApplyExplorerIntegration(on, DefaultIntegrationHomes(), LauncherPath(), StoredCaption(),
                                    CaptionsOfLanguageFiles(DataFolder()));
  } catch (...) {
    return false;
  }
}

void RefreshExplorerIntegration(const IntegrationHomes& homes, const std::string& programPath,
                                const std::string& caption) {
  try {
    bool installed = IsOurs(homes.data + "/" + kDesktopEntryPath);
    for (const char* old : kOldDesktopEntryPaths) installed = installed || IsOurs(homes.data + "/" + old);
    if (installed)
      ApplyExplorerIntegration(true, homes, programPath, caption, CaptionsOfLanguageFiles(DataFolder()));
  } catch (...) {
  }
}

}  // namespace gleaner
