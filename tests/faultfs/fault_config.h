#pragma once
// Faults of the test file system, read from a small line-based file:
//
//   # comment
//   delay=MS                                    every read waits MS first (cut short when
//                                               the reader is killed)
//   rate=BYTES                                  reads are served at BYTES per second
//   cached=yes                                  a file system that refuses O_DIRECT: reads
//                                               go through the page cache and its read-ahead
//   file=NAME delay=MS                          reads of NAME wait MS first
//   file=NAME eio=OFFSET+LEN [times=K] [delay=MS]
//                                               reads touching the range fail (the first K
//                                               only), each after MS (a slow failing area)
//   file=NAME zeros=OFFSET+LEN                  each byte of the range is delivered as zero
//                                               (with a full count) the first time it is read
//   drop=NAME after=BYTES down_ms=MS [repeat=yes]
//   drop=NAME after=BYTES down_opens=N [repeat=yes]
//   file=NAME size=BYTES                        the file's size is said to be BYTES
//   file=NAME endless=yes                       reads at or past its end deliver "x" bytes
//   offline=empty                               while the medium is away, every file says it
//                                               is empty (a loop device refreshed over it
//                                               has no capacity: a disk gone from sysfs)
//   offline=all [stall=MS]                      while the medium is away (SIGUSR1), every
//                                               request fails, attributes, listings and opens
//                                               too (a share whose server went away), each
//                                               after MS (its client waiting for an answer)
//
// NAME is the path below the mirrored folder ("a.bin", "dir/b.bin"). A drop
// makes the file's reads and opens fail once BYTES were served since the link
// last came up, until MS passed or N opens were refused; with repeat=yes the
// link drops again after the next BYTES.
#include <cstdint>
#include <string>
#include <vector>

namespace faultfs {

struct EioRange {
  std::string file;
  int64_t offset = 0;
  int64_t length = 0;
  int64_t times = -1;  // failures left; -1 = always
  int64_t delay_ms = 0;  // a failing read of the range takes this long first (a slow bad area)
};

struct Drop {
  std::string file;
  int64_t after = 0;
  int64_t down_ms = 0;
  int64_t down_opens = 0;
  bool repeat = false;
};

// What a share client delivers for a request its link lost: zeros, counted
// as read. Each byte only once, so reading it again gives the real data.
struct ZeroRange {
  std::string file;
  int64_t offset = 0;
  int64_t length = 0;
};

struct FileDelay {
  std::string file;
  int64_t ms = 0;
};

// A file whose size is not what its reads deliver.
struct SizeLie {
  std::string file;
  int64_t size = -1;     // the size reported; -1 = the real one
  bool endless = false;  // reads never reach an end
};

struct Config {
  int64_t delay_ms = 0;
  int64_t rate = 0;  // bytes per second; 0: as fast as the disk
  bool cached = false;  // O_DIRECT refused, reads through the kernel's page cache
  // Away, the medium fails only reads unless the whole share goes (offline=all).
  bool offline_all = false;
  // Away, every file also says it is empty (offline=empty): a loop device
  // refreshed over it (losetup -c) has no capacity left, as a disk gone.
  bool offline_empty = false;
  int64_t offline_stall_ms = 0;  // offline=all: each request waits this long before it fails
  std::vector<FileDelay> delays;
  std::vector<EioRange> eio;
  std::vector<Drop> drops;
  std::vector<SizeLie> lies;
  std::vector<ZeroRange> zeros;
};

// Parses the text; on a bad line returns false with a message naming it.
bool ParseConfig(const std::string& text, Config* out, std::string* error);

}  // namespace faultfs
