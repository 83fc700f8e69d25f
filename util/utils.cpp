#include "util/utils.h"
#include "util/version_config.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits.h>

namespace gleaner {

VersionInfoRec VersionInfo;

namespace {

// "%.2f" with the locale's decimal separator; half-way values round away from zero.
std::string TwoDecimals(double v) {
  // printf rounds half-way values to even (1.125 -> 1.12); we round them away from zero.
  std::string s = fmt::sprintf("%.2f", std::round(v * 100.0) / 100.0);
  const lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0] && std::strcmp(lc->decimal_point, ".") != 0) {
    auto dot = s.find('.');
    if (dot != std::string::npos) s.replace(dot, 1, lc->decimal_point);
  }
  return s;
}

}  // namespace

std::string FormatSize(int64_t bytes) {
  constexpr int64_t GB = 1073741824, MB = 1048576, KB = 1024;
  if (bytes / GB > 0) return TwoDecimals(static_cast<double>(bytes) / GB) + " GB";
  if (bytes / MB > 0) return TwoDecimals(static_cast<double>(bytes) / MB) + " MB";
  if (bytes / KB > 0) return TwoDecimals(static_cast<double>(bytes) / KB) + " KB";
  return std::to_string(bytes) + " Byte(s)";
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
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
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

void ReadVersionInfo() {
  VersionInfo.FileDescription = GLEANER_FILE_DESCRIPTION;
  VersionInfo.FileVersion = GLEANER_FILE_VERSION;
  VersionInfo.LegalCopyright = GLEANER_LEGAL_COPYRIGHT;
  VersionInfo.ProductVersion = GLEANER_PRODUCT_VERSION;
  std::size_t third = NthPos(".", VersionInfo.FileVersion, 3);
  VersionInfo.Build = third == 0 ? VersionInfo.FileVersion : VersionInfo.FileVersion.substr(third);
  struct stat st {};
  VersionInfo.ReleaseDate = ::stat(ProgramPath().c_str(), &st) == 0 ? st.st_mtime : 0;
}

bool IsDriveReady(const std::string& path) {
  // Refined by the drive probe; a readable folder is the minimum.
  return ::access(path.c_str(), R_OK | X_OK) == 0;
}

}  // namespace gleaner
