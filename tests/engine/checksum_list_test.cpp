// The SHA256SUMS list of a destination folder: read piece by piece, our
// lines appended to a list of our own that does not name them, any other
// list written anew beside it; lines of other files kept byte for byte.
#include <gtest/gtest.h>

#include "engine/checksum_list.h"
#include "fakes/fake_file_layer.h"

namespace gleaner::testing {
namespace {

const std::string kA(64, 'a'), kB(64, 'b'), kOld(64, '0');

struct Case {
  const char* name;
  std::string before;      // the list already there ("" = none)
  uint32_t owner = 1000;   // its owner (the run is uid 1000)
  uint32_t mode = 0644;
  bool appended;           // ours went at its end, nothing else rewritten
  std::string after;
};

TEST(ChecksumList, AppendsToItsOwnListElseWritesANewOneKeepingOtherLines) {
  const std::string overlong(100 * 1024, 'x');
  const Case cases[] = {
      {"none yet", "", 1000, 0644, false, kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
      {"own list naming others", kOld + "  c.txt\n", 1000, 0644, true,
       kOld + "  c.txt\n" + kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
      {"own list naming ours", kOld + "  a.txt\n" + kOld + "  c.txt\n", 1000, 0644, false,
       kOld + "  c.txt\n" + kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
      {"last line without its newline", kOld + "  c.txt", 1000, 0644, false,
       kOld + "  c.txt\n" + kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
      {"someone else's list", kOld + "  c.txt\n", 1001, 0644, false,
       kOld + "  c.txt\n" + kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
      {"own list others may write", kOld + "  c.txt\n", 1000, 0666, false,
       kOld + "  c.txt\n" + kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
      {"a line too long to name a file, then ours", overlong + "\n\n" + kOld + "  sub/b.txt\n", 1000, 0644, false,
       overlong + "\n" + kA + "  a.txt\n" + kB + "  sub/b.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeFileLayer files;
    files.AddFolder("/dst");
    if (!c.before.empty()) {
      files.AddFile("/dst/SHA256SUMS", c.before);
      files.SetOwner("/dst/SHA256SUMS", c.owner, c.mode);
    }
    files.SetOwner("/dst", 1000, 0755);
    EXPECT_EQ(WriteChecksumList(files, "/dst", {{"a.txt", kA}, {"sub/b.txt", kB}}), std::nullopt);
    EXPECT_EQ(files.Contents("/dst/SHA256SUMS"), c.after);
    bool temporary = false;
    for (const auto& o : files.Opens()) temporary = temporary || (!o.source && o.how == DestOpen::CreateNew);
    EXPECT_EQ(temporary, !c.appended);
  }
}

TEST(ChecksumList, AListTooLargeIsLeftAloneAndSaid) {
  fakes::FakeFileLayer files;
  files.AddPatternFile("/dst/SHA256SUMS", kMaxChecksumListBytes + 1);
  const auto why = WriteChecksumList(files, "/dst", {{"a.txt", kA}});
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->find("/dst/SHA256SUMS"), std::string::npos) << *why;
  EXPECT_EQ(files.FileSize("/dst/SHA256SUMS"), kMaxChecksumListBytes + 1);
  for (const auto& o : files.Opens()) EXPECT_TRUE(o.source) << o.path;
}

}  // namespace
}  // namespace gleaner::testing
