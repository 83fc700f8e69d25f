#include <gtest/gtest.h>

#include "util/utils.h"

namespace gleaner {
namespace {

TEST(FormatSize, UnitBoundariesAndNegatives) {
  struct Case { int64_t bytes; const char* text; };
  const Case cases[] = {
      {0, "0 Byte(s)"},          {1023, "1023 Byte(s)"},       {1024, "1.00 KB"},
      {1152, "1.13 KB"},         {1536, "1.50 KB"},            {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},      {1073741824, "1.00 GB"},      {5LL * 1073741824, "5.00 GB"},
      {-5, "-5 Byte(s)"},        {-5000, "-5000 Byte(s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace gleaner
