// Control characters made visible for logs, event lists and terminals, with
// every other byte (UTF-8 text, names that are not UTF-8) kept.
#include <gtest/gtest.h>

#include "util/utils.h"

namespace gleaner {
namespace {

TEST(EscapeControls, OnlyControlCharactersChange) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"line\r\nbreak\ttab", "line\\x0d\\x0abreak\\x09tab"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b" "2J", "csi \\u009b2J"},                          // C1 as UTF-8
      {"lone \x9b byte", "lone \\x9b byte"},                            // C1 as a raw byte
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"},  // 0x82 inside the euro sign stays
      {"latin1 \xe9t\xe9", "latin1 \xe9t\xe9"},                         // not UTF-8: kept as it is
      {"cut \xe2\x82", "cut \xe2\\x82"},                                // a broken sequence: its bytes one by one
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace gleaner
