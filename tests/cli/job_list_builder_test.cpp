/*
 * Checks how command-line paths become job records. Path normalising is tested as plain text
 * against a given working folder; the list builders run on a real tree that the fixture makes
 * under /tmp for each test and removes afterwards. The records are then compared by path, size,
 * mode and order.
 */
#include "cli/job_list_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace gleaner::cli {
namespace {

// In "/p//q/../r" the empty part is dropped and ".." takes away "q", leaving "/p/r". At the root
// ".." has nothing to remove, so "/.." stays "/".
TEST(NormalisePath, AbsoluteWithoutDotParts) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b", "/cwd/x/a/b"},      {"./a/./b/", "/cwd/x/a/b"}, {"../a", "/cwd/a"},
      {"/p//q/../r", "/p/r"},     {"/..", "/"},               {".", "/cwd/x"},
      {"/media/u/USB/", "/media/u/USB"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalisePath(c.in, "/cwd/x"), c.out) << c.in;
}

class BuildTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/gleaner-cli-build-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  // An ofstream creates no folders, so the parent must be made with Dir first.
  void File(const std::string& rel, int size) {
    std::ofstream(root_ + "/" + rel) << std::string(static_cast<size_t>(size), 'x');
  }
  void Dir(const std::string& rel) { mkdir((root_ + "/" + rel).c_str(), 0755); }
  std::string root_;
};

TEST_F(BuildTree, FolderIsExpandedLevelByLevelWithHiddenFiles) {
  Dir("A");
  Dir("A/AA");
  Dir("B");
  Dir("empty");
  File("top.txt", 3);
  File(".hidden", 1);
  File("A/a1", 10);
  File("A/AA/aa1", 0);
  File("B/b1", 2);
  symlink(root_.c_str(), (root_ + "/B/loop").c_str());      // a folder link: not entered
  symlink((root_ + "/top.txt").c_str(), (root_ + "/B/ln").c_str());  // a file link: a file
  // Neither a file nor a folder: it must land in skipped and get no record.
  mkfifo((root_ + "/fifo").c_str(), 0644);

  JobList jobs;
  BuildResult r = BuildCopyJobList({root_}, rmCopy, &jobs);
  EXPECT_TRUE(r.missing.empty());
  ASSERT_EQ(r.skipped, std::vector<std::string>{root_ + "/fifo"});

  // The link "/B/ln" carries the 3 bytes of its target, and the folder "empty" adds no entry.
  std::map<std::string, int64_t> expected = {{"/top.txt", 3}, {"/.hidden", 1}, {"/A/a1", 10},
                                             {"/A/AA/aa1", 0}, {"/B/b1", 2},   {"/B/ln", 3}};
  ASSERT_EQ(jobs.Count(), static_cast<int>(expected.size()));
  std::set<std::string> seen;
  size_t lastDepth = 0;
  for (int i = 0; i < jobs.Count(); ++i) {
    const TFileInf& rec = jobs.At(i);
    std::string rel = rec.SourcePath.substr(root_.size());
    ASSERT_TRUE(expected.count(rel)) << rel;
    EXPECT_EQ(rec.Size, expected[rel]) << rel;
    EXPECT_EQ(rec.Status.load(), fsWaiting);
    EXPECT_EQ(rec.ResumeOffset.load(), 0);
    EXPECT_EQ(rec.BuildMode, rmCopy);
    // Depth is the number of slashes: "/top.txt" has 1, "/A/a1" 2 and "/A/AA/aa1" 3. It may not
    // fall from one record to the next.
    size_t depth = static_cast<size_t>(std::count(rel.begin(), rel.end(), '/'));
    EXPECT_GE(depth, lastDepth) << "breadth-first order broken at " << rel;
    lastDepth = depth;
    seen.insert(rel);
  }
  // Catches a path listed twice in place of another, which the count alone would let through.
  EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(BuildTree, FilesKeepArgumentOrderAndMissingOnesAreReported) {
  File("x", 1);
  File("y", 2);
  JobList jobs;
  // The missing path in the middle is reported but does not keep "x" behind it from being listed.
  BuildResult r = BuildCopyJobList({root_ + "/y", root_ + "/nope", root_ + "/x"}, rmNetwork, &jobs);
  EXPECT_EQ(r.missing, std::vector<std::string>{root_ + "/nope"});
  ASSERT_EQ(jobs.Count(), 2);
  EXPECT_EQ(jobs.At(0).SourcePath, root_ + "/y");
  EXPECT_EQ(jobs.At(1).SourcePath, root_ + "/x");
  EXPECT_EQ(jobs.At(1).BuildMode, rmNetwork);

  JobList merge;
  BuildMergeJobList({root_ + "/x", root_ + "/x"}, &merge);
  ASSERT_EQ(merge.Count(), 2);  // the same copy twice gives two records
  EXPECT_EQ(merge.At(1).Size, 1);
}

}  // namespace
}  // namespace gleaner::cli
