/*
 * Checks how texts of a language file are found, decoded and replaced by the built-in English
 * ones. The first tests work on LanguageFile objects parsed from strings, while the LanguageFolder
 * tests write files into a temporary folder and open them as the one language file in use. That
 * file is state shared by the whole process: opening another replaces it, closing it brings the
 * built-in texts back, and the fixture closes it after each test. The last test reads texts from
 * several threads while files are opened and closed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "tests/fakes/temp_dir.h"
#include "util/utils.h"

namespace gleaner {
namespace {

using testing::TempDir;

// A mark counts only when complete, so A*|B|*C stays as it is, while in A**|**B the outer
// asterisks survive as text. Two marks in a row give two line breaks after some text, but only one
// at the very start.
TEST(TranslatedText, LineBreakMarks) {
  struct Case { const char* value; const char* text; };
  const Case cases[] = {
      {"Line one*|*Line two", "Line one\r\nLine two"},
      {"A*|*B*|*C", "A\r\nB\r\nC"},
      {"A*|**|*B", "A\r\n\r\nB"},
      {"*|*B", "\r\nB"},
      {"*|**|*B", "\r\nB"},  // leading empty parts give one empty first line
      {"A*|*", "A\r\n"},
      {"*|*", "\r\n"},
      {"A*|B|*C", "A*|B|*C"},
      {"A**|**B", "A*\r\n*B"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandLineBreaks(c.value), c.text) << c.value;
}

// Three outcomes are kept apart: no file gives the built-in text, a file with the key gives its
// own text with the line breaks expanded, and a file without the key gives an empty text, not the
// built-in one. The first file also shows that the case of section and key does not matter.
TEST(TranslatedText, DefaultWithoutAFileEmptyWhenTheFileLacksTheKey) {
  const LanguageFile withKey = LanguageFile::Parse("[MISC]\nstrcopyerror=Kann nicht*|*kopieren\n");
  const LanguageFile withoutKey = LanguageFile::Parse("[Misc]\nstrError=Fehler\n");
  // The key stands in another section here, which must not count as a find.
  const LanguageFile withoutMisc = LanguageFile::Parse("[MainForm]\nstrCopyError=x\n");
  const LanguageFile empty = LanguageFile::Parse("");
  const auto& m = msg::CopyToItself;
  EXPECT_EQ(TranslatedTextFrom(nullptr, m.key, m.text), "File cannot be copied to itself");
  EXPECT_EQ(TranslatedTextFrom(&withKey, m.key, m.text), "Kann nicht\r\nkopieren");
  EXPECT_EQ(TranslatedTextFrom(&withoutKey, m.key, m.text), "");
  EXPECT_EQ(TranslatedTextFrom(&withoutMisc, m.key, m.text), "");
  EXPECT_EQ(TranslatedTextFrom(&empty, m.key, m.text), "");
}

// Each test leaves no language file in use for the next.
class LanguageFolder : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, and before dir is destroyed.
  void TearDown() override { CloseLanguageFile(); }
  TempDir dir;
};

TEST_F(LanguageFolder, OpensTheFileWhateverTheCaseOfItsName) {
  dir.Write("russian.lng", "[Misc]\nstrError=Ошибка\n");
  EXPECT_TRUE(OpenLanguageFile(dir.path(), "Russian.lng"));
  EXPECT_TRUE(LanguageFileInUse());
  EXPECT_EQ(TranslatedText(msg::Error), "Ошибка");
  EXPECT_EQ(TranslatedText(msg::CopyToItself), "");
  EXPECT_EQ(FormatText(msg::FilesCopied, 3), "") << "a missing format text stays empty";
  CloseLanguageFile();
  EXPECT_FALSE(LanguageFileInUse());
  EXPECT_EQ(TranslatedText(msg::Error), "Error");
}

// Units step by 1024, so 1536 bytes are 1.50 KB. The same sizes are formatted under a file with
// units, one without, and none, which shows that no unit lingers from the file before.
TEST_F(LanguageFolder, SizesAreWrittenInTheUnitsOfTheLanguageInUse) {
  dir.Write("Russian.lng", "[Misc]\nstrUnitBytes=байт\nstrUnitKB=КБ\nstrUnitMB=МБ\nstrUnitGB=\n");
  dir.Write("Empty.lng", "[Misc]\n");
  struct Case { int64_t bytes; const char* english; const char* russian; };
  const Case cases[] = {
      {5, "5 Byte(s)", "5 байт"},
      {1536, "1.50 KB", "1.50 КБ"},
      {3 * 1048576LL, "3.00 MB", "3.00 МБ"},
      {2 * 1073741824LL, "2.00 GB", "2.00 GB"},  // a unit the file leaves empty stays English
  };
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "Russian.lng"));
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes, "."), c.russian);
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "Empty.lng"));  // a file without units: the English ones
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes, "."), c.english);
  // A file with units is opened again so that closing has something to undo; after Empty.lng the
  // English units would prove nothing.
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "Russian.lng"));
  CloseLanguageFile();
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes, "."), c.english);
}

// The two names differ only in case, so the temporary folder must lie on a case-sensitive file
// system.
TEST_F(LanguageFolder, PrefersTheExactName) {
  dir.Write("Deutsch.lng", "[Misc]\nstrError=exact\n");
  dir.Write("DEUTSCH.LNG", "[Misc]\nstrError=other\n");
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "DEUTSCH.LNG"));
  EXPECT_EQ(TranslatedText(msg::Error), "other");
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "Deutsch.lng"));
  EXPECT_EQ(TranslatedText(msg::Error), "exact");
}

TEST_F(LanguageFolder, AFileThatCannotBeUsedLeavesNoneInUse) {
  dir.Write("good.lng", "[Misc]\nstrError=gut\n");
  std::filesystem::create_directory(dir / "folder.lng");
  // A plain blocking open of a pipe waits for a writer, so this name would hang the test if it
  // were opened like an ordinary file.
  ASSERT_EQ(::mkfifo((dir / "pipe.lng").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "sub");
  // This file exists and is readable, so its refusal below comes from the folder in the name and
  // not from a missing file.
  dir.Write("sub/inner.lng", "[Misc]\nstrError=inner\n");
  const char* unusable[] = {"missing.lng", "folder.lng", "pipe.lng", "sub/inner.lng", "../good.lng",
                            "", ".", ".."};
  for (const char* name : unusable) {
    ASSERT_TRUE(OpenLanguageFile(dir.path(), "good.lng"));
    // Opening discards the file in use first, even when the new one is not found.
    EXPECT_FALSE(OpenLanguageFile(dir.path(), name)) << name;
    EXPECT_FALSE(LanguageFileInUse()) << name;
    EXPECT_EQ(TranslatedText(msg::Error), "Error") << name;
  }
  EXPECT_FALSE(OpenLanguageFile(dir / "no-such-folder", "good.lng"));
}

// An empty file is not the same as no file: it counts as in use, so its missing texts come out
// empty instead of English.
TEST_F(LanguageFolder, AnEmptyFileIsInUseAndGivesEmptyTexts) {
  dir.Write("empty.lng", "");
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "empty.lng"));
  EXPECT_TRUE(LanguageFileInUse());
  EXPECT_EQ(TranslatedText(msg::FileWaiting), "");
}

TEST_F(LanguageFolder, ReadersNeverSeeAFileGoAway) {
  // Not how the program uses it (files change only before the worker starts),
  // but a reader racing an open must still read valid memory.
  dir.Write("a.lng", "[Misc]\nstrError=A\n");
  dir.Write("b.lng", "[Misc]\nstrError=B\n");
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 3; ++t) {
    // Readers only count wrong texts and leave the assertion to the main thread. An empty text is
    // wrong too, as both files hold the key and the closed state gives Error.
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string s = TranslatedText(msg::Error);
        if (s != "A" && s != "B" && s != "Error") ++bad;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    OpenLanguageFile(dir.path(), i % 2 ? "a.lng" : "b.lng");
    // Closing now and then, after rounds 0, 7, 14 and so on, brings the change to no file into the
    // race as well.
    if (i % 7 == 0) CloseLanguageFile();
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace gleaner
