/*
 * Checks that a destination name keeps two separate facts, the record that claimed it and the
 * record that wrote it, and that the first of each stays. A claim collides only with another
 * record's claim, a write is reported only to records other than the writer, and neither fact
 * stands in for the other.
 */
#include "engine/destination_claims.h"

#include <gtest/gtest.h>

#include <string>

namespace gleaner::testing {
namespace {

TEST(DestinationClaims, TheFirstClaimAndTheFirstWriterWinAcrossManyNames) {
  DestinationClaims c;
  // Enough names for the table to grow many times, each claimed by its record.
  constexpr int kNames = 50000;
  for (int i = 0; i < kNames; ++i) EXPECT_FALSE(c.Claim("/dst/f" + std::to_string(i), i)) << i;
  // Asked only after all names are in, so an entry lost or mixed up while the table grew would
  // show; the step of 997 samples 51 names, 0 to 49850.
  for (int i = 0; i < kNames; i += 997) {
    const std::string name = "/dst/f" + std::to_string(i);
    EXPECT_FALSE(c.Claim(name, i)) << "the same record again is no collision";
    EXPECT_TRUE(c.Claim(name, i + 1)) << "another record with the same destination collides";
    EXPECT_FALSE(c.ProducedByAnother(name, i + 1)) << "claimed is not written";
  }
  c.NoteProduced("/dst/!_f7", 7);
  c.NoteProduced("/dst/!_f7", 8);  // the first writer is kept
  EXPECT_FALSE(c.ProducedByAnother("/dst/!_f7", 7));
  EXPECT_TRUE(c.ProducedByAnother("/dst/!_f7", 8));
  EXPECT_FALSE(c.ProducedByAnother("/dst/!_f8", 8));
  EXPECT_FALSE(c.Claim("/dst/!_f7", 9)) << "a written name is not a claim";
  // An empty name is a key like the others: record 1 claims it, record 2 collides.
  EXPECT_FALSE(c.Claim("", 1));
  EXPECT_TRUE(c.Claim("", 2));
}

TEST(DestinationClaims, AClaimerAndAnotherWriterOfOneNameAreBothKept) {
  struct Case {
    const char* name;
    bool claimFirst;  // the claim comes before the write
  };
  for (const Case& k : {Case{"claimed, then written by another", true}, Case{"written, then claimed by another", false}}) {
    SCOPED_TRACE(k.name);
    DestinationClaims c;
    c.Reserve(10);
    if (k.claimFirst) EXPECT_FALSE(c.Claim("/dst/a", 1));
    c.NoteProduced("/dst/a", 2);
    if (!k.claimFirst) EXPECT_FALSE(c.Claim("/dst/a", 1));
    EXPECT_TRUE(c.Claim("/dst/a", 2)) << "record 1 claimed it";
    // Record 2's refused claim just above must not have replaced record 1's.
    EXPECT_FALSE(c.Claim("/dst/a", 1));
    EXPECT_TRUE(c.ProducedByAnother("/dst/a", 1)) << "record 2 wrote it";
    EXPECT_FALSE(c.ProducedByAnother("/dst/a", 2));
  }
}

}  // namespace
}  // namespace gleaner::testing
