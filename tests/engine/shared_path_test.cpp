/*
 * Checks that paths read back unchanged whether made by a SharedPathMaker or from a plain string,
 * and that neighbours from one maker share their folder's text. SparseText is taken from empty to
 * set and back.
 */
#include "engine/shared_path.h"

#include <gtest/gtest.h>

#include <string>

namespace gleaner::testing {
namespace {

TEST(SharedPath, ReadsAsTheWholePathAndSharesTheFolderOfItsNeighbours) {
  SharedPathMaker maker;
  const SharedPath a = maker.Make("/src/d/a.bin");
  const SharedPath b = maker.Make("/src/d/b.bin");
  const SharedPath c = maker.Make("/src/e/c.bin");
  const SharedPath d = maker.Make("/src/d/d.bin");  // the folder again, after another
  EXPECT_EQ(a.str(), "/src/d/a.bin");
  EXPECT_EQ(std::string(b), "/src/d/b.bin");
  // Folder gives a pointer, so this compares addresses; equal text in two places would fail.
  EXPECT_EQ(a.Folder(), b.Folder()) << "one folder text for the records of one folder";
  EXPECT_NE(a.Folder(), c.Folder());
  EXPECT_EQ(*d.Folder(), "/src/d/");
  // Edge shapes: root, no folder, empty, no name, a newline.
  for (const char* p : {"/", "/a", "name", "", "/x/y/", "/x/y/z\n"}) {
    SharedPath s = std::string(p);
    EXPECT_EQ(s, std::string(p)) << p;
    EXPECT_EQ(maker.Make(p), std::string(p)) << p;
    EXPECT_EQ(s.empty(), *p == 0) << p;
  }
  SparseText t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.str(), "");
  t = std::string("/copy");
  EXPECT_EQ(t, "/copy");
  t = std::string();
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace gleaner::testing
