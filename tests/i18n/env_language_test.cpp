// The language of the environment and the language file that answers it.
#include "i18n/env_language.h"

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"

namespace gleaner {
namespace {

// Each row hands over the values of LC_ALL, LC_MESSAGES and LANG directly, so the real environment
// plays no part. The first non-empty value decides even when it names no language: POSIX gives no
// code although LANG says de_DE. The code is the lower-cased part before the country or charset,
// so EN_us gives en.
TEST(EnvironmentLanguage, TheFirstVariableSetDecides) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    const char* code;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "ru_RU.UTF-8", "de_DE.UTF-8", "ru"},
      {"pt_BR", "ru_RU.UTF-8", "de_DE.UTF-8", "pt"},
      {"", "", "ru_UA.KOI8-U@euro", "ru"},  // empty is unset
      {nullptr, nullptr, "de", "de"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {"POSIX", nullptr, "de_DE.UTF-8", ""},  // LC_ALL=POSIX: the built-in texts
      {nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, "EN_us", "en"},
      {nullptr, nullptr, "../x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageCodeOf(c.all, c.messages, c.lang), c.code) << (c.lang ? c.lang : "-");
}

// The code written under [Misc] picks the file, not the file's name. Russian.LNG answers ru
// although its extension and its code are in capitals, its lines end in CRLF and blanks surround
// the equals sign.
TEST(EnvironmentLanguage, TheFileIsFoundByItsLanguageCode) {
  testing::TempDir dir;
  testing::WriteWholeFile(dir.path() + "/Deutsch.lng", "[Misc]\nstrLanguageCode=de\n");
  testing::WriteWholeFile(dir.path() + "/Russian.LNG", "; comment\r\n[Misc]\r\nstrLanguageCode = RU\r\n");
  testing::WriteWholeFile(dir.path() + "/Other.lng", "[Misc]\nstrX=1\n");
  testing::WriteWholeFile(dir.path() + "/notes.txt", "[Misc]\nstrLanguageCode=fr\n");
  EXPECT_EQ(LanguageFileForCode(dir.path(), "de"), "Deutsch.lng");
  EXPECT_EQ(LanguageFileForCode(dir.path(), "ru"), "Russian.LNG");
  EXPECT_EQ(LanguageFileForCode(dir.path(), "fr"), "");  // only language files count
  EXPECT_EQ(LanguageFileForCode(dir.path(), "en"), "");  // the built-in texts
  // Other.lng has no language code, and an empty request must not match it.
  EXPECT_EQ(LanguageFileForCode(dir.path(), ""), "");
  EXPECT_EQ(LanguageFileForCode(dir.path() + "/missing", "de"), "");
}

}  // namespace
}  // namespace gleaner
