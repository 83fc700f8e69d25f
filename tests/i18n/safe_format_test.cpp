/*
 * Checks that a translated format is used only if its conversions fit those of the built-in text,
 * and that the built-in text is used otherwise. The tests climb from the comparison itself
 * (FormatFits) through formatting with a given translation (SafeSprintf) to messages looked up in
 * an opened language file (FormatText). That file is state outside the calls, so the last test
 * closes it again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner {
namespace {

TEST(FormatFits, SameConversionsInTheSameOrder) {
  struct Case { const char* format; const char* reference; bool fits; };
  // The format is the translation, the reference the text the arguments were written for. %n is
  // refused because it writes through its argument, and * because it takes one more argument for
  // the width or precision. Length modifiers are compared rather than banned: %lld fits %lld but
  // not %d.
  const Case cases[] = {
      {"Kopiere \"%s\" von \"%s\" nach \"%s\"", "Copying file \"%s\" from \"%s\" to \"%s\"", true},
      {"%d:%2.2d:%2.2d", "%d:%2.2d:%2.2d", true},
      {"%d:%02d:%02d", "%d:%2.2d:%2.2d", true},   // flags, width, precision may differ
      {"%-5i|%+d", "%d|%d", true},                // %i is %d
      {"%.2f GB", "%.2f GB", true},
      {"100%% - %s", "%s", true},                 // %% is a literal
      {"no placeholders", "Started:", true},
      {"%999d %.999s", "%d %s", true},            // three digits are allowed
      {"%s %d", "%d %s", false},                  // order swapped
      {"%s%s%s%s", "%s", false},                  // more than the arguments
      {"only text", "Files copied - %d", false},  // a dropped placeholder
      {"%s", "Files copied - %d", false},         // a text for a number
      {"%d", "Merge file - %s", false},           // a number for a text
      {"%n", "%d", false},
      {"%d%n", "%d", false},
      {"%p", "%s", false},
      {"%1000d", "%d", false},                    // width over three digits
      {"%.1000f", "%.2f", false},
      {"%999999999d", "%d", false},
      {"%0000000000000000000000001d", "%d", false},  // repeated flags
      {"%*d", "%d", false},
      {"%.*f", "%.2f", false},
      {"%1$s", "%s", false},                      // positional argument
      {"%hd", "%d", false},                       // length modifiers change the argument
      {"%lld", "%d", false},
      {"%lld", "%lld", true},
      {"%s %", "%s", false},                      // a lone % at the end
      {"%y", "%s", false},
      {"%s", "%", false},                         // a broken reference fits nothing
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFits(c.format, c.reference), c.fits) << c.format << " vs " << c.reference;
}

TEST(SafeSprintf, HostileTranslationsFallBackToTheDefault) {
  const auto& copying = msg::CopyingFile;
  const std::string expected = "Copying file \"a\" from \"/src\" to \"/dst\"";
  // The third has the right count but the wrong type, the fifth the right types but too large a
  // width, and the eighth breaks only at its last character.
  const char* hostile[] = {"%s%s%s%s", "%n", "%d %d %d", "%s %s", "%999999999s %s %s", "%*s%s%s",
                           "%1$s %2$s %3$s %4$s", "%s %s %s %", "%ls %s %s"};
  for (const char* t : hostile) EXPECT_EQ(SafeSprintf(t, copying.text, "a", "/src", "/dst"), expected) << t;

  const auto& bad = msg::BadSector;
  // %c is refused for a number although printf would take an int for it too. A text without
  // placeholders falls back as well, so the sector numbers are not lost.
  const char* hostileNumbers[] = {"%s - %s", "%d", "%d - %d - %d", "%hd - %hd", "Bad sector", "%c - %d"};
  for (const char* t : hostileNumbers)
    EXPECT_EQ(SafeSprintf(t, bad.text, int64_t{4096}, int64_t{512}), "Bad sector 4096 - 512 bytes") << t;
}

TEST(SafeSprintf, FittingTranslationsAreUsed) {
  // The arguments are 64 bits wide but the formats say plain %d; a translator writing %lld would
  // not fit this default.
  EXPECT_EQ(SafeSprintf("Sektor %d defekt - %d Bytes", msg::BadSector.text, int64_t{7}, int64_t{512}),
            "Sektor 7 defekt - 512 Bytes");
  EXPECT_EQ(SafeSprintf("%d:%02d:%02d", "%d:%2.2d:%2.2d", 1, 2, 3), "1:02:03");
  // 1.25 is exact in binary and lies halfway, so it rounds to the even digit, 1.2. Width 5 pads
  // that with two spaces, which with the one in the format makes three.
  EXPECT_EQ(SafeSprintf("100%% %5.1f", "%.2f", 1.25), "100%   1.2");
  // Empty is a case of its own: "Bad sector" above has no placeholder either, yet is replaced by
  // the default.
  EXPECT_EQ(SafeSprintf("", msg::FilesCopied.text, 3), "") << "an empty translation stays empty";
  EXPECT_EQ(SafeSprintf(msg::FilesCopied.text, msg::FilesCopied.text, 3), "Files copied - 3");
}

TEST(FormatText, UsesTheLanguageFileAndFallsBackPerText) {
  testing::TempDir dir;
  dir.Write("x.lng",
            "[Misc]\n"
            "strFilesCopied=Kopiert - %d\n"
            "strMerge_file=Datei - %d\n"  // hostile: a number for a text
            "StrWaitScreenLabel=Bitte warten [%d]*|*%s\n");
  // Stops the test on failure, as the checks below would otherwise run without the translations.
  ASSERT_TRUE(OpenLanguageFile(dir.path(), "x.lng"));
  EXPECT_EQ(FormatText(msg::FilesCopied, 5), "Kopiert - 5");
  // Only the misfitting text falls back; the file stays in use for the others.
  EXPECT_EQ(FormatText(msg::MergeFileLine, std::string("a.bin")), "Merge file - a.bin");
  EXPECT_EQ(FormatText(msg::WaitCount, 3), "Please wait [3]");
  EXPECT_EQ(FormatText(msg::LanErrors, 2), "");
  // FormatText takes no file argument, so one left open would reach later tests in the same
  // process.
  CloseLanguageFile();
  EXPECT_EQ(FormatText(msg::FilesCopied, 5), "Files copied - 5");
}

}  // namespace
}  // namespace gleaner
