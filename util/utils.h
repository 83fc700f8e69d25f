#pragma once
// Small stateless helpers shared by every layer (no Qt).
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace gleaner {

// "1.50 KB", "2.00 MB", "1.00 GB", "1023 Byte(s)", "-5 Byte(s)"; the decimal
// separator is the user's locale's (LC_NUMERIC). Exact for every 64-bit count:
// the two decimals are rounded to nearest, half-way away from zero.
std::string FormatSize(int64_t bytes);
// The same with an explicit decimal separator.
std::string FormatSize(int64_t bytes, std::string_view decimalSeparator);
// The unit names FormatSize writes after the number (with their leading
// space): " Byte(s)", " KB", " MB", " GB" until a language gives its own.
// Set while no worker runs (when a language file is opened); readers take no lock.
struct SizeUnits {
  std::string bytes = " Byte(s)", kb = " KB", mb = " MB", gb = " GB";
};
void SetSizeUnits(const SizeUnits& units);

// Size of the file at path (64-bit); 0 for folders and missing paths. A
// relative path is taken against the current directory.
int64_t FileSizeOf(const std::string& path);

// True when `path` (the mount point of a volume, or a block device that is
// mounted) holds a mounted medium whose root can be listed now. The probe runs
// in a helper thread: a drive that hangs makes the answer false after
// `timeout` instead of freezing the caller, and while a probe of the same path
// is still hanging, further calls answer false at once without piling up
// threads. Any other path (a plain folder, a file, nothing) is not ready.
bool IsDriveReady(const std::string& path);
bool IsDriveReady(const std::string& path, std::chrono::milliseconds timeout);
// The same with the probe itself given (it runs in the helper thread).
using DriveProbe = std::function<bool(const std::string& path)>;
bool IsDriveReady(const std::string& path, std::chrono::milliseconds timeout, DriveProbe probe);

// 1-based position of sub in text at or after start; 0 when not found, when
// either text is empty or start < 1.
std::size_t PosFrom(std::string_view sub, std::string_view text, std::size_t start);
// Position of the n-th occurrence of sub (each searched one past the last); 0 if missing.
std::size_t NthPos(std::string_view sub, std::string_view text, int n);
// The address after its first "//"; the whole address when it has none.
std::string StripUrlScheme(std::string_view address);

// Text as it may be shown in a log line, an event list or on a terminal:
// control characters (C0, DEL, and C1 whether UTF-8 encoded or as lone bytes)
// become visible escapes such as "\x0d" and "\u009b", so a file name can
// neither forge a line nor drive the terminal. Everything else is kept.
std::string EscapeControls(std::string_view text);

struct VersionInfoRec {
  std::string FileDescription;
  std::string FileVersion;   // "2.0.0.N"
  std::string LegalCopyright;
  std::string ProductVersion;
  std::string Build;         // text after the third "." of FileVersion
  std::time_t ReleaseDate = 0;  // modification time of the executable; 0 when unknown
};
// Filled once by ReadVersionInfo before any thread starts; read-only afterwards.
extern VersionInfoRec VersionInfo;
void ReadVersionInfo();
// The part of a file version after its third "."; the whole text when it has fewer.
std::string BuildOf(std::string_view fileVersion);

// Folder of the running executable, with a trailing "/".
std::string ProgramFolder();
// Full path of the running executable.
std::string ProgramPath();

// "<prefix>/" when programFolder is "<prefix>/bin/" of an installed layout, that
// is when "<prefix>/share/gleaner" is a folder; empty otherwise (a build tree,
// an unpacked copy). The program never carries a compiled-in prefix: the
// layout is recognised from where the executable lies.
std::string InstalledPrefixFor(const std::string& programFolder);
// The same for the running executable.
std::string InstalledPrefix();

// Folder for the run log, with a trailing "/": the program folder when it is
// writable and not the bin/ folder of an installed layout, else
// $XDG_STATE_HOME/Gleaner (default ~/.local/state/Gleaner), created when
// missing.
std::string LogFolder();
std::string LogFolderFor(const std::string& programFolder);
// $XDG_STATE_HOME/Gleaner/ (default ~/.local/state/Gleaner/), created when missing.
std::string StateFolder();

// Folder of the language files and the help pages, with a trailing "/": the
// program folder when it holds a "*.lng" file or "help/files" (the build
// tree), else "<program folder>/../share/gleaner" when that is a folder (the
// installed layout, and the build tree's copy of it), else the program folder.
std::string DataFolder();
std::string DataFolderFor(const std::string& programFolder);

}  // namespace gleaner
