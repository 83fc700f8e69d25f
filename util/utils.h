#pragma once
// Small stateless helpers shared by every layer (no Qt).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace gleaner {

// "1.50 KB", "2.00 MB", "1.00 GB", "1023 Byte(s)", "-5 Byte(s)"; the decimal
// separator is the user's locale's.
std::string FormatSize(int64_t bytes);

// Size of the file at path (64-bit); 0 for folders and missing paths.
int64_t FileSizeOf(const std::string& path);

// True when the volume holding path is mounted and readable now; never blocks
// on a drive without a medium.
bool IsDriveReady(const std::string& path);

// 1-based position of sub in text at or after start; 0 when not found, when
// either text is empty or start < 1.
std::size_t PosFrom(std::string_view sub, std::string_view text, std::size_t start);
// Position of the n-th occurrence of sub (each searched one past the last); 0 if missing.
std::size_t NthPos(std::string_view sub, std::string_view text, int n);
// The address after its first "//"; the whole address when it has none.
std::string StripUrlScheme(std::string_view address);

struct VersionInfoRec {
  std::string FileDescription;
  std::string FileVersion;   // "2.0.0.N"
  std::string LegalCopyright;
  std::string ProductVersion;
  std::string Build;         // text after the third "." of FileVersion
  std::time_t ReleaseDate = 0;  // modification time of the executable
};
extern VersionInfoRec VersionInfo;
void ReadVersionInfo();

// Folder of the running executable, with a trailing "/".
std::string ProgramFolder();
// Full path of the running executable.
std::string ProgramPath();

}  // namespace gleaner
