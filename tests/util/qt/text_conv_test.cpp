#include <gtest/gtest.h>

#include "util/qt/text_conv.h"

namespace gleaner {
namespace {

TEST(TextConversion, RoundTripsUtf8) {
  const std::string texts[] = {
      "", "Plain ASCII", "Größe – Привет – Γειά – 日本語", "emoji \xF0\x9F\x98\x80 outside the BMP",
      std::string("with\0nul", 8),
  };
  for (const auto& t : texts) {
    const QString wide = ToWideText(t);
    EXPECT_EQ(ToNarrowText(wide), t);
  }
  EXPECT_EQ(ToWideText("Привет").size(), 6);
  EXPECT_EQ(ToWideText("\xF0\x9F\x98\x80").size(), 2);  // a surrogate pair
}

TEST(TextConversion, InvalidInputBecomesReplacementCharacters) {
  EXPECT_EQ(ToWideText("a\xFF" "b"), QString::fromUtf16(u"a\uFFFDb"));
  const QChar lone[] = {QChar(u'a'), QChar(0xD800), QChar(u'b')};
  EXPECT_EQ(ToNarrowText(QString(lone, 3)), "a?b");
}

}  // namespace
}  // namespace gleaner
