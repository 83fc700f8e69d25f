// The one path normaliser and the one destination mapping.
#include "engine/paths.h"

#include <gtest/gtest.h>

namespace gleaner {
namespace {

// The second argument is the base for relative input, so "../a" under "/cwd/x" gives "/cwd/a" and
// empty input gives the base itself. A ".." at the root is dropped, not an error.
TEST(Paths, NormaliseMakesAbsoluteWithoutDotParts) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b", "/cwd/x/a/b"},  {"./a/./b/", "/cwd/x/a/b"},     {"../a", "/cwd/a"},
      {"/p//q/../r", "/p/r"}, {"/..", "/"},                   {".", "/cwd/x"},
      {"/", "/"},             {"/media/u/USB/", "/media/u/USB"}, {"/a/./b/../c//d/", "/a/c/d"},
      {"/../..", "/"},        {"", "/cwd/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalisePath(c.in, "/cwd/x"), c.out) << c.in;
}

// The ".." parts must be resolved before the mount point is compared:
// "/media/u/USB/../../../etc/x" is really "/etc/x", outside the mount, so its whole path goes
// below "/d". Without keep, only the file name is appended.
TEST(Paths, DestinationKeepsThePathBelowItsMountPointOnly) {
  struct {
    const char *source, *folder;
    bool keep;
    const char *mount, *dest;
  } cases[] = {
      {"/media/u/USB/Photos/a.jpg", "/home/u/saved", true, "/media/u/USB", "/home/u/saved/Photos/a.jpg"},
      {"/media/u/USB/Photos/a.jpg", "/home/u/saved/", false, "/media/u/USB", "/home/u/saved/a.jpg"},
      // A mount point that only leads the text, not on a "/" boundary, is not the source's.
      {"/media/u/USB2/x.txt", "/d", true, "/media/u/USB", "/d/media/u/USB2/x.txt"},
      {"/media/u/USB/../../../etc/x", "/d", true, "/media/u/USB", "/d/etc/x"},
      {"/srv/data/b.txt", "/backup", true, "/", "/backup/srv/data/b.txt"},
      {"/srv/data/b.txt", "/", false, "/", "/b.txt"},
      {"/srv/data/b.txt", "/", true, "/srv", "/data/b.txt"},
  };
  // Three rows share one source, so the mount point is printed too; where both repeat, the
  // expected path in the failure text tells the rows apart.
  for (const auto& c : cases)
    EXPECT_EQ(DestinationFor(c.source, c.folder, c.keep, c.mount), c.dest) << c.source << " " << c.mount;
}

}  // namespace
}  // namespace gleaner
