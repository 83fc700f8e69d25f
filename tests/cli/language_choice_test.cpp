// Which texts gleaner-cli speaks without --language: the window's stored
// choice, else the environment's language, else English; and the stored
// value read from a settings file the window wrote, which stays untouched.
#include "cli/language_choice.h"

#include <gtest/gtest.h>

#include "settings/file_registry_store.h"
#include "settings/settings.h"
#include "settings/stored_language.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner::cli {
namespace {

using gleaner::testing::ReadWholeFile;
using gleaner::testing::TempDir;
using gleaner::testing::WriteWholeFile;

TEST(LanguageChoice, OptionThenSettingsThenEnvironment) {
  TempDir dir;
  WriteWholeFile(dir.path() + "/Deutsch.lng", "[Misc]\nstrLanguageCode=de\n");
  WriteWholeFile(dir.path() + "/Russian.lng", "[Misc]\nstrLanguageCode=ru\n");
  const std::optional<std::string> none;
  struct Case {
    std::string option;
    std::optional<std::string> stored;
    std::string code;
    std::string file, source;
  } cases[] = {
      {"Russian.lng", std::string("Deutsch.lng"), "de", "Russian.lng", "option"},
      {"English", std::string("Deutsch.lng"), "de", "", "option"},
      {"", std::string("Deutsch.lng"), "ru", "Deutsch.lng", "settings"},
      {"", std::string("Deutsch"), "ru", "Deutsch.lng", "settings"},  // stored without its extension
      {"", std::string(""), "de", "", "settings"},                    // English chosen in the picker
      {"", std::string("Gone.lng"), "de", "", "settings"},            // a file removed since
      {"", std::string("default"), "de", "Deutsch.lng", "environment"},  // nothing chosen yet
      {"", none, "ru", "Russian.lng", "environment"},
      {"", none, "fr", "", ""},
      {"", none, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + "|" + c.stored.value_or("(none)") + "|" + c.code);
    const LanguageChoice got = ChooseLanguage(c.option, c.stored, c.code, dir.path());
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(got.source, c.source);
  }
}

TEST(LanguageChoice, TheStoredValueIsReadWithoutTouchingTheFile) {
  TempDir dir;
  const std::string path = dir.path() + "/Gleaner.reg";
  EXPECT_EQ(ReadStoredLanguage(path), std::nullopt);  // no file
  {
    FileRegistryStore store(path);
    SettingsRec rec;
    rec.language = "Russian.lng";
    ASSERT_TRUE(SaveSettings(store, rec));
  }
  EXPECT_EQ(ReadStoredLanguage(path), "Russian.lng");
  // A file that does not parse is no choice, and it stays where it is (the
  // window sets it aside itself).
  WriteWholeFile(path, "not a settings file");
  EXPECT_EQ(ReadStoredLanguage(path), std::nullopt);
  EXPECT_EQ(ReadWholeFile(path), "not a settings file");
}

}  // namespace
}  // namespace gleaner::cli
