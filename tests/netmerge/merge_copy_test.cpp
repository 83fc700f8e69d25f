// Merging damaged copies one call at a time, and the per-byte rule itself.
#include "engine/merge_copy.h"

#include <gtest/gtest.h>

#include <random>

#include "fakes/fake_file_layer.h"
#include "fakes/recording_run_view.h"

namespace gleaner {
namespace {

using fakes::FakeFileLayer;
using fakes::ScriptedRead;
using Bytes = std::string;

// Takes the size first and the seed second; callers pass different seeds so that two copies of one
// length hold different data.
Bytes Pattern(std::size_t n, unsigned seed = 1) { return FakeFileLayer::SeededBytes(static_cast<int64_t>(n), seed); }

constexpr int64_t kBlock = MergeCopy::kBlock;
const std::string kOut = "/merged/out.bin";

// Each Merge call stands for one task of a merge run. What carries over from one call to the next
// lives in the counters, the records and the file layer held here, so a test that runs several
// cases has to reset those it checks.
struct MergeFixture : ::testing::Test {
  // Replaced by a fresh one for each case of a table.
  std::unique_ptr<FakeFileLayer> fs = std::make_unique<FakeFileLayer>();
  RunState st;
  fakes::RecordingRunView view;
  // Held by pointer so that the reference AddCopy returns stays valid when later copies make the
  // vector grow.
  std::vector<std::unique_ptr<FileRecord>> recs;
  std::vector<std::string> details;
  bool cancel = false;

  // The path is numbered from the list's length, so after recs.clear() the names start again at
  // c1. Clear the list together with replacing the file layer, or a new copy reuses the path of an
  // old one.
  FileRecord& AddCopy(Bytes data) {
    auto r = std::make_unique<FileRecord>();
    r->SourcePath = "/copies/c" + std::to_string(recs.size() + 1);
    r->Size = static_cast<int64_t>(data.size());
    st.BytesTotal += r->Size;
    fs->AddFile(r->SourcePath, data);
    recs.push_back(std::move(r));
    return *recs.back();
  }
  Bytes Data(const std::string& path) const { return fs->Contents(path); }
  // Builds new books and a new MergeCopy for each call, so a second call for the same record can
  // pick up only what the record and the output kept. The exported count is read after Run, also
  // when the merge ended in an error.
  MergeResult Merge(int i, int64_t* exported = nullptr) {
    RunBooks books(st, view, RunMode::Merge);
    const FileCopyContext c{.files = *fs,
                            .sideFiles = *fs,
                            .books = books,
                            .record = *recs[i],
                            .cancelled = [this] { return cancel; },
                            .logDetail = [this](const std::string& t) { details.push_back(t); },
                            .publish = [this](RunEvent e) { view.Publish(std::move(e)); }};
    MergeCopy m(c, i);
    MergeResult r = m.Run(recs[i]->SourcePath, kOut);
    if (exported) *exported = m.Exported();
    return r;
  }
};

using MergeCopyTest = MergeFixture;

TEST_F(MergeCopyTest, FirstNonZeroByteInListOrderWins) {
  // The copies are merged in list order and exports holds what each one added. Only non-zero bytes
  // count as exported: in the first case copy 1 brings 41 00 43 and adds 2, then copy 2 fills the
  // gap in the middle and adds 1.
  struct Case {
    const char* name;
    std::vector<Bytes> copies;
    Bytes existingOutput;  // empty: no output before the task
    Bytes expected;
    std::vector<int64_t> exports;
  };
  const Case cases[] = {
      {"gaps filled", {{0x41, 0, 0x43}, {0, 0x42, 0}}, {}, {0x41, 0x42, 0x43}, {2, 1}},
      {"longer copy grows the output", {{0x41, 0}, {0, 0, 0x44}}, {}, {0x41, 0, 0x44}, {1, 1}},
      {"earlier copy wins a tie", {{0x41, 0x01}, {0x42, 0x02}}, {}, {0x41, 0x01}, {2, 0}},
      {"same copy twice adds nothing", {{0x41, 0, 0x43}, {0x41, 0, 0x43}}, {}, {0x41, 0, 0x43}, {2, 0}},
      {"existing output comes first", {{0x11, 0x22, 0x33}}, {0, 0x55, 0}, {0x11, 0x55, 0x33}, {2}},
      {"existing output keeps its tail", {{0x11}, {0x12, 0x13}}, {0, 0, 0, 0x77}, {0x11, 0x13, 0, 0x77}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs = std::make_unique<FakeFileLayer>();
    recs.clear();
    // The run state outlives the case, so these totals would otherwise still hold the bytes and
    // files of the case before.
    st.ExportBytes = 0;
    st.RunExportBytes = 0;
    st.FilesMerged = 0;
    if (!c.existingOutput.empty()) fs->AddFile(kOut, c.existingOutput);
    for (const Bytes& b : c.copies) AddCopy(b);
    int64_t total = 0;
    for (std::size_t i = 0; i < c.copies.size(); ++i) {
      int64_t exported = -1;
      EXPECT_EQ(Merge(static_cast<int>(i), &exported), MergeResult::Done);
      EXPECT_EQ(exported, c.exports[i]) << "copy " << i;
      EXPECT_EQ(recs[i]->Status, FileStatus::Complete);
      total += exported;
    }
    EXPECT_EQ(Data(kOut), c.expected);
    EXPECT_EQ(st.ExportBytes, total);
    EXPECT_EQ(st.RunExportBytes, total);
    EXPECT_EQ(st.FilesMerged, static_cast<int>(c.copies.size()));
    // The view is not cleared between cases, so only the last event published belongs to this one.
    EXPECT_EQ(view.PublishedOf(RunEventKind::ExportTotal).back().As<ev::ExportTotal>().bytes, total);
  }
}

TEST_F(MergeCopyTest, WorksInBlocksOf65535Bytes) {
  // An exact multiple of the block, 131070 bytes, and one byte more, which needs a third block of
  // length 1.
  for (int64_t size : {2 * kBlock, 2 * kBlock + 1}) {
    SCOPED_TRACE(size);
    fs = std::make_unique<FakeFileLayer>();
    recs.clear();
    AddCopy(Pattern(static_cast<std::size_t>(size)));
    EXPECT_EQ(Merge(0), MergeResult::Done);
    std::vector<std::pair<int64_t, int64_t>> reads;
    // Reads that delivered nothing are left out, so the expected list names only the blocks that
    // carried data.
    for (auto& r : fs->ReadsOf(recs[0]->SourcePath))
      if (r.result > 0) reads.emplace_back(r.offset, r.result);
    std::vector<std::pair<int64_t, int64_t>> expected = {{0, kBlock}, {kBlock, kBlock}};
    if (size > 2 * kBlock) expected.emplace_back(2 * kBlock, 1);
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(fs->WritesOf(kOut).size(), expected.size());
    EXPECT_EQ(Data(kOut), Data(recs[0]->SourcePath));
  }
}

TEST_F(MergeCopyTest, PauseInTheSecondBlockAndResumeGivesTheSameOutput) {
  Bytes a = Pattern(3 * kBlock + 10, 1), b = Pattern(3 * kBlock + 10, 2);
  // Every third byte of the first copy is a gap, so the second copy has something to add in each
  // block, and a block left out or merged wrongly shows in the output.
  for (std::size_t i = 0; i < a.size(); i += 3) a[i] = 0;

  // Reference without a pause.
  AddCopy(a);
  AddCopy(b);
  ASSERT_EQ(Merge(0), MergeResult::Done);
  ASSERT_EQ(Merge(1), MergeResult::Done);
  const Bytes reference = Data(kOut);

  fs = std::make_unique<FakeFileLayer>();
  recs.clear();
  AddCopy(a);
  FileRecord& second = AddCopy(b);
  ASSERT_EQ(Merge(0), MergeResult::Done);
  // The pause arrives while the second block is being read. That block is still merged, and the
  // merge stops before the third, at 2 * 65535 = 131070.
  fs->SetReadScript(second.SourcePath, [&](ScriptedRead& c, int*) -> int64_t {
    if (c.offset == kBlock) second.Status = FileStatus::Paused;
    return c.deliver(c.length);
  });
  // A paused merge also returns Done; the record's status is what tells it from a finished one.
  EXPECT_EQ(Merge(1), MergeResult::Done);
  EXPECT_EQ(second.Status, FileStatus::Paused);
  EXPECT_EQ(second.ResumeOffset, 2 * kBlock);
  EXPECT_NE(Data(kOut), reference);

  fs->SetReadScript(second.SourcePath, nullptr);
  // Forgets the earlier reads, so that the first one listed below is the first of the resumed
  // merge.
  fs->ClearRecords();
  second.Status = FileStatus::Waiting;
  EXPECT_EQ(Merge(1), MergeResult::Done);
  EXPECT_EQ(second.Status, FileStatus::Complete);
  EXPECT_EQ(fs->ReadsOf(second.SourcePath).front().offset, 2 * kBlock);
  EXPECT_EQ(Data(kOut), reference);
}

// A failed block read falls back to sector reads inside the block: only the
// sector that does not read is skipped, logged and counted.
TEST_F(MergeCopyTest, UnreadableBlockFallsBackToSectorsAndSkipsOnlyWhatDoesNotRead) {
  Bytes first(3 * kBlock + 7, 0);  // the first copy lost everything
  Bytes second = Pattern(first.size(), 4);
  AddCopy(first);
  FileRecord& c2 = AddCopy(second);
  const int64_t bad = kBlock + 1000;  // in the sector [66048, 66560) of the second block
  // Fails any read that covers the bad byte, whatever its length. The whole block fails, then the
  // one sector holding the byte, while the sectors around it read normally.
  fs->SetReadScript(c2.SourcePath, [bad](ScriptedRead& c, int* err) -> int64_t {
    if (c.offset <= bad && bad < c.offset + c.length) {
      *err = EIO;
      return 0;
    }
    return c.deliver(c.length);
  });
  ASSERT_EQ(Merge(0), MergeResult::Done);
  int64_t exported = 0;
  EXPECT_EQ(Merge(1, &exported), MergeResult::Done);
  Bytes expected = second;
  // The first copy left zeros here and the second could not be read, so the sector stays zero:
  // 66048 is 129 * 512, and the end, 66560, is exclusive.
  std::fill(expected.begin() + 66048, expected.begin() + 66560, 0);
  EXPECT_EQ(Data(kOut), expected);
  EXPECT_EQ(c2.Status, FileStatus::Complete);
  EXPECT_EQ(st.FilesMerged, 2);
  EXPECT_EQ(st.MergeSkippedBytes, 512);
  // The first copy held only zeros, so each non-zero byte of the output was exported by the
  // second.
  int64_t nonZero = 0;
  for (unsigned char b : expected) nonZero += b != 0;
  EXPECT_EQ(exported, nonZero);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0], "Unreadable range at offset 66048 (512 Byte(s)) skipped: Input/output error");
  // The block, then its sectors (the first one up to the sector boundary).
  auto reads = fs->ReadsOf(c2.SourcePath);
  ASSERT_GE(reads.size(), 3u);
  // The first entry is the good first block, the second the failed read of the whole block at
  // 65535. Sector reads start with the single byte up to 65536 (128 * 512), and from there on they
  // are aligned and 512 bytes long.
  EXPECT_EQ(reads[1].offset, kBlock);
  EXPECT_EQ(reads[1].length, kBlock);
  EXPECT_EQ(reads[2].offset, kBlock);
  EXPECT_EQ(reads[2].length, 1);
  EXPECT_EQ(reads[3].offset, kBlock + 1);
  EXPECT_EQ(reads[3].length, 512);
}

TEST_F(MergeCopyTest, UnreadableLastBlockStillGrowsTheOutput) {
  AddCopy({0x41});
  FileRecord& c2 = AddCopy(Pattern(kBlock + 100, 6));
  // Everything from the second block on fails, so no sector read can rescue any of the last 100
  // bytes. The output must still reach the copy's full length, with those bytes counted as
  // skipped.
  fs->SetReadScript(c2.SourcePath, [](ScriptedRead& c, int* err) -> int64_t {
    if (c.offset >= kBlock) {
      *err = EIO;
      return 0;
    }
    return c.deliver(c.length);
  });
  ASSERT_EQ(Merge(0), MergeResult::Done);
  EXPECT_EQ(Merge(1), MergeResult::Done);
  EXPECT_EQ(Data(kOut).size(), static_cast<std::size_t>(kBlock + 100));
  EXPECT_EQ(st.MergeSkippedBytes, 100);
}

TEST_F(MergeCopyTest, CopyThatCannotBeOpenedOrIsTheOutputEndsWithAnError) {
  // A copy gone missing: nothing is created.
  FileRecord& gone = AddCopy(Pattern(10));
  // The record stays in the list while its file is gone, so the failure comes when the merge opens
  // the copy.
  fs->Remove(gone.SourcePath);
  EXPECT_EQ(Merge(0), MergeResult::Error);
  EXPECT_FALSE(fs->Exists(kOut));
  EXPECT_NE(gone.Status, FileStatus::Complete);

  // The output is the copy itself (through a link): the copy is left alone.
  fs = std::make_unique<FakeFileLayer>();
  recs.clear();
  FileRecord& self = AddCopy({0, 1, 0, 2});
  // Both names lead to the same file, so comparing the paths alone would not notice it. The empty
  // write list below shows that the merge refuses before it touches the data.
  fs->Link(kOut, self.SourcePath);
  MergeResult r = Merge(0);
  EXPECT_EQ(r, MergeResult::Error);
  EXPECT_TRUE(fs->Writes().empty());
  EXPECT_EQ(Data(self.SourcePath), (Bytes{0, 1, 0, 2}));
}

TEST_F(MergeCopyTest, OutputWriteFailureIsAnError) {
  AddCopy(Pattern(1000));
  // With a limit of 0 the very first write to the output fails.
  fs->SetWriteLimit(kOut, 0, ENOSPC);
  EXPECT_EQ(Merge(0), MergeResult::Error);
  EXPECT_NE(recs[0]->Status, FileStatus::Complete);
  EXPECT_EQ(st.FilesMerged, 0);
}

// The block rule against a plain byte-by-byte statement of it, over random
// blocks with many zeros and every relation of o and c.
TEST(MergeBlockRule, MatchesTheByteRule) {
  // A fixed seed keeps the blocks the same in every run, so a failure can be repeated.
  std::mt19937 rng(42);
  // Pairs of o, the bytes the output already holds, and c, the bytes of the copy: empty, equal,
  // shorter and longer on either side, up to a full block.
  const std::pair<int64_t, int64_t> lengths[] = {{0, 0},       {0, 5},     {5, 0},       {1, 1},
                                                 {100, 37},    {37, 100},  {kBlock, kBlock},
                                                 {kBlock, 17}, {3, kBlock}, {4096, 4097}};
  for (auto [o, c] : lengths) {
    SCOPED_TRACE(::testing::Message() << o << "/" << c);
    // The buffers are filled to their full size, past o and c, so the output's bytes from o on are
    // random leftovers that the rule must not take for existing data.
    std::vector<unsigned char> out(MergeCopy::kBuffer), copy(MergeCopy::kBuffer);
    for (auto& b : out) b = (rng() % 3 == 0) ? 0 : static_cast<unsigned char>(rng());
    for (auto& b : copy) b = (rng() % 3 == 0) ? 0 : static_cast<unsigned char>(rng());
    std::vector<unsigned char> expected = out;
    int64_t expectedTaken = 0;
    for (int64_t i = 0; i < c; ++i) {
      // From o on the copy's byte is taken and counted even when it is zero, unlike the exported
      // total, which counts non-zero bytes only. For o = 37 and c = 100, the 63 bytes at 37 to 99
      // are all taken.
      if (i >= o || (out[i] == 0 && copy[i] != 0)) {
        expected[i] = copy[i];
        ++expectedTaken;
      }
    }
    EXPECT_EQ(MergeBlock(out.data(), o, copy.data(), c), expectedTaken);
    // Compares the whole buffer, so a write past the end of the copy would show as well.
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace gleaner
