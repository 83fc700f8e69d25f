// The merge task's walk: lines of a run, copies that fail without ending the
// run, an output that is one of the copies, and a restarted walk.
#include <gtest/gtest.h>

#include "engine/engine_harness.h"
#include "engine/merge_copy.h"
#include "engine/network_copy.h"
#include "fakes/fake_services.h"
#include "fakes/temp_dir.h"
#include "i18n/translate.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;

constexpr int64_t kBlock = MergeCopy::kBlock;

struct MergeHarness : EngineHarness {
  MergeHarness() {
    settings.split_directory = "/out";
    settings.merge_output_name = "/somewhere/typed/merged.bin";  // only the name part counts
  }
  // Adds the file and its job together, with matching sizes. The order of the calls is the order
  // in which the copies are merged.
  void AddCopy(const std::string& path, const std::string& bytes) {
    files.AddFile(path, bytes);
    AddJob(path, static_cast<int64_t>(bytes.size()));
  }
};

TEST(MergeWalk, MergesEveryCopyInOrderAndWritesTheRunLines) {
  MergeHarness h;
  // The length is passed because the literals contain zero bytes; without it the string would end
  // at the first one.
  h.AddCopy("/c/one.bin", std::string("A\0C\0", 4));
  h.AddCopy("/c/two.bin", std::string("\0B\0\0", 4));
  h.AddCopy("/c/three.bin", std::string("\0\0\0D\0", 5));
  h.Run(RunMode::Merge);
  EXPECT_EQ(h.files.Contents("/out/merged.bin"), std::string("ABCD\0", 5));
  std::vector<std::string> want = {" ",
                                   "Total files in list - 3 \\ 13 Byte(s)",
                                   " ",
                                   "### Merge file - one.bin",
                                   "### Merge file - two.bin",
                                   "### Merge file - three.bin",
                                   " ",
                                   "Finished:",
                                   "Export data - 5 Byte(s)",
                                   " ",
                                   std::string(56, '#'),
                                   " ",
                                   " "};
  EXPECT_EQ(h.RunLines(), want);
  EXPECT_EQ(h.state.FilesMerged.load(), 3);
  EXPECT_EQ(h.state.MergeFilesLeft.load(), 0);
  // one.bin adds A and C, two.bin adds B, and three.bin adds D and the zero at index 4. That zero
  // counts because it lies past the end of the four-byte output, so the sum is 5 and not 4.
  EXPECT_EQ(h.state.ExportBytes.load(), 5);
  EXPECT_EQ(h.state.MergeOutputName(), "merged.bin");
  EXPECT_TRUE(h.view.Has("Totals merge Total 3 (13 Byte(s)) / Left 0"));
  EXPECT_TRUE(h.view.Has("Exported 2 2"));
  EXPECT_TRUE(h.view.Has("RunFinished merge"));
  EXPECT_EQ(h.view.LastOverallProgress(), 100);
}

TEST(MergeWalk, CopyThatCannotBeOpenedEndsThatCopyNotTheRun) {
  MergeHarness h;
  h.AddCopy("/c/one.bin", std::string("A\0\0", 3));
  h.AddCopy("/c/two.bin", std::string("\0B\0", 3));
  h.AddCopy("/c/three.bin", std::string("\0\0C", 3));
  h.files.SetUnopenable("/c/two.bin", 13);
  h.Run(RunMode::Merge);
  // Index 1 stays zero because B was in the copy that could not be opened; the third copy is still
  // merged after it.
  EXPECT_EQ(h.files.Contents("/out/merged.bin"), std::string("A\0C", 3));
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Error);
  EXPECT_EQ(h.jobs.At(2).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(h.view.Has("FileFinished 1 Error"));
  auto lines = h.RunLines();
  // The reason is built with ErrnoText from the same number given to SetUnopenable, so the test
  // does not depend on the system's wording.
  const std::string want = "### Error: the file \"two.bin\" was not merged: " + ErrnoText(13);
  EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end());
  EXPECT_EQ(lines.back(), " ");
  EXPECT_TRUE(h.view.Has("RunFinished merge"));
}

TEST(MergeWalk, OutputThatIsOneOfTheCopiesIsRefusedAndNothingIsWritten) {
  MergeHarness h;
  h.settings.merge_output_name = "two.bin";
  h.settings.split_directory = "/c";
  h.AddCopy("/c/one.bin", std::string("A\0\0", 3));
  h.AddCopy("/c/two.bin", std::string("\0B\0", 3));
  h.Run(RunMode::Merge);
  EXPECT_TRUE(h.files.Writes().empty());
  EXPECT_EQ(h.files.Contents("/c/two.bin"), std::string("\0B\0", 3));
  // one.bin is refused as well, although it is not the output: merging it would write into
  // two.bin, which is itself a copy in the list.
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Error);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Error);
  EXPECT_EQ(h.state.FilesMerged.load(), 0);
}

TEST(MergeWalk, RestartedWalkDoesNotMergeOrCountACompletedCopyAgain) {
  MergeHarness h;
  const std::string a = FakeFileLayer::PatternBytes(0, 3 * kBlock);
  std::string b = a;
  // b is a with every even byte zeroed, so the second copy has something to fill in each block and
  // the finished output must equal a.
  for (std::size_t i = 0; i < b.size(); i += 2) b[i] = '\0';
  h.AddCopy("/c/b.bin", b);
  h.AddCopy("/c/a.bin", a);
  // Pause the second copy in its second block; the run ends with it paused.
  h.files.SetReadHook([&](const fakes::ReadRecord& r) {
    // Set during the read of the second block, which is still merged; the run then stops with the
    // resume offset at the start of the third.
    if (r.path == "/c/a.bin" && r.offset == kBlock) h.jobs.At(1).Status = FileStatus::Paused;
  });
  h.Run(RunMode::Merge);
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Paused);
  EXPECT_EQ(h.jobs.At(1).ResumeOffset.load(), 2 * kBlock);

  // Resume starts a new run: the first copy is passed over.
  h.files.SetReadHook({});
  // Clears the first run's reads, so that the check for no reads of b.bin speaks of the second run
  // alone.
  h.files.ClearRecords();
  h.jobs.At(1).Status = FileStatus::Waiting;
  h.Run(RunMode::Merge);
  EXPECT_TRUE(h.files.ReadsOf("/c/b.bin").empty());
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
  // Each copy counts once over both runs, though the first was already complete when the second
  // run began.
  EXPECT_EQ(h.state.FilesMerged.load(), 2);
  EXPECT_EQ(h.state.MergeFilesLeft.load(), 0);
  EXPECT_TRUE(SameBytes(h.files.Contents("/out/merged.bin"), a));
}

// The totals lines of the network and merge tasks come from the language
// file in use, like the copy task's.
TEST(WalkTotals, AreTranslatedInTheNetworkAndMergeTasks) {
  TempDir lang;
  // The network line takes four values and the merge line three, as no size is given for what is
  // left to merge. The short T and L texts cannot be confused with the built-in ones.
  fakes::WriteWholeFile(lang / "t.lng",
                        "[Misc]\r\nstrTotalFilesProgress=T %d (%s) L %d (%s)\r\n"
                        "strTotalMergeProgress=T %d (%s) L %d\r\n");
  ASSERT_TRUE(OpenLanguageFile(lang.path(), "t.lng"));
  // The language file in use is shared by the whole process, so it must be closed or later tests
  // would get these texts. Being declared after lang, the guard is destroyed first and closes the
  // file before the folder goes away.
  struct Restore {
    ~Restore() { CloseLanguageFile(); }
  } restore;

  EngineHarness net;
  net.settings.lan_directory = "/dst";
  net.files.AddPatternFile("/share/a.bin", 10);
  net.AddJob("/share/a.bin", 10);
  net.Run(RunMode::Network);
  // The job is done by the time this line is published, so both values for what is left are zero.
  EXPECT_TRUE(net.view.Has("Totals network T 1 (10 Byte(s)) L 0 (0 Byte(s))"));

  // A second harness gives the merge its own job list, files and view, so nothing from the network
  // run can satisfy the check below.
  EngineHarness merge;
  merge.settings.split_directory = "/out";
  merge.settings.merge_output_name = "merged.bin";
  merge.files.AddFile("/c/one.bin", std::string("AB", 2));
  merge.AddJob("/c/one.bin", 2);
  merge.Run(RunMode::Merge);
  EXPECT_TRUE(merge.view.Has("Totals merge T 1 (2 Byte(s)) L 0"));
}


}  // namespace
}  // namespace gleaner::testing
