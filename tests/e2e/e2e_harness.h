#pragma once
// Helpers of the end-to-end tests: a scratch folder, the fault file system
// mounted over a folder, running gleaner-cli and reading what it left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace e2e {

// Why the end-to-end tests cannot run here (not root, no /dev/fuse, no
// fusermount3), or empty.
std::string MissingPrerequisite();

using gleaner::testing::TempDir;

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Runs argv with stdin from /dev/null (or the given input), stdout and stderr captured.
RunResult RunCmd(const std::vector<std::string>& argv);
RunResult RunCmdWithInput(const std::vector<std::string>& argv, const std::string& input);

// Starts argv in the background with stdout/stderr going to files.
struct Background {
  int pid = -1;
  std::string outPath, errPath;
};
Background Start(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
                 const std::string& inPath = "/dev/null");
RunResult Finish(const Background& b);

// The fault file system over `source`, mounted at `mountPoint` with the
// faults of `config`; unmounted at destruction, even when a test fails.
class FaultMount {
 public:
  // fuseOptions: more options of the mount ("-o", "allow_other").
  FaultMount(const std::string& source, const std::string& mountPoint, const std::string& config,
             const std::vector<std::string>& fuseOptions = {});
  ~FaultMount();
  bool Ok() const { return ok_; }
  // The kernel refused the mount itself (no permission in this sandbox).
  bool Refused() const;
  struct FileStats {
    int64_t served = 0, reads = 0, eio = 0, dup = 0, drops = 0;
  };
  std::map<std::string, FileStats> Stats() const;
  // Sends the file system's process a signal (SIGUSR1 takes its medium away, SIGUSR2 brings it back).
  void Signal(int sig) const;

 private:
  std::string mountPoint_;
  int pid_ = -1;
  bool ok_ = false;
};

// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, uint32_t seed);
using gleaner::testing::ReadWholeFile;
using gleaner::testing::WriteWholeFile;
bool IsMounted(const std::string& mountPoint);

// Byte-for-byte equality that names the first difference instead of
// printing megabytes of binary.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want);

// "Bad sector A - B bytes" detail lines of a log: (A, B) pairs in order.
std::vector<std::pair<int64_t, int64_t>> BadRangesInLog(const std::string& log);

// Mounts or ends the test: skipped where the kernel refuses FUSE mounts,
// failed where the file system itself did not come up.
#define E2E_REQUIRE_MOUNT(m)                                                          \
  do {                                                                                \
    if (!(m).Ok()) {                                                                  \
      if ((m).Refused()) GTEST_SKIP() << "FUSE mounts are not permitted here";         \
      FAIL() << "the fault file system did not mount";                               \
    }                                                                                 \
  } while (0)

// Base of the end-to-end suites: skips without root and FUSE, gives each test
// a scratch folder with "src/" and runs gleaner-cli with its log in there.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = MissingPrerequisite(); !why.empty()) GTEST_SKIP() << why;
    mkdir((dir_ / "src").c_str(), 0755);
    // Journals of interrupted tasks stay in the scratch folder.
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  }
  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), GLEANER_CLI_PATH);
    args.insert(args.end(), {"--log", dir_ / "log.txt"});
    return args;
  }
  std::string Log() { return ReadWholeFile(dir_ / "log.txt"); }
  TempDir dir_;
};

}  // namespace e2e
