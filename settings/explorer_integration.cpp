/*
 * Installs, refreshes and removes the per-user menu files through which file managers start the
 * program with the picked items. ApplyExplorerIntegration drives it: the text functions build the
 * contents, and WriteOurFile or RemoveOurFile puts them in place or takes them away. Both ask
 * IsOurs first, so the marker line inside a file is the sole record of ownership. In Exec lines
 * the path is quoted for the command line first and escaped as a desktop value second.
 */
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

// These are relative to the data home. Renaming one leaves files under the former name behind
// unless that name is also removed, as is done with kOldDesktopEntryPath.
constexpr const char* kDesktopEntryPath = "applications/com.tidewell.Gleaner.desktop";
// Where earlier versions put the desktop entry; ours is removed there.
constexpr const char* kOldDesktopEntryPath = "applications/gleaner-copy.desktop";
constexpr const char* kServiceMenuPath = "kio/servicemenus/gleaner-copy.desktop";
constexpr const char* kNemoActionPath = "nemo/actions/gleaner-copy.nemo_action";
constexpr const char* kNautilusScriptsDir = "nautilus/scripts";
constexpr const char* kFallbackCaption = "Copy with Gleaner";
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

// Exec quoting of Nemo, which splits its command line like a shell without
// running one: single quotes keep everything but a single quote.
std::string ShellQuote(std::string_view s) {
  // A single quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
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

std::string DefaultDataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home == '/' ? home : "") + "/.local/share";
}

std::string QuoteExecArgument(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string EscapeDesktopValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // A leading blank would be trimmed by the reader.
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopEntryText(const std::string& programPath, const std::string& caption) {
  // %F is added after quoting, as QuoteExecArgument would turn it into %%F; the file manager
  // replaces it with the picked files as separate arguments.
  std::string exec = EscapeDesktopValue(QuoteExecArgument(programPath) + " %F");
  std::string name = EscapeDesktopValue(caption);
  // The marker needs a line of its own for IsOurs, and placed before the blank line it belongs to
  // the main group. The name in Actions must equal the one in the action group's header.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.5\n"
         "Name=Gleaner 2\n"
         "Comment=" + name + "\n"
         "Exec=" + exec + "\n"
         "Icon=" + std::string(kApplicationId) + "\n"
         "Terminal=false\n"
         "Categories=Utility;FileTools;\n"
         "Actions=copy-with-gleaner;\n" +
         std::string(kGeneratedMarker) + "\n"
         "\n"
         "[Desktop Action copy-with-gleaner]\n"
         "Name=" + name + "\n"
         "Exec=" + exec + "\n";
}

std::string ServiceMenuText(const std::string& programPath, const std::string& caption) {
  std::string exec = EscapeDesktopValue(QuoteExecArgument(programPath) + " %F");
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "MimeType=all/all;\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "X-KDE-Priority=TopLevel\n"
         "Actions=copyWithGleaner;\n" +
         std::string(kGeneratedMarker) + "\n"
         "\n"
         "[Desktop Action copyWithGleaner]\n"
         "Name=" + EscapeDesktopValue(caption) + "\n"
         "Exec=" + exec + "\n";
}

// ShellQuote leaves % as it is, so programPath must hold none; ApplyExplorerIntegration checks
// that before it calls this.
std::string NemoActionText(const std::string& programPath, const std::string& caption) {
  // Nemo puts each picked path between double quotes (Quote=double) with its
  // quotes escaped, and splits the line like a shell without starting one.
  std::string exec = EscapeDesktopValue(ShellQuote(programPath) + " %F");
  std::string name = EscapeDesktopValue(caption);
  return "[Nemo Action]\n"
         "Active=true\n"
         "Name=" + name + "\n"
         "Comment=" + name + "\n"
         "Exec=" + exec + "\n"
         "Selection=notnone\n"
         "Extensions=any;\n"
         "Quote=double\n" +
         std::string(kGeneratedMarker) + "\n";
}

// Plain sh has no arrays, so the positional parameters serve as the list. Here-documents feed the
// loops because a pipe could run them in a subshell and lose n and the new parameters. With two
// items picked, one holding a line break, three lines face two arguments and the fallback runs. It
// moves the first argument to the end as an absolute path, once per argument, which keeps the
// order: a b, then b /p/a, then /p/a /p/b.
std::string NautilusScriptText(const std::string& programPath) {
  // The list comes one path per line; a name that itself holds a line break
  // would split, so when the count differs from the arguments the script
  // falls back to those (names in the current folder).
  return "#!/bin/sh\n"
         "# " + std::string(kGeneratedMarker) + "\n"
         "# Hands the items picked in the file manager to the program, one argument each.\n"
         "prog=" + ShellQuote(programPath) + "\n"
         "if [ -n \"${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS-}\" ]; then\n"
         "  n=0\n"
         "  while IFS= read -r item; do\n"
         "    if [ -n \"$item\" ]; then n=$((n + 1)); fi\n"
         "  done <<GLEANER_END_OF_LIST\n"
         "$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\n"
         "GLEANER_END_OF_LIST\n"
         "  if [ \"$n\" -eq \"$#\" ] || [ \"$#\" -eq 0 ]; then\n"
         "    set --\n"
         "    while IFS= read -r item; do\n"
         "      if [ -n \"$item\" ]; then set -- \"$@\" \"$item\"; fi\n"
         "    done <<GLEANER_END_OF_LIST\n"
         "$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\n"
         "GLEANER_END_OF_LIST\n"
         "    exec \"$prog\" \"$@\"\n"
         "  fi\n"
         "fi\n"
         "for item do\n"
         "  shift\n"
         "  case $item in\n"
         "    /*) ;;\n"
         "    *) item=\"$PWD/$item\" ;;\n"
         "  esac\n"
         "  set -- \"$@\" \"$item\"\n"
         "done\n"
         "exec \"$prog\" \"$@\"\n";
}

std::string NautilusScriptName(const std::string& caption) {
  std::string name;
  for (char c : caption) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/') name += '-';
    else if (u < 0x20 || u == 0x7F) name += ' ';
    else name += c;
  }
  // 200 bytes leave room for the temporary suffix of WriteOurFile: 200 + 11 = 211, below the usual
  // 255-byte limit for names. The cut drops trailing continuation bytes, then their lead byte, so
  // two-byte characters throughout leave 198 bytes.
  if (name.size() > 200) {
    name.resize(200);
    // Do not cut a UTF-8 sequence in half.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  if (name.find_first_not_of(" .") == std::string::npos) name = kFallbackCaption;
  return name;
}

bool ApplyExplorerIntegration(bool on, const std::string& dataHome, const std::string& programPath,
                              const std::string& caption) {
  try {
    const std::string base = dataHome + "/";
    const std::string scripts = base + kNautilusScriptsDir;
    // The old entry goes whether switching on or off. Here and below the call stands left of "&&
    // ok", so a failure is remembered but the remaining files are still handled.
    bool ok = RemoveOurFile(base + kOldDesktopEntryPath);
    if (!on) {
      ok = RemoveOurFile(base + kDesktopEntryPath) && ok;
      ok = RemoveOurFile(base + kServiceMenuPath) && ok;
      ok = RemoveOurFile(base + kNemoActionPath) && ok;
      for (const std::string& name : OurNautilusScripts(scripts)) ok = RemoveOurFile(scripts + "/" + name) && ok;
      return ok;
    }
    ok = WriteOurFile(base + kDesktopEntryPath, DesktopEntryText(programPath, caption), 0644) && ok;
    // Dolphin only runs service menus of the user that are marked executable.
    ok = WriteOurFile(base + kServiceMenuPath, ServiceMenuText(programPath, caption), 0755) && ok;
    // Having no Nemo action for such a path counts as success; removing ours keeps an action with
    // a former path from staying.
    if (programPath.find('%') == std::string::npos) {
      ok = WriteOurFile(base + kNemoActionPath, NemoActionText(programPath, caption), 0644) && ok;
    } else {
      // Nemo reads every "%" of the line as a field code and has no escape for it.
      ok = RemoveOurFile(base + kNemoActionPath) && ok;
    }
    const std::string scriptName = NautilusScriptName(caption);
    for (const std::string& name : OurNautilusScripts(scripts))
      if (name != scriptName) ok = RemoveOurFile(scripts + "/" + name) && ok;  // an older caption
    ok = WriteOurFile(scripts + "/" + scriptName, NautilusScriptText(programPath), 0755) && ok;
    return ok;
  } catch (...) {
    return false;
  }
}

// The arguments are computed inside the try, so an exception from reading the store or the
// environment gives false too.
bool ApplyExplorerIntegration(bool on) {
  try {
    return ApplyExplorerIntegration(on, DefaultDataHome(), LauncherPath(), StoredCaption());
  } catch (...) {
    return false;
  }
}

void RefreshExplorerIntegration(const std::string& dataHome, const std::string& programPath,
                                const std::string& caption) {
  try {
    // Our desktop entry stands for the whole integration being switched on. The old path counts as
    // well, so an entry from an earlier version is replaced by the new set. The result is dropped.
    if (IsOurs(dataHome + "/" + kDesktopEntryPath) || IsOurs(dataHome + "/" + kOldDesktopEntryPath))
      ApplyExplorerIntegration(true, dataHome, programPath, caption);
  } catch (...) {
  }
}

}  // namespace gleaner
