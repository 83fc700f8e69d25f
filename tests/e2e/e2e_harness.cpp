/*
 * Runs child processes for the end-to-end tests, mounts the fault file system and reads back what
 * both leave behind. Programs go through one fork-and-exec helper: Start launches, Finish reaps
 * and collects the output, and RunCmd chains the two around a scratch folder. FaultMount keeps its
 * process from constructor to destructor and takes its counters from a file inside the mount, so
 * they have to be read while it is mounted. An environment registered during static initialisation
 * sets the settings folder and language that children inherit.
 */
#include "e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// gleaner-cli takes its language from the settings file and the
// environment: every run of these tests reads a settings folder of its own
// and speaks English, whatever the machine's user stored or exported. A test
// may set the variables itself.
class HermeticEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    config_ = std::make_unique<TempDir>();
    setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    // LC_ALL and LC_MESSAGES outrank LANG in the POSIX locale order, so either one left set could
    // override the line above.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  void TearDown() override { config_.reset(); }

 private:
  std::unique_ptr<TempDir> config_;
};
// Registration has to come before RUN_ALL_TESTS, hence a namespace-scope initialiser; googletest
// takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kHermetic =
    ::testing::AddGlobalTestEnvironment(new HermeticEnvironment);

}  // namespace

std::string MissingPrerequisite() {
  if (geteuid() != 0) return "the end-to-end tests need root (they mount a FUSE file system)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "the end-to-end tests need /dev/fuse";
  if (system("command -v fusermount3 >/dev/null 2>&1") != 0)
    return "the end-to-end tests need fusermount3 (package fuse3)";
  return {};
}

namespace {

int ExecChild(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
              const std::string& inPath = "/dev/null") {
  pid_t pid = fork();
  // The parent leaves here with the child's pid, or with -1 when fork failed; only the child goes
  // on.
  if (pid != 0) return pid;
  int in = open(inPath.c_str(), O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // A process group of its own keeps a Ctrl-C typed at the terminal from reaching the child
  // directly.
  setpgid(0, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited from
  // the test process; Finish then reports status 127, as a shell does for a missing command.
  _exit(127);
}

}  // namespace

Background Start(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
                 const std::string& inPath) {
  Background b;
  b.outPath = outPath;
  b.errPath = errPath;
  b.pid = ExecChild(argv, outPath, errPath, inPath);
  return b;
}

RunResult Finish(const Background& b) {
  RunResult r;
  int st = 0;
  waitpid(b.pid, &st, 0);
  // A child ended by SIGTERM (15) gives 128 + 15 = 143, one ended by SIGKILL (9) gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = ReadWholeFile(b.outPath);
  r.err = ReadWholeFile(b.errPath);
  return r;
}

RunResult RunCmd(const std::vector<std::string>& argv) {
  // The folder must outlive Finish, which reads the output files from it.
  const TempDir dir;
  return Finish(Start(argv, dir / "out", dir / "err"));
}

RunResult RunCmdWithInput(const std::vector<std::string>& argv, const std::string& input) {
  const TempDir dir;
  WriteWholeFile(dir / "in", input);
  return Finish(Start(argv, dir / "out", dir / "err", dir / "in"));
}

bool IsMounted(const std::string& mountPoint) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    // The mount point is the fifth field of a mountinfo line, so w holds it after five reads.
    for (int i = 0; i < 5 && words >> w; ++i) {
    }
    if (w == mountPoint) return true;
  }
  return false;
}

FaultMount::FaultMount(const std::string& source, const std::string& mountPoint, const std::string& config,
                       const std::vector<std::string>& fuseOptions)
    : mountPoint_(mountPoint) {
  // The result is ignored because the folder may exist already, as when a test mounts twice at one
  // place.
  mkdir(mountPoint.c_str(), 0755);
  std::string cfg = mountPoint + ".cfg";
  WriteWholeFile(cfg, config);
  std::vector<std::string> argv = {GLEANER_FAULTFS_PATH, "--config", cfg, source, mountPoint, "-f"};
  argv.insert(argv.end(), fuseOptions.begin(), fuseOptions.end());
  pid_ = ExecChild(argv, mountPoint + ".out", mountPoint + ".err");
  // The mount appears asynchronously; give it up to ten seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsMounted(mountPoint)) {
      ok_ = true;
      return;
    }
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      // The process ended before the mount appeared and is now reaped. Clearing the pid keeps the
      // destructor and Signal from touching a number the kernel may reuse.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FaultMount::~FaultMount() {
  if (pid_ < 0) return;
  if (IsMounted(mountPoint_)) {
    // A plain unmount fails while something still uses the mount; -z then detaches it lazily.
    if (RunCmd({"/usr/bin/fusermount3", "-u", mountPoint_}).status != 0)
      RunCmd({"/usr/bin/fusermount3", "-uz", mountPoint_});
  }
  int st = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Zero means still running. After ten seconds the process is killed and reaped, so the
  // destructor doesn't wait forever on a hung file system.
  while (waitpid(pid_, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void FaultMount::Signal(int sig) const {
  // The guard matters: kill with pid -1 would signal every process the caller may signal.
  if (pid_ > 0) kill(pid_, sig);
}

bool FaultMount::Refused() const {
  std::string err = ReadWholeFile(mountPoint_ + ".err");
  return err.find("not permitted") != std::string::npos || err.find("ermission denied") != std::string::npos;
}

std::map<std::string, FaultMount::FileStats> FaultMount::Stats() const {
  std::map<std::string, FileStats> stats;
  std::istringstream in(ReadWholeFile(mountPoint_ + "/.faultfs-stats"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, kv;
    words >> name;
    // Creates the entry with zero counters, so keys absent from the line stay 0. A line "a.bin
    // served=4096 dup=0" sets served to 4096; unknown keys are ignored.
    FileStats& s = stats[name];
    while (words >> kv) {
      auto eq = kv.find('=');
      int64_t v = std::stoll(kv.substr(eq + 1));
      std::string k = kv.substr(0, eq);
      if (k == "served") s.served = v;
      else if (k == "reads") s.reads = v;
      else if (k == "eio") s.eio = v;
      else if (k == "dup") s.dup = v;
      else if (k == "drops") s.drops = v;
    }
  }
  return stats;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  // The standard fixes this generator's output, so a seed yields the same bytes on every run.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // When one string is a prefix of the other, i is the shorter length: "abc" against "abcd"
  // reports byte 3.
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at byte " << i;
}

std::vector<std::pair<int64_t, int64_t>> BadRangesInLog(const std::string& log) {
  std::vector<std::pair<int64_t, int64_t>> out;
  // getline strips only the \n, so the pattern allows the \r of a CRLF log. "   # Bad sector 512 -
  // 1023 bytes" yields (512, 1023).
  std::regex re(R"(^   # Bad sector (\d+) - (\d+) bytes\r?$)");
  std::istringstream in(log);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, re)) out.emplace_back(std::stoll(m[1]), std::stoll(m[2]));
  return out;
}

}  // namespace e2e
