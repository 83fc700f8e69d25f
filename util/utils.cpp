#include "util/utils.h"
#include "util/version_config.h"

#include <dirent.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace gleaner {

VersionInfoRec VersionInfo;

namespace {

// Every set of names ever published stays alive: a reader that loaded the
// pointer just before a new set came never holds a dangling one.
std::atomic<const SizeUnits*> gUnits{nullptr};

const SizeUnits& Units() {
  static const SizeUnits defaults;
  const SizeUnits* u = gUnits.load(std::memory_order_acquire);
  return u ? *u : defaults;
}

}  // namespace

void SetSizeUnits(const SizeUnits& units) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<const SizeUnits>> kept;
  std::lock_guard lock(mutex);
  kept.push_back(std::make_unique<const SizeUnits>(units));
  gUnits.store(kept.back().get(), std::memory_order_release);
}

std::string FormatSize(int64_t bytes, std::string_view decimalSeparator) {
  constexpr int64_t GB = 1073741824, MB = 1048576, KB = 1024;
  const SizeUnits& units = Units();
  int64_t unit = 0;
  const std::string* name = nullptr;
  if (bytes / GB > 0) {
    unit = GB, name = &units.gb;
  } else if (bytes / MB > 0) {
    unit = MB, name = &units.mb;
  } else if (bytes / KB > 0) {
    unit = KB, name = &units.kb;
  } else {
    return std::to_string(bytes) + units.bytes;  // also every negative count
  }
  // Integer arithmetic keeps every 64-bit count exact; the remainder's share in
  // hundredths is rounded to nearest with half-way cases going up (away from zero).
  const auto u = static_cast<uint64_t>(unit);
  uint64_t whole = static_cast<uint64_t>(bytes) / u;
  const uint64_t rest = static_cast<uint64_t>(bytes) % u;
  uint64_t hundredths = (rest * 200 + u) / (2 * u);
  if (hundredths == 100) ++whole, hundredths = 0;
  std::string s = std::to_string(whole);
  s += decimalSeparator;
  s += static_cast<char>('0' + hundredths / 10);
  s += static_cast<char>('0' + hundredths % 10);
  s += *name;
  return s;
}

std::string FormatSize(int64_t bytes) {
  // nl_langinfo reads the locale without writing shared state, so the worker
  // and the UI thread may both call this.
  const char* radix = ::nl_langinfo(RADIXCHAR);
  return FormatSize(bytes, radix && *radix ? std::string_view(radix) : std::string_view("."));
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

std::string EscapeControls(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) {
      // A C0 control, DEL, or a byte 0x80-0x9f that no valid sequence holds
      // here (an 8-bit terminal takes 0x9b for CSI).
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      const auto d = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F
      out += "\\u00";
      out += kHex[d >> 4];
      out += kHex[d & 15];
    } else if (c >= 0xc2 && c <= 0xf4) {
      // A lead byte: its continuation bytes (0x80-0xbf) belong to it.
      const std::size_t len = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      std::size_t k = 1;
      while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80) ++k;
      if (k == len) {
        out.append(text.substr(i, len));
        i += len - 1;
      } else {
        out += static_cast<char>(c);  // a broken sequence: its lone bytes are looked at one by one
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::size_t PosFrom(std::string_view sub, std::string_view text, std::size_t start) {
  if (sub.empty() || text.empty() || start < 1 || start > text.size()) return 0;
  auto p = text.find(sub, start - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t NthPos(std::string_view sub, std::string_view text, int n) {
  std::size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    pos = PosFrom(sub, text, pos + 1);
    if (pos == 0) return 0;
  }
  return pos;
}

std::string StripUrlScheme(std::string_view address) {
  auto p = address.find("//");
  if (p == std::string_view::npos) return std::string(address);
  return std::string(address.substr(p + 2));
}

std::string ProgramPath() {
  static const std::string path = [] {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  }();
  return path;
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

std::string BuildOf(std::string_view fileVersion) {
  std::size_t third = NthPos(".", fileVersion, 3);
  return std::string(third == 0 ? fileVersion : fileVersion.substr(third));
}

void ReadVersionInfo() {
  VersionInfo.FileDescription = GLEANER_FILE_DESCRIPTION;
  VersionInfo.FileVersion = GLEANER_FILE_VERSION;
  VersionInfo.LegalCopyright = GLEANER_LEGAL_COPYRIGHT;
  VersionInfo.ProductVersion = GLEANER_PRODUCT_VERSION;
  VersionInfo.Build = BuildOf(VersionInfo.FileVersion);
  struct stat st {};
  const std::string self = ProgramPath();
  VersionInfo.ReleaseDate = !self.empty() && ::stat(self.c_str(), &st) == 0 ? st.st_mtime : 0;
}

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// mkdir -p; failures are left to whoever writes into the folder.
void MakeFolders(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      const std::string part = folder.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

bool EndsWithLng(const char* name) {
  const std::size_t n = std::strlen(name);
  return n > 4 && ::strcasecmp(name + n - 4, ".lng") == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HoldsLanguageFile(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (EndsWithLng(e->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string InstalledPrefixFor(const std::string& programFolder) {
  std::string folder = WithSlash(programFolder);
  // The program folder comes from /proc/self/exe, so it holds no links and no
  // "." or ".." parts: its parent is found by text.
  constexpr std::string_view kBin = "/bin/";
  if (folder.size() <= kBin.size() || folder.compare(folder.size() - kBin.size(), kBin.size(), kBin) != 0)
    return {};
  std::string prefix = folder.substr(0, folder.size() - kBin.size() + 1);
  return IsFolder(prefix + "share/gleaner") ? prefix : std::string();
}

std::string InstalledPrefix() { return InstalledPrefixFor(ProgramFolder()); }

std::string LogFolderFor(const std::string& programFolder) {
  // An installed program (run as root, say) never writes into <prefix>/bin,
  // nor into a folder where someone else could put a file of the log's name.
  struct stat st {};
  if (!programFolder.empty() && InstalledPrefixFor(programFolder).empty() &&
      ::access(programFolder.c_str(), W_OK | X_OK) == 0 && ::stat(programFolder.c_str(), &st) == 0 &&
      st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return WithSlash(programFolder);
  return StateFolder();
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG path is invalid by the base-directory rules and is ignored.
  std::string base = state && state[0] == '/' ? std::string(state) : HomeFolder() + "/.local/state";
  std::string folder = WithSlash(base) + "Gleaner/";
  MakeFolders(folder);
  return folder;
}

std::string LogFolder() { return LogFolderFor(ProgramFolder()); }

std::string DataFolderFor(const std::string& programFolder) {
  if (programFolder.empty()) return "./";
  const std::string folder = WithSlash(programFolder);
  if (HoldsLanguageFile(folder) || IsFolder(folder + "help/files")) return folder;
  // The parent of ".../cli/" or ".../bin/" by text: the folder has no ".." parts.
  std::string parent = folder.substr(0, folder.size() - 1);
  auto slash = parent.rfind('/');
  if (slash != std::string::npos) {
    std::string shared = parent.substr(0, slash + 1) + "share/gleaner/";
    if (IsFolder(shared)) return shared;
  }
  return folder;
}

std::string DataFolder() { return DataFolderFor(ProgramFolder()); }

}  // namespace gleaner
