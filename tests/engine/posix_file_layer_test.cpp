// The real file layer in a temporary folder: reads around the cache where the
// file system allows it, reads the device cannot take directly, identity,
// the mount table and the sector size probe; and one whole copy through it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "engine/posix_paths.h"
#include "engine/read_ahead.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using fakes::ReadWholeFile;
using fakes::WriteWholeFile;

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed + (i >> 11)) & 0xff);
  return s;
}

struct AlignedBuffer {
  explicit AlignedBuffer(size_t n) : p(static_cast<char*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096))) {}
  ~AlignedBuffer() { std::free(p); }
  char* p;
};

// Run in the system's temporary folder and, where there is one, on tmpfs
// (which may refuse O_DIRECT: the layer then reads through the cache).
std::vector<std::string> TestFolders() {
  std::vector<std::string> out = {""};
  if (::access("/dev/shm", W_OK) == 0) out.push_back("/dev/shm");
  return out;
}

TEST(PosixFileLayer, ReadsAlignedAndUnalignedRangesAndTheTail) {
  for (const std::string& base : TestFolders()) {
    SCOPED_TRACE(base);
    TempDir dir(base);
    const std::string path = dir / "src.bin";
    const std::string data = Bytes(3 * 4096 + 1000, 3);
    WriteWholeFile(path, data);
    auto layer = MakePosixFileLayer();
    int err = -1;
    auto src = layer->OpenSource(path, /*bypassCache=*/true, &err);
    ASSERT_TRUE(src) << err;
    EXPECT_EQ(src->Size(&err), static_cast<int64_t>(data.size()));
    EXPECT_GE(src->ReadAlignment(), 4096u);
    AlignedBuffer buf(8192);
    struct Case {
      int64_t offset, len, want;
    };
    // Aligned blocks, an offset after an odd-sized append, the short tail, past the end.
    for (const auto& c : std::vector<Case>{{0, 4096, 4096},
                                           {4096, 5120, 5120},
                                           {1000, 512, 512},
                                           {777, 3000, 3000},
                                           {12288, 4096, 1000},
                                           {20000, 512, 0}}) {
      SCOPED_TRACE(c.offset);
      int64_t n = src->ReadAt(c.offset, buf.p, c.len, &err);
      ASSERT_EQ(n, c.want);
      EXPECT_EQ(err, 0);
      if (n > 0) {
        EXPECT_EQ(std::string(buf.p, static_cast<size_t>(n)),
                  data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(n)));
      }
    }
  }
}

TEST(PosixFileLayer, DestinationModesSizesAndIdentity) {
  TempDir dir;
  auto layer = MakePosixFileLayer();
  const std::string dst = dir / "sub/deeper/out.bin";
  ASSERT_TRUE(layer->MakeDirs(dir / "sub/deeper"));
  int err = 0;
  EXPECT_EQ(layer->OpenDest(dst, DestOpen::OpenExisting, &err), nullptr);
  EXPECT_EQ(err, ENOENT);
  {
    auto d = layer->OpenDest(dst, DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->WriteAt(0, "hello", 5, &err));
    ASSERT_TRUE(d->SetLength(5 + 4096, &err));  // a zero-filled tail
    ASSERT_TRUE(d->Close(&err));
  }
  EXPECT_EQ(layer->FileSize(dst), 5 + 4096);
  EXPECT_EQ(ReadWholeFile(dst), "hello" + std::string(4096, '\0'));
  {
    auto d = layer->OpenDest(dst, DestOpen::OpenExisting, &err);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Size(&err), 5 + 4096);
  }
  {
    auto d = layer->OpenDest(dst, DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(d);
  }
  EXPECT_EQ(layer->FileSize(dst), 0);

  ASSERT_EQ(::symlink(dst.c_str(), (dir / "link").c_str()), 0);
  EXPECT_TRUE(layer->SameFile(dst, (dir / "link")));
  EXPECT_TRUE(layer->SameFile(dst, (dir / "sub/../sub/deeper/out.bin")));
  EXPECT_FALSE(layer->SameFile(dst, (dir / "sub")));
  EXPECT_FALSE(layer->SameFile(dst, (dir / "missing")));
  EXPECT_EQ(layer->FileSize(dir / "missing"), -1);
  EXPECT_TRUE(layer->Exists(dir / "sub"));
  EXPECT_FALSE(layer->IsRegularFile(dir / "sub"));
  EXPECT_EQ(layer->OpenSource(dir / "sub", true, &err), nullptr);
  EXPECT_EQ(layer->OpenSource(dir / "missing", true, &err), nullptr);
  EXPECT_EQ(err, ENOENT);

  // A link at a destination name is never written through: appending to it
  // fails, overwriting replaces the link, and the file it led to is untouched.
  ASSERT_EQ(::symlink(dst.c_str(), (dir / "link2").c_str()), 0);
  for (DestOpen how : {DestOpen::OpenExisting, DestOpen::OpenOrCreate}) {
    EXPECT_EQ(layer->OpenDest(dir / "link2", how, &err), nullptr);
    EXPECT_EQ(err, ELOOP);
  }
  {
    auto d = layer->OpenDest(dir / "link2", DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->WriteAt(0, "new", 3, &err));
    ASSERT_TRUE(d->Close(&err));
  }
  EXPECT_FALSE(layer->SameFile(dst, (dir / "link2")));
  EXPECT_EQ(ReadWholeFile(dir / "link2"), "new");
  EXPECT_EQ(layer->FileSize(dst), 0);

  // What the descriptors tell of their files is what a look by name says:
  // the copy's identity once its attributes are set (the journal trusts the
  // copy by it), the source's device, inode and attributes.
  {
    auto d = layer->OpenDest(dst, DestOpen::CreateNew, &err);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(err, EEXIST);
    d = layer->OpenDest(dst, DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->WriteAt(0, "abc", 3, &err));
    ASSERT_TRUE(d->SetModificationTime(1600000000, &err));
    ASSERT_TRUE(d->SetPermissions(0640, &err));
    FileIdentity fromFd, byName;
    ASSERT_TRUE(d->Identity(&fromFd));
    ASSERT_TRUE(layer->Identify(dst, &byName));
    EXPECT_EQ(fromFd.device, byName.device);
    EXPECT_EQ(fromFd.inode, byName.inode);
    EXPECT_EQ(fromFd.changeNs, byName.changeNs);
    EXPECT_EQ(fromFd.size, 3);
    ASSERT_TRUE(d->Close(&err));
    auto src = layer->OpenSource(dst, true, &err);
    ASSERT_TRUE(src);
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(src->Identity(&device, &inode));
    EXPECT_EQ(device, byName.device);
    EXPECT_EQ(inode, byName.inode);
    uint32_t mode = 0;
    std::time_t mtime = 0;
    ASSERT_TRUE(src->Attributes(&mode, &mtime));
    EXPECT_EQ(mode, 0640u);
    EXPECT_EQ(mtime, 1600000000);
    // Changed while open: the look that ends a copy (its size) sees it.
    ASSERT_EQ(::chmod(dst.c_str(), 0600), 0);
    EXPECT_EQ(src->Size(&err), 3);
    ASSERT_TRUE(src->Attributes(&mode, &mtime));
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(layer->SectorSizeOn(device, dst), layer->SectorSize(dst));
  }

  int s = layer->SectorSize(dst);
  EXPECT_GE(s, 512);
  EXPECT_EQ(s & (s - 1), 0);
  EXPECT_GE(layer->SectorSize("/no/such/path/at/all"), 512);
}

// Small writes are gathered into large ones: whatever the order of writes,
// reads, sizes and length changes, the file is the one direct writes make;
// a write the file system refuses shows at the latest on Close, and a copy
// dropped without Close (paused, cancelled) keeps what it wrote.
TEST(PosixFileLayer, GatheredWritesLeaveTheFileDirectWritesWould) {
  TempDir dir;
  auto layer = MakePosixFileLayer();
  const std::string dst = dir / "out.bin";
  std::string want;
  auto put = [&](int64_t at, const std::string& bytes) {
    if (want.size() < static_cast<size_t>(at) + bytes.size()) want.resize(static_cast<size_t>(at) + bytes.size());
    want.replace(static_cast<size_t>(at), bytes.size(), bytes);
  };
  int err = 0;
  {
    auto d = layer->OpenDest(dst, DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(d);
    int64_t pos = 0;
    for (int i = 0; i < 600; ++i) {  // ~3 MiB in 5120-byte blocks: several gathered writes
      const std::string block(5120, static_cast<char>('a' + i % 26));
      ASSERT_TRUE(d->WriteAt(pos, block.data(), 5120, &err));
      put(pos, block);
      pos += 5120;
    }
    EXPECT_EQ(d->Size(&err), pos);  // what is gathered counts
    char back[5120];
    ASSERT_EQ(d->ReadAt(pos - 5120, back, 5120, &err), 5120);
    EXPECT_EQ(std::string(back, 5120), want.substr(want.size() - 5120));
    // The length is followed from the descriptor's own writes: after each
    // step it is what the file system says.
    auto sizeIsTrue = [&] {
      struct stat st {};
      return d->Size(&err) == static_cast<int64_t>(want.size()) && ::stat(dst.c_str(), &st) == 0 &&
             st.st_size == static_cast<off_t>(want.size());
    };
    ASSERT_TRUE(d->WriteAt(100, "JUMP", 4, &err));  // behind the gathered run
    put(100, "JUMP");
    EXPECT_TRUE(sizeIsTrue());
    ASSERT_TRUE(d->WriteAt(pos + 10, "tail", 4, &err));  // a hole, then more
    put(pos + 10, "tail");
    EXPECT_TRUE(sizeIsTrue());
    ASSERT_TRUE(d->SetLength(pos + 20, &err));
    want.resize(static_cast<size_t>(pos) + 20);
    EXPECT_TRUE(sizeIsTrue());
    ASSERT_TRUE(d->WriteAt(pos + 20, "end", 3, &err));
    put(pos + 20, "end");
    EXPECT_TRUE(sizeIsTrue());
    ASSERT_TRUE(d->SetLength(50, &err));  // shorter
    want.resize(50);
    EXPECT_TRUE(sizeIsTrue());
    ASSERT_TRUE(d->WriteAt(50, "more", 4, &err));
    put(50, "more");
    ASSERT_TRUE(d->Close(&err));
  }
  EXPECT_EQ(ReadWholeFile(dst), want);
  {
    // An existing file opened as it is: its length is looked at, then followed.
    auto d = layer->OpenDest(dst, DestOpen::OpenExisting, &err);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Size(&err), static_cast<int64_t>(want.size()));
    ASSERT_TRUE(d->WriteAt(static_cast<int64_t>(want.size()) + 6, "x", 1, &err));
    EXPECT_EQ(d->Size(&err), static_cast<int64_t>(want.size()) + 7);
  }
  {
    auto d = layer->OpenDest(dst, DestOpen::CreateTruncate, &err);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->WriteAt(0, "kept", 4, &err));
  }  // dropped without Close
  EXPECT_EQ(ReadWholeFile(dst), "kept");

  // A file size limit makes the file system refuse the gathered write.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto d = layer->OpenDest(dir / "limited.bin", DestOpen::CreateTruncate, &err);
    const std::string block(5120, 'z');
    bool failed = false;
    for (int i = 0; i < 40 && !failed; ++i) failed = !d->WriteAt(i * 5120, block.data(), 5120, &err);
    if (!failed) failed = !d->Close(&err);
    ::_exit(failed && err == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the refused write was not reported as EFBIG";
}

TEST(PosixPaths, MountPoint) {
  EXPECT_EQ(MountPointFor("/"), "/");
  EXPECT_EQ(MountPointFor("/proc/self/status"), "/proc");
}

TEST(PosixFileLayer, WholeCopyThroughTheEngine) {
  TempDir dir;
  auto layer = MakePosixFileLayer();
  EngineHarness h(/*keepProgress=*/false);
  const std::string src = dir / "in/video.bin";
  ASSERT_TRUE(layer->MakeDirs(dir / "in"));
  const std::string data = Bytes(1000003, 9);  // odd size: the last block is short
  WriteWholeFile(src, data);
  EngineContext c = h.Ctx();
  c.files = layer.get();
  h.settings.copy_directory = dir / "out";
  h.settings.keep_copy = false;
  h.AddJob(src, static_cast<int64_t>(data.size()));
  RunWorker w(c, h.handshake, RunMode::Copy, h.settings);
  w.Execute();
  EXPECT_EQ(h.jobs.At(0).Status.load(), FileStatus::Complete);
  EXPECT_TRUE(SameBytes(ReadWholeFile(dir / "out/video.bin"), data));
  EXPECT_EQ(ReadWholeFile(src), data);
}

}  // namespace
}  // namespace gleaner::testing

namespace gleaner::testing {
namespace {

// Physical reads with pread on a descriptor.
PhysicalRead PreadOn(int fd) {
  return [fd](int64_t offset, void* buf, int64_t len, int* err) -> int64_t {
    ssize_t n = ::pread(fd, buf, static_cast<size_t>(len), static_cast<off_t>(offset));
    if (n < 0) *err = errno;
    return n;
  };
}

TEST(ReadAhead, DeliversWhatADirectReadWouldAcrossChunksJumpsAndTheEnd) {
  TempDir dir;
  const std::string path = dir / "src.bin";
  const std::string data = Bytes(100000, 5);
  WriteWholeFile(path, data);
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    ReadAhead ahead(PreadOn(fd), 4096, {8192, 8192, 60000});
    AlignedBuffer buf(16384);
    struct Case {
      int64_t offset, len, want;
    };
    // Sequential reads that straddle chunks, a jump back, a jump far ahead, the tail, past the end.
    std::vector<Case> cases = {{0, 5120, 5120},      {5120, 5120, 5120}, {10240, 5120, 5120}, {15360, 512, 512},
                               {15872, 5120, 5120},  {4096, 12288, 12288}, {90112, 5120, 5120},
                               {95232, 5120, 4768}, {100000, 5120, 0}, {98304, 4096, 1696}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.offset);
      int64_t n = -1;
      ASSERT_TRUE(ahead.Read(c.offset, buf.p, c.len, &n));
      ASSERT_EQ(n, c.want);
      if (n > 0) {
        EXPECT_EQ(std::string(buf.p, static_cast<size_t>(n)),
                  data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(n)));
      }
    }
  }
  ::close(fd);
}

TEST(ReadAhead, ASourceThatCannotBeReadIsLeftToTheCaller) {
  TempDir dir;
  const std::string path = dir / "src.bin";
  WriteWholeFile(path, Bytes(50000, 1));
  int fd = ::open(path.c_str(), O_WRONLY);  // every read fails
  ASSERT_GE(fd, 0);
  {
    ReadAhead ahead(PreadOn(fd), 4096, {8192, 8192, 60000});
    AlignedBuffer buf(8192);
    int64_t n = -1;
    EXPECT_FALSE(ahead.Read(0, buf.p, 5120, &n));
    EXPECT_FALSE(ahead.Read(5120, buf.p, 2048, &n));  // inside the failed large read: not read again
    EXPECT_EQ(ahead.PhysicalReads(), 1);
  }
  ::close(fd);
}

}  // namespace
}  // namespace gleaner::testing
