/*
 * Pins the text made from a byte count: the choice of unit, the two decimals from KB upwards, the
 * rounding and the decimal separator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "util/utils.h"

namespace gleaner {
namespace {

TEST(FormatSize, UnitBoundariesAndNegatives) {
  constexpr int64_t KB = 1024, MB = 1048576, GB = 1073741824;
  struct Case { int64_t bytes; const char* text; };
  // The unit is chosen before rounding: 1048575 is one byte short of 1 MB, so it stays in KB and
  // rounds up to 1024.00. 1152 / 1024 is exactly 1.125 and must give 1.13, where rounding half to
  // even would give 1.12. Negative counts stay in bytes, whatever their size.
  const Case cases[] = {
      {0, "0 Byte(s)"},          {1023, "1023 Byte(s)"},       {1024, "1.00 KB"},
      {1152, "1.13 KB"},         {1536, "1.50 KB"},            {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},      {1073741824, "1.00 GB"},      {5LL * 1073741824, "5.00 GB"},
      {-5, "-5 Byte(s)"},        {-5000, "-5000 Byte(s)"},
      // half-way values round away from zero, others to nearest
      {1408, "1.38 KB"},         {1920, "1.88 KB"},            {1029, "1.00 KB"},
      {1034, "1.01 KB"},         {1535, "1.50 KB"},            {KB * 1023 + 1015, "1023.99 KB"},
      {MB + MB / 8, "1.13 MB"},  {GB - 1, "1024.00 MB"},       {GB + GB / 8, "1.13 GB"},
      // 4 GiB and more keep their full 64-bit value
      {4 * GB + 1, "4.00 GB"},   {1000 * GB + GB / 2, "1000.50 GB"},
      {std::numeric_limits<int64_t>::max(), "8589934592.00 GB"},
      {-GB, "-1073741824 Byte(s)"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 Byte(s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatSize, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(FormatSize(1536, ","), "1,50 KB");
  EXPECT_EQ(FormatSize(1073741824, ","), "1,00 GB");
  // Whole bytes have no decimals, so the separator goes unused.
  EXPECT_EQ(FormatSize(1023, ","), "1023 Byte(s)");
}

}  // namespace
}  // namespace gleaner
