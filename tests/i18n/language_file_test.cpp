/*
 * Pins down how a language file is read and how its names are compared. The tests parse a text
 * held in memory and look up a section and key in the result, so they need no file on disk and
 * share no state. The last test calls the case folding directly, to cover letters and broken bytes
 * that the lookups do not reach.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "i18n/case_fold.h"
#include "i18n/language_file.h"

namespace gleaner {
namespace {

// One text and one lookup in it. The file is a std::string because one case holds a NUL byte, and
// the value is optional because a key with an empty value must be told apart from a missing key.
struct LookupCase {
  const char* rule;
  std::string file;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nullopt: not found
};

TEST(LanguageFile, ParsingRules) {
  // Two results are easy to break. A repeated section replaces the earlier one whole, so b is gone
  // after the second [MISC] although that one does not mention it. A BOM keeps the first line from
  // being a header, so k=v stands before any section and is dropped. The NUL case passes its
  // length, 12, since a plain literal would end at the NUL.
  const LookupCase cases[] = {
      {"names ignore case", "[misc]\nstrEXPLORER=Kopieren...\n", "Misc", "strexplorer", "Kopieren..."},
      {"both sides trimmed", "[Misc]\n  strCaptionDlg   =   Bestätigen  \n", "Misc", "strCaptionDlg", "Bestätigen"},
      {"tabs and control characters trimmed", "\t[Misc]\x01\n\x02\tk\t=\tv w\t\x7f\n", "Misc", "k", "v w"},
      {"split at the first =", "[Misc]\nk = a = b\n", "Misc", "k", "a = b"},
      {"value verbatim", "[Misc]\nk=\"%s\" ; not a comment \\n\n", "Misc", "k", "\"%s\" ; not a comment \\n"},
      {"empty value is found", "[Misc]\nk=\n", "Misc", "k", ""},
      {"later duplicate key wins", "[Misc]\nstrError=one\nSTRERROR=two\n", "Misc", "strError", "two"},
      {"later section replaces earlier", "[Misc]\na=1\nb=1\n[Other]\n[MISC]\na=2\n", "Misc", "a", "2"},
      {"earlier section of that name not searched", "[Misc]\na=1\nb=1\n[Other]\n[MISC]\na=2\n", "Misc", "b",
       std::nullopt},
      {"entry before first header ignored", "k=early\n[Misc]\nother=x\n", "Misc", "k", std::nullopt},
      {"BOM loses the first header", "\xEF\xBB\xBF[Misc]\nk=v\n", "Misc", "k", std::nullopt},
      {"BOM: next header works", "\xEF\xBB\xBF[Misc]\nk=v\n[Form]\nk=w\n", "Form", "k", "w"},
      {"comment line", "[Misc]\n;k=v\n  ; k=w\n", "Misc", "k", std::nullopt},
      {"line without = never matches", "[Misc]\nk\n", "Misc", "k", std::nullopt},
      {"section name trimmed", "[  Misc \t]\nk=v\n", "Misc", "k", "v"},
      {"not a header: no closing bracket", "[Misc]\n[Form\nk=v\n", "Misc", "k", "v"},
      {"bracketed text with = is a header", "[Misc]\n[a=b]\nk=v\n", "a=b", "k", "v"},
      {"CR line ends", "[Misc]\rk=v\rj=w", "Misc", "j", "w"},
      {"CRLF line ends", "[Misc]\r\nk=v\r\nj=w\r\n", "Misc", "k", "v"},
      {"mixed line ends, blank lines", "\n\r\n[Misc]\n\r\rk=v\r\n\nj=w\r", "Misc", "j", "w"},
      {"no line end at the end", "[Misc]\nk=v", "Misc", "k", "v"},
      {"non-ASCII names ignore case", "[Раздел]\nКлюч=значение\nÉTÉ=summer\n", "раздел", "ключ", "значение"},
      {"Latin-1 letters ignore case", "[Раздел]\nКлюч=значение\nÉTÉ=summer\n", "РАЗДЕЛ", "été", "summer"},
      {"missing section", "[Misc]\nk=v\n", "Form", "k", std::nullopt},
      {"empty file", "", "Misc", "k", std::nullopt},
      {"NUL bytes inside a value are kept", std::string("[Misc]\nk=a\0b\n", 12), "Misc", "k", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    const LanguageFile file = LanguageFile::Parse(c.file);
    const auto found = file.Lookup(c.section, c.key);
    EXPECT_EQ(found.has_value(), c.value.has_value()) << c.rule;
    // The check above does not stop the test, so a value missing on one side must not be
    // dereferenced here.
    if (found && c.value) {
      EXPECT_EQ(std::string(*found), *c.value) << c.rule;
    }
  }
}

TEST(LanguageFile, SectionNamesIgnoreCase) {
  const LanguageFile file = LanguageFile::Parse("[Misc]\n[MainForm]\nMainForm.Caption=x\n");
  // The dot in the key is plain text, not a path. A missing key would give "" and fail the
  // comparison.
  EXPECT_EQ(file.Lookup("MAINFORM", "MainForm.Caption").value_or(""), "x");
  EXPECT_EQ(file.Lookup("mainform", "MainForm.Caption").value_or(""), "x");
  // Section names must match whole, and a key is not searched for in other sections: [Misc] exists
  // here but is empty.
  EXPECT_FALSE(file.Lookup("TMainForm", "MainForm.Caption"));
  EXPECT_FALSE(file.Lookup("misc", "MainForm.Caption"));
}

TEST(CaseFold, FoldsTheLettersOfEuropeanCodePages) {
  struct Case { const char* a; const char* b; bool same; };
  // ÷ and × lie 0x20 apart, just as É and é do, yet are no letter pair, so a folding that only
  // shifts that range fails here. The lone bytes C3 and E3 have the same distance and must not be
  // read as Latin-1 letters. ÿ and Ÿ are a pair that such a shift would miss.
  const Case cases[] = {
      {"strExplorer", "STREXPLORER", true},  {"Ärger ÿ", "äRGER Ÿ", true},
      {"Žluťoučký kůň", "ŽLUŤOUČKÝ KŮŇ", true}, {"Łódź", "ŁÓDŹ", true},
      {"Ελληνικά", "ΕΛΛΗΝΙΚΆ", true},         {"ς", "Σ", true},
      {"Русский ёж", "РУССКИЙ ЁЖ", true},     {"Українська ї", "УКРАЇНСЬКА Ї", true},
      {"a", "b", false},                      {"÷", "×", false},
      {"\xFF\xC3", "\xFF\xC3", true},         {"\xC3", "\xE3", false},  // broken UTF-8 kept as is
  };
  // Comparing two folded texts leaves open whether folding goes to upper or lower case.
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace gleaner
