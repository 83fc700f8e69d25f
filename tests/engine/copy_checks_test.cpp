// Checks of finished copies: the read-back comparison, the SHA256SUMS list
// of clean copies, and the digest itself.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/checksum_list.h"
#include "engine_harness.h"
#include "util/hash_pipe.h"
#include "util/sha256.h"

namespace gleaner::testing {
namespace {

// Reads "SHA256SUMS" of the fake destination into (name -> hex).
std::map<std::string, std::string> SumsIn(fakes::FakeFileLayer& files, const std::string& path) {
  std::map<std::string, std::string> out;
  const std::string text = files.Contents(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    out[line.substr(66)] = line.substr(0, 64);
    start = end + 1;
  }
  return out;
}

TEST(CopyChecks, VerifyCatchesACopyCorruptedOnItsWayToTheMedium) {
  EngineHarness h;
  h.settings.verify = true;
  h.files.AddPatternFile("/src/good.bin", 70000);
  h.files.AddPatternFile("/src/bad.bin", 70000);
  h.files.CorruptWrites("/dst/bad.bin", 65537);
  h.AddJob("/src/good.bin", 70000);
  h.AddJob("/src/bad.bin", 70000);
  h.Run();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Error);
  const auto lines = h.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "### Error: the copy \"/dst/bad.bin\" does not match what was read from the source"),
            lines.end());
  // Only the clean, verified copy is listed.
  auto sums = SumsIn(h.files, "/dst/SHA256SUMS");
  ASSERT_EQ(sums.size(), 1u);
  Sha256 want;
  const std::string bytes = fakes::FakeFileLayer::PatternBytes(0, 70000);
  want.Update(bytes.data(), bytes.size());
  EXPECT_EQ(sums["good.bin"], want.HexFinal());
}

// Good data first writes a copy out of order: the first pass's easy data,
// the second's skipped areas, the third's sectors of a block given up whole
// (written as zero bytes first, "as is"). Verify compares each piece with
// what was written there last, wherever the fault lands.
TEST(CopyChecks, VerifyComparesACopyWrittenInSeveralPassesPieceByPiece) {
  struct Case {
    const char* name;
    bool copyAsIs;
    int64_t corruptAt;  // -1: none
    bool mismatch;
  };
  const Case cases[] = {
      {"nothing corrupted", true, -1, false},
      {"in what the first pass read", true, 100, true},
      {"in what the second pass read behind a skip", true, 600100, true},
      {"in a sector the third pass read into a block given up as zeros", true, 297000, true},
      {"in the zero bytes of the sector that never read", true, 299600, true},
      {"zero-fill leaves that sector a gap: nothing written there to compare", false, 299600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    h.settings.verify = true;
    h.settings.good_first = true;
    h.settings.skipblock = true;
    h.settings.copy_mode = c.copyAsIs;
    h.settings.mark = false;
    h.files.AddPatternFile("/src/a.bin", 1 << 20);
    h.files.AddBadRange("/src/a.bin", 299520, 512);
    h.files.AddFlakyRange("/src/a.bin", 600000, 512, 1);
    h.files.AddPatternFile("/src/b.bin", 70000);
    if (c.corruptAt >= 0) h.files.CorruptWrites("/dst/a.bin", c.corruptAt);
    h.AddJob("/src/a.bin", 1 << 20);
    h.AddJob("/src/b.bin", 70000);
    h.Run();
    ASSERT_TRUE(h.view.Has("FileDeferred 0 pass 3")) << "the copy took all three passes";
    EXPECT_EQ(h.jobs.At(0).Status.load(), c.mismatch ? FileStatus::Error : FileStatus::Complete);
    EXPECT_EQ(h.jobs.At(1).Status.load(), FileStatus::Complete);
    const auto lines = h.LogLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(),
                        "### Error: the copy \"/dst/a.bin\" does not match what was read from the source") != lines.end(),
              c.mismatch);
  }
}

TEST(CopyChecks, ChecksumListKeepsOtherEntriesAndLeavesDamagedCopiesOut) {
  EngineHarness h;
  h.files.AddFile("/src/a.txt", "hello\n");
  h.files.AddPatternFile("/src/b.bin", 9000);
  h.files.AddBadRange("/src/b.bin", 512, 512);
  h.files.AddFile("/dst/SHA256SUMS",
                  "0000000000000000000000000000000000000000000000000000000000000000  a.txt\n"
                  "1111111111111111111111111111111111111111111111111111111111111111  older.txt\n");
  h.AddJob("/src/a.txt", 6);
  h.AddJob("/src/b.bin", 9000);
  h.Run();
  auto sums = SumsIn(h.files, "/dst/SHA256SUMS");
  EXPECT_EQ(sums, (std::map<std::string, std::string>{
                      {"a.txt", "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03"},
                      {"older.txt", "1111111111111111111111111111111111111111111111111111111111111111"}}));

  EngineHarness off;
  off.settings.checksum_list = false;
  off.files.AddFile("/src/a.txt", "hello\n");
  off.AddJob("/src/a.txt", 6);
  off.Run();
  EXPECT_FALSE(off.files.HasFile("/dst/SHA256SUMS"));
}

// A copy this run did not read whole is listed too, by what it holds (read
// back): one a resumed task goes on in, one continued by Append, and one a
// retry made whole (in the list of the destination above it).
TEST(CopyChecks, CopiesNotReadWholeInTheirRunAreListedByWhatTheyHold) {
  const std::string src = fakes::FakeFileLayer::PatternBytes(0, 12000);
  Sha256 hash;
  hash.Update(src.data(), src.size());
  const std::string want = hash.HexFinal();
  for (bool resumed : {true, false}) {
    SCOPED_TRACE(resumed ? "resumed" : "appended");
    EngineHarness h;
    h.files.AddFile("/src/f.bin", src);
    h.files.AddFile("/dst/f.bin", src.substr(0, 5120));
    FileRecord& rec = h.AddJob("/src/f.bin", 12000);
    if (resumed) {
      rec.ResumeOffset = 5120;
      h.state.ConflictAnswerValue = ConflictAnswer::Append;
    } else {
      h.presenter.Script({{ConflictAnswer::Append}});
    }
    h.Run();
    ASSERT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
    EXPECT_EQ(h.files.ReadsOf("/src/f.bin").back().offset + h.files.ReadsOf("/src/f.bin").back().result, 12000);
    EXPECT_EQ(SumsIn(h.files, "/dst/SHA256SUMS"), (std::map<std::string, std::string>{{"f.bin", want}}));
  }
  {
    SCOPED_TRACE("made whole by a retry");
    EngineHarness h;
    const std::string source = AddEarlierDamagedCopy(h);
    h.files.AddFile("/dst/SHA256SUMS", "1111111111111111111111111111111111111111111111111111111111111111  other.txt\n");
    h.files.AddFolder("/dst/sub");
    ASSERT_TRUE(h.files.Rename("/dst/!_f.bin", "/dst/sub/!_f.bin"));
    ASSERT_TRUE(h.files.Rename("/dst/!_f.bin.map", "/dst/sub/!_f.bin.map"));
    h.jobs.At(0).CopyPath = "/dst/sub/!_f.bin";
    h.Run();
    ASSERT_TRUE(h.files.HasFile("/dst/sub/f.bin"));
    Sha256 whole;
    whole.Update(source.data(), source.size());
    EXPECT_EQ(SumsIn(h.files, "/dst/SHA256SUMS"),
              (std::map<std::string, std::string>{
                  {"other.txt", "1111111111111111111111111111111111111111111111111111111111111111"},
                  {"sub/f.bin", whole.HexFinal()}}));
    EXPECT_FALSE(h.files.HasFile("/dst/sub/SHA256SUMS"));
  }
}

TEST(Sha256Digest, KnownVectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [in, hex] : cases) {
    Sha256 h;
    // Fed in uneven pieces so block boundaries fall everywhere.
    for (size_t i = 0; i < in.size();) {
      const size_t n = std::min<size_t>(in.size() - i, 1 + i % 97);
      h.Update(in.data() + i, n);
      i += n;
    }
    EXPECT_EQ(h.HexFinal(), hex) << in.size();
  }
}

// The pipe hashes on its own thread past one chunk: the digest must be the
// one-piece digest for every length around the chunk edges and the queue's
// depth, with zero runs in between, and a pipe dropped mid-stream must stop.
TEST(HashPipe, SameDigestAsOnePieceAcrossChunkEdges) {
  constexpr size_t C = HashPipe::kChunk;
  const size_t lengths[] = {0, 1, C - 1, C, C + 1, 6 * C + 3};
  for (size_t len : lengths) {
    std::string data(len, '\0');
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<char>(i * 131 % 251);
    for (size_t i = len / 3; i < len / 3 + len / 5; ++i) data[i] = 0;  // the zero run
    Sha256 whole;
    whole.Update(data.data(), data.size());
    HashPipe pipe;
    for (size_t i = 0; i < len;) {
      if (i == len / 3 && len / 5 > 0) {
        pipe.UpdateZeroes(static_cast<int64_t>(len / 5));
        i += len / 5;
        continue;
      }
      const size_t end = i < len / 3 ? len / 3 : len;
      const size_t n = std::min<size_t>(end - i, 1 + (i * 7919) % (C / 3));
      pipe.Update(data.data() + i, n);
      i += n;
    }
    EXPECT_EQ(pipe.HexFinal(), whole.HexFinal()) << len;
    pipe.Update("abc", 3);  // starts afresh after a digest
    EXPECT_EQ(pipe.HexFinal(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  HashPipe dropped;
  const std::string block(3 * C, 'x');
  dropped.Update(block.data(), block.size());
}

// Pieces handed over held (not copied) keep their place in the stream among
// copied pieces and zero runs, and each is let go once hashed.
TEST(HashPipe, HeldPiecesHashInOrderAndAreLetGo) {
  constexpr size_t C = HashPipe::kChunk;
  // Piece lengths: small ones (copied anyway), ones of several chunks, more pieces than the queue holds.
  const std::vector<std::vector<size_t>> streams = {
      {C / 2, 3 * C, 100, C / 4, 2 * C + 1},
      {1, C - 1, C, 9 * C, 7},
      {5 * C},
  };
  for (const auto& pieces : streams) {
    HashPipe pipe;
    Sha256 whole;
    std::vector<std::weak_ptr<const void>> held;
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      auto bytes = std::make_shared<std::string>(pieces[i], '\0');
      for (size_t k = 0; k < bytes->size(); ++k) (*bytes)[k] = static_cast<char>((at + k) * 131 % 251);
      at += bytes->size();
      whole.Update(bytes->data(), bytes->size());
      if (i % 2 == 0) {
        pipe.UpdateHeld(bytes, bytes->data(), bytes->size());
        held.push_back(bytes);
      } else {
        pipe.Update(bytes->data(), bytes->size());
      }
      if (i == 1) {
        pipe.UpdateZeroes(C + 3);
        whole.UpdateZeroes(C + 3);
      }
    }
    EXPECT_EQ(pipe.HexFinal(), whole.HexFinal());
    for (const auto& w : held) EXPECT_TRUE(w.expired());
  }
}

}  // namespace
}  // namespace gleaner::testing
