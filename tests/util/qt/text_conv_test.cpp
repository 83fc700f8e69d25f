/*
 * Checks that UTF-8 survives the way to QString and back, and that invalid bytes are replaced.
 */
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
    const QByteArray back = wide.toUtf8();
    // Built with an explicit size, so the text after the embedded NUL is compared too.
    EXPECT_EQ(std::string(back.constData(), static_cast<std::size_t>(back.size())), t);
  }
  EXPECT_EQ(ToWideText("Привет").size(), 6);
  EXPECT_EQ(ToWideText("\xF0\x9F\x98\x80").size(), 2);  // a surrogate pair
}

TEST(TextConversion, InvalidInputBecomesReplacementCharacters) {
  // The literal is split because "b" would otherwise be read as another hex digit.
  EXPECT_EQ(ToWideText("a\xFF" "b"), QString::fromUtf16(u"a\uFFFDb"));
}

}  // namespace
}  // namespace gleaner
