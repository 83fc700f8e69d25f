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
  EXPECT_FALSE(c.Claim("", 1));
  EXPECT_TRUE(c.Claim("", 2));
}

}  // namespace
}  // namespace gleaner::testing
