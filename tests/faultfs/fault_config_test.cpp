/*
 * Checks ParseConfig from both sides: one text using every kind of rule must fill the Config field
 * by field, and a table of faulty lines must each be refused with a message that gives the line
 * number.
 */
#include "fault_config.h"

#include <gtest/gtest.h>

namespace faultfs {
namespace {

TEST(FaultConfig, ReadsEveryRule) {
  Config c;
  std::string err;
  ASSERT_TRUE(ParseConfig("# faults\n"
                          "delay=5\n"
                          "rate=1000000\n"
                          "cached=yes\n"
                          "offline=all stall=5000\n"
                          "offline=empty\n"
                          "file=a.bin eio=4096+512 times=2 delay=7   # flaky, slow\n"
                          "file=dir/b.bin eio=0+1\n"
                          "file=a.bin delay=7\n"
                          "\n"
                          "drop=n.bin after=65536 down_ms=100 repeat=yes\n"
                          "drop=m.bin after=10 down_opens=3\n"
                          "file=p.bin size=0\n"
                          "file=e.bin endless=yes\n"
                          "file=z.bin zeros=8192+1700000\n",
                          &c, &err))
      << err;
  EXPECT_EQ(c.delay_ms, 5);
  EXPECT_EQ(c.rate, 1000000);
  EXPECT_TRUE(c.cached);
  EXPECT_TRUE(c.offline_all);
  EXPECT_EQ(c.offline_stall_ms, 5000);
  EXPECT_TRUE(c.offline_empty);
  // Sizes are asserted before indexing, so a wrong count ends the test instead of reading past the
  // vector.
  ASSERT_EQ(c.eio.size(), 2u);
  EXPECT_EQ(c.eio[0].file, "a.bin");
  EXPECT_EQ(c.eio[0].offset, 4096);
  EXPECT_EQ(c.eio[0].length, 512);
  EXPECT_EQ(c.eio[0].times, 2);
  EXPECT_EQ(c.eio[0].delay_ms, 7);
  EXPECT_EQ(c.eio[1].file, "dir/b.bin");
  // No times= on that line, so the default stays: the range fails without limit.
  EXPECT_EQ(c.eio[1].times, -1);
  // Just one entry, though two lines have delay=7: the one on the eio line belongs to its range.
  ASSERT_EQ(c.delays.size(), 1u);
  EXPECT_EQ(c.delays[0].ms, 7);
  ASSERT_EQ(c.drops.size(), 2u);
  EXPECT_EQ(c.drops[0].after, 65536);
  EXPECT_EQ(c.drops[0].down_ms, 100);
  EXPECT_TRUE(c.drops[0].repeat);
  EXPECT_EQ(c.drops[1].down_opens, 3);
  EXPECT_FALSE(c.drops[1].repeat);
  ASSERT_EQ(c.lies.size(), 2u);
  // 0 is a real reported size, distinct from the -1 that an endless rule without size= keeps.
  EXPECT_EQ(c.lies[0].size, 0);
  EXPECT_FALSE(c.lies[0].endless);
  EXPECT_EQ(c.lies[1].size, -1);
  EXPECT_TRUE(c.lies[1].endless);
  ASSERT_EQ(c.zeros.size(), 1u);
  EXPECT_EQ(c.zeros[0].file, "z.bin");
  EXPECT_EQ(c.zeros[0].offset, 8192);
  EXPECT_EQ(c.zeros[0].length, 1700000);
}

TEST(FaultConfig, RefusesBadLinesNamingThem) {
  const char* bad[] = {
      "file=a eio=12",                           // no length
      "file=a eio=x+1",                          // not a number
      "file=a eio=0+0",                          // empty range
      "file=a zeros=5",                          // no length
      "drop=a after=5",                          // no down rule
      "drop=a after=5 down_ms=1 down_opens=1",   // both down rules
      "rate=0",                                  // no speed
      "cached=maybe",                            // yes or no
      "offline=reads",                           // only "all"
      "offline=all stall=soon",                  // not a number
      "file=a size=-3",                          // not a size
      "bogus=1",
      "justaword",
  };
  for (const char* text : bad) {
    // Fresh for each text, so a message left by an earlier one cannot satisfy the check below.
    Config c;
    std::string err;
    EXPECT_FALSE(ParseConfig(std::string("delay=1\n") + text, &c, &err)) << text;
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace faultfs
