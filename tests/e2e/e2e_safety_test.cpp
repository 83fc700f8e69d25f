// gleaner-cli with hostile or unusual sources: links that lead outside,
// permissions, folders it may not list, sizes that lie, a pipe swapped in for
// a file, names that would forge log lines or drive the terminal, and run
// logs that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

std::string Target(const std::string& link) {
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("(not a link)") : std::string(buf, static_cast<size_t>(n));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The same as the FUSE suites, for the cases that need no mount.
class SafetyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "src").c_str(), 0755);
    chmod(dir_.path().c_str(), 0755);  // reachable for the runs as another user
  }
  std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), GLEANER_CLI_PATH);
    args.insert(args.end(), {"--log", dir_ / "log.txt"});
    return args;
  }
  std::string Log() { return ReadWholeFile(dir_ / "log.txt"); }
  TempDir dir_;
};

TEST_F(SafetyE2E, LinksAreCopiedAsLinksAndNeverFollowed) {
  mkdir((dir_ / "outside").c_str(), 0755);
  WriteWholeFile(dir_ / "outside/secret", "secret");
  mkdir((dir_ / "src/sub").c_str(), 0755);
  WriteWholeFile(dir_ / "src/sub/plain.txt", "plain");
  ASSERT_EQ(symlink((dir_ / "outside/secret").c_str(), (dir_ / "src/to-secret").c_str()), 0);
  ASSERT_EQ(symlink("../../outside", (dir_ / "src/sub/to-folder").c_str()), 0);
  ASSERT_EQ(symlink("gone", (dir_ / "src/dangling").c_str()), 0);
  for (const char* task : {"copy", "net"}) {
    SCOPED_TRACE(task);
    const std::string out = dir_ / (std::string("out-") + task);
    RunResult r = RunCmd(Cli({task, "--flat", dir_ / "src", "--to", out}));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(Target(out + "/to-secret"), dir_ / "outside/secret");
    EXPECT_EQ(Target(out + "/to-folder"), "../../outside");
    EXPECT_EQ(Target(out + "/dangling"), "gone");
    EXPECT_EQ(ReadWholeFile(out + "/plain.txt"), "plain");
    // Again into the same folder: the links there are no reason to refuse.
    r = RunCmd(Cli({task, "--flat", "--on-exists", "overwrite", dir_ / "src", "--to", out}));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(Target(out + "/to-secret"), dir_ / "outside/secret");
  }
  // The source's link became a file: overwriting replaces the link at the
  // destination, never writes through it into the file it points to.
  ASSERT_EQ(unlink((dir_ / "src/to-secret").c_str()), 0);
  WriteWholeFile(dir_ / "src/to-secret", "new content");
  for (const char* task : {"copy", "net"}) {
    SCOPED_TRACE(task);
    const std::string out = dir_ / (std::string("out-") + task);
    RunResult r = RunCmd(Cli({task, "--flat", "--on-exists", "overwrite", dir_ / "src", "--to", out}));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(Target(out + "/to-secret"), "(not a link)");
    EXPECT_EQ(ReadWholeFile(out + "/to-secret"), "new content");
    EXPECT_EQ(ReadWholeFile(dir_ / "outside/secret"), "secret");
  }
}

TEST_F(SafetyE2E, CopiesTakeTheSourcesPermissionsAndTime) {
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"private", 0600}, {"group", 0640}, {"script", 0755}, {"none", 0000}};
  const time_t when = 1500000001;  // odd: the network copy keeps even seconds
  for (const auto& c : cases) {
    const std::string path = dir_ / (std::string("src/") + c.name);
    WriteWholeFile(path, "data");
    chmod(path.c_str(), c.mode);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  for (const char* task : {"copy", "net"}) {
    SCOPED_TRACE(task);
    const std::string out = dir_ / (std::string("out-") + task);
    RunResult r = RunCmd(Cli({task, "--flat", dir_ / "src", "--to", out}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& c : cases) {
      struct stat st {};
      ASSERT_EQ(stat((out + "/" + c.name).c_str(), &st), 0) << c.name;
      EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
      EXPECT_EQ(st.st_mtime, std::string(task) == "net" ? when - 1 : when) << c.name;
    }
  }
}

// Runs as the user nobody, for whom a folder of mode 000 is closed.
RunResult RunAsNobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  return RunCmd(argv);
}

bool CanRunAsNobody(std::string* why) {
  if (geteuid() != 0) {
    *why = "needs root to run a copy as the user nobody";
    return false;
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    *why = "needs setpriv (package util-linux)";
    return false;
  }
  return true;
}

TEST_F(SafetyE2E, FoldersThatCannotBeListedAndLogsThatCannotBeWrittenAreSaid) {
  std::string why;
  if (!CanRunAsNobody(&why)) GTEST_SKIP() << why;
  mkdir((dir_ / "src/locked").c_str(), 0755);
  WriteWholeFile(dir_ / "src/locked/hidden.txt", "x");
  WriteWholeFile(dir_ / "src/open.txt", "o");
  chmod((dir_ / "src/locked").c_str(), 0000);
  mkdir((dir_ / "out").c_str(), 0777);
  chmod((dir_ / "out").c_str(), 0777);

  // A folder that cannot be listed: a line in the log and on the event list, exit 3.
  RunResult r = RunAsNobody({GLEANER_CLI_PATH, "copy", "--flat", dir_ / "src", "--to", dir_ / "out", "--log",
                             dir_ / "out/log.txt"});
  const std::string said = "Error: the folder \"" + (dir_ / "src/locked") + "\" cannot be read: Permission denied";
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  EXPECT_EQ(Count(ReadWholeFile(dir_ / "out/log.txt"), "### " + said + "\r\n"), 1u);
  EXPECT_EQ(Count(r.out, "\t" + said + "\n"), 1u) << r.out;
  EXPECT_EQ(ReadWholeFile(dir_ / "out/open.txt"), "o");

  // A run log that cannot be opened is said once on the error output and in
  // the event list; the copy itself goes on.
  WriteWholeFile(dir_ / "out/root-log.txt", "");
  chmod((dir_ / "out/root-log.txt").c_str(), 0644);
  r = RunAsNobody({GLEANER_CLI_PATH, "copy", "--flat", dir_ / "src/open.txt", "--to", dir_ / "out/again", "--log",
                   dir_ / "out/root-log.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "cannot be written"), 1u) << r.err;
  EXPECT_EQ(Count(r.out, "cannot be written"), 1u) << r.out;
  EXPECT_EQ(ReadWholeFile(dir_ / "out/again/open.txt"), "o");
  chmod((dir_ / "src/locked").c_str(), 0755);
}

TEST_F(SafetyE2E, NamesCannotForgeLogLinesOrDriveTheTerminal) {
  const std::string name = "evil\r\n### End 01.01.2000  00:00:00\x1b]0;owned\x07\xc2\x9b" "2J.txt";
  WriteWholeFile(dir_ / ("src/" + name), "bytes");
  RunResult r = RunCmd(Cli({"copy", "--flat", dir_ / "src", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(dir_ / ("out/" + name)), "bytes");  // the copy's own name stays byte-exact
  const std::string log = Log();
  EXPECT_EQ(Count(log, "\r\n### End "), 1u) << log;
  EXPECT_NE(log.find("evil\\x0d\\x0a### End 01.01.2000  00:00:00\\x1b]0;owned\\x07\\u009b2J.txt"), std::string::npos)
      << log;
  for (const std::string& text : {r.out, r.err, log})
    for (char c : {'\x1b', '\x07'}) EXPECT_EQ(text.find(c), std::string::npos);
}

TEST_F(SafetyE2E, LogsThatAreNoFilesAndRunsWithNothingLeftAreRefused) {
  WriteWholeFile(dir_ / "src/a.txt", "a");
  ASSERT_EQ(mkfifo((dir_ / "fifo-log").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ / "src/pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {{GLEANER_CLI_PATH, "copy", dir_ / "src/a.txt", "--to", dir_ / "out", "--log", dir_ / "fifo-log"},
       2,
       {"The log is not a regular file"}},
      {{GLEANER_CLI_PATH, "copy", dir_ / "src/a.txt", "--to", dir_ / "out", "--log", "/dev/null"},
       2,
       {"The log is not a regular file"}},
      {Cli({"copy", dir_ / "src/pipe", "--to", dir_ / "out"}), 3, {"is a pipe, socket or device", "No files to process"}},
  };
  for (const auto& c : cases) {
    RunResult r = RunCmd(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  }
  EXPECT_EQ(access((dir_ / "out/a.txt").c_str(), F_OK), -1);

  // A pipe among files is left out with a line, and the run says so in its status.
  RunResult r = RunCmd(Cli({"copy", "--flat", dir_ / "src", "--to", dir_ / "out"}));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(Log().find("is a pipe, socket or device"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir_ / "out/a.txt"), "a");
}

// The second file becomes a pipe while the run waits on the conflict question
// of the first: the copy must refuse it at once instead of waiting in open().
TEST_F(SafetyE2E, APipeSwappedInForAFileIsRefusedWithoutWaiting) {
  WriteWholeFile(dir_ / "src/a.txt", "a");
  WriteWholeFile(dir_ / "src/b.txt", "b");
  mkdir((dir_ / "out").c_str(), 0755);
  WriteWholeFile(dir_ / "out/a.txt", "older");
  signal(SIGPIPE, SIG_IGN);  // a run that ended early must fail the test, not kill it
  const std::string in = dir_ / "stdin";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  Background b = Start(Cli({"copy", "--flat", "--on-exists", "ask", dir_ / "src/a.txt", dir_ / "src/b.txt", "--to",
                            dir_ / "out"}),
                       dir_ / "stdout", dir_ / "stderr", in);
  int w = open(in.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadWholeFile(dir_ / "stderr").find("> ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadWholeFile(dir_ / "stderr").find("> "), std::string::npos) << ReadWholeFile(dir_ / "stdout");
  ASSERT_EQ(unlink((dir_ / "src/b.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "src/b.txt").c_str(), 0600), 0);
  ASSERT_EQ(write(w, "2\n", 2), 2);  // Skip
  close(w);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(b.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    kill(-b.pid, SIGKILL);
    waitpid(b.pid, &status, 0);
    FAIL() << "the run waited on the pipe";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_NE(Log().find("b.txt\" cannot be opened: not a regular file"), std::string::npos) << Log();
  EXPECT_EQ(ReadWholeFile(dir_ / "out/a.txt"), "older");
}

// On the fault file system: sizes the file system reports that the reads
// do not keep to.
class LyingSizesE2E : public CliTest {};

TEST_F(LyingSizesE2E, SourcesThatDeliverMoreThanTheirSizeStopThereAndAreReported) {
  WriteWholeFile(dir_ / "src/proc-like", "content of a file whose size says 0");
  WriteWholeFile(dir_ / "src/endless", std::string(100000, 'e'));
  FaultMount m(dir_ / "src", dir_ / "mnt", "file=proc-like size=0\nfile=endless endless=yes\n");
  E2E_REQUIRE_MOUNT(m);
  struct Case {
    const char* task;
    const char* file;
    size_t size;
  } cases[] = {{"copy", "proc-like", 0}, {"net", "endless", 100000}, {"copy", "endless", 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.task) + " " + c.file);
    const std::string out = dir_ / (std::string("out-") + c.task + c.file);
    RunResult r = RunCmd(Cli({c.task, "--flat", dir_ / (std::string("mnt/") + c.file), "--to", out}));
    EXPECT_EQ(r.status, 3) << r.err << r.out;
    EXPECT_LE(ReadWholeFile(out + "/" + c.file).size(), c.size);
    EXPECT_NE(Log().find("delivers more than its size of " + std::to_string(c.size) + " bytes"), std::string::npos)
        << Log();
  }
}

}  // namespace
}  // namespace e2e
