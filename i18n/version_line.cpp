/*
 * Formats the release time as a local date and fills the translated version message with it.
 */
#include "i18n/version_line.h"

#include <ctime>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

std::string VersionLine() {
  std::time_t t = VersionInfo.ReleaseDate;
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[64];
  // On overflow n is 0, giving an empty date.
  std::size_t n = std::strftime(date, sizeof date, "%x", &tm);
  return FormatText(msg::WelcomeVersion, VersionInfo.ProductVersion, VersionInfo.Build,
                    std::string(date, n));
}

}  // namespace gleaner
