/*
 * Pins the edge cases of the text searches and of the version details read from the running
 * program. Search positions count from 1, which leaves 0 free to mean that nothing was found.
 */
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include "util/utils.h"

namespace gleaner {
namespace {

// The start position is included: from 6, the last "a" of "banana" finds itself. A start of 0, a
// start past the end and an empty search text all give 0.
TEST(TextSearch, PosFrom) {
  struct Case { const char* sub; const char* text; std::size_t start; std::size_t pos; };
  const Case cases[] = {
      {"a", "banana", 3, 4},  {"a", "banana", 1, 2},   {"a", "banana", 6, 6},
      {"a", "banana", 7, 0},  {"a", "banana", 0, 0},   {"", "banana", 1, 0},
      {"a", "", 1, 0},        {"na", "banana", 4, 5},  {"x", "banana", 1, 0},
      {"banana!", "banana", 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosFrom(c.sub, c.text, c.start), c.pos) << c.sub << " in " << c.text << " from " << c.start;
}

// Matches may overlap: "aa" occurs in "aaaa" at 1, 2 and 3, so the second is at 2.
TEST(TextSearch, NthPos) {
  struct Case { const char* sub; const char* text; int n; std::size_t pos; };
  const Case cases[] = {
      {".", "2.0.0.123", 1, 2}, {".", "2.0.0.123", 3, 6}, {".", "2.0.0.123", 4, 0},
      {".", "2.0", 3, 0},       {"aa", "aaaa", 2, 2},     {".", "2.0.0.123", 0, 0},
      {"", "abc", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NthPos(c.sub, c.text, c.n), c.pos) << c.text << " n=" << c.n;
}

// Everything up to the first "//" goes, scheme or not, and later ones stay.
TEST(TextSearch, StripUrlScheme) {
  struct Case { const char* address; const char* rest; };
  const Case cases[] = {
      {"https://www.example.org/gleaner", "www.example.org/gleaner"},
      {"www.example.org", "www.example.org"},
      {"file:///tmp/x", "/tmp/x"},
      {"", ""},
      {"a//b//c", "b//c"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripUrlScheme(c.address), c.rest) << c.address;
}

// With fewer than three dots the whole text comes back; a third dot at the very end leaves an
// empty build.
TEST(VersionText, BuildIsThePartAfterTheThirdDot) {
  struct Case { const char* fileVersion; const char* build; };
  const Case cases[] = {
      {"2.0.0.123", "123"}, {"2.0", "2.0"}, {"2.0.0", "2.0.0"}, {"2.0.0.", ""},
      {"1.2.3.4.5", "4.5"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildOf(c.fileVersion), c.build) << c.fileVersion;
}

TEST(VersionText, ReadVersionInfoFillsEveryField) {
  ReadVersionInfo();
  EXPECT_TRUE(std::regex_match(VersionInfo.FileVersion, std::regex(R"(2\.0\.0\.\d+)"))) << VersionInfo.FileVersion;
  // The pattern above allows exactly three dots, so the last dot is also the third.
  EXPECT_EQ(VersionInfo.Build, VersionInfo.FileVersion.substr(VersionInfo.FileVersion.rfind('.') + 1));
  EXPECT_EQ(VersionInfo.ProductVersion, "2.0");
  EXPECT_FALSE(VersionInfo.FileDescription.empty());
  EXPECT_FALSE(VersionInfo.LegalCopyright.empty());
  struct stat st {};
  // stat follows this link to the running executable, whose modification time serves as the
  // release date.
  ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
  EXPECT_EQ(VersionInfo.ReleaseDate, st.st_mtime);
}

}  // namespace
}  // namespace gleaner
