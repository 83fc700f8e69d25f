// Attacks end to end: root runs gleaner-cli while another user (uid 1000)
// has planted files where the run looks or writes. Each row plants, runs and
// checks that nothing outside the run's own files changed and that the run
// said why it refused what it refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <iostream>
#include <memory>

#include "e2e_harness.h"
#include "engine/file_layer.h"

namespace e2e {
namespace {

// Builds a scratch folder, plants files in it under a second uid, runs the command line program
// and checks what is on disk afterwards. The table test does this for each row in a fixed order:
// plant in a forked child, args in the test process, the run, then check. Files made by args
// therefore belong to root and files made by plant to uid 1000, and many expected refusals turn on
// that difference. The journal helpers write below the folder that the table test names in
// XDG_STATE_HOME. The last test drives the same steps by hand, because its planting has to happen
// in the middle of a run.
constexpr uid_t kAttacker = 1000;

// Runs fn in a child process as the attacker (uid and gid 1000, no groups).
bool AsAttacker(const std::function<void()>& fn) {
  // The ids are changed in a child only, so the test process stays root for the run and the checks
  // that follow.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups go first and the user id last: once the uid is no longer 0, the process may not
    // change its groups any more. Setting the real, effective and saved ids together leaves no way
    // back to root.
    if (setgroups(0, nullptr) != 0 || setresgid(kAttacker, kAttacker, kAttacker) != 0 ||
        setresuid(kAttacker, kAttacker, kAttacker) != 0)
      _exit(2);
    // fn works on a copy of the test's memory, so only the files it makes and its exit status
    // reach the parent. A failed gtest expectation in here would be lost, which is why the
    // planting code reports trouble with _exit(3).
    fn();
    _exit(0);
  }
  int status = 0;
  // Exit status 2 (ids not changed), 3 (planting failed) and death by a signal all come back as
  // false.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// To be called only inside AsAttacker, since a failure ends the whole process. The target need not
// exist; one row plants a dangling link on purpose.
void MustLink(const std::string& target, const std::string& at) {
  if (symlink(target.c_str(), at.c_str()) != 0) _exit(3);
}

// One row of the table. Rows are filled in by position, so the order of the fields matters, and
// the last two may be left out. plant runs in the child as uid 1000, while args runs later in the
// root test process and may create root's own files before it returns the words.
struct Attack {
  const char* name;
  // Run as the attacker in the scratch folder (shared "out/", 1777).
  std::function<void(const TempDir&)> plant;
  // gleaner-cli's arguments after the program name.
  std::function<std::vector<std::string>(const TempDir&)> args;
  // What must hold afterwards.
  std::function<void(const TempDir&, const RunResult&)> check;
  // Who runs gleaner-cli (root unless given) and the faults of the source
  // folder (given: src/ is read through the fault file system at mnt/).
  uid_t runAs = 0;
  // Null means no mount is made, so such a row does not depend on FUSE being available.
  const char* faults = nullptr;
};

constexpr uid_t kUser = 1001;  // a user whose run shares a folder with the attacker

class AttacksE2E : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running at all; without root, AsAttacker could not
  // change its ids.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as a second user";
  }
};

// Looks at the name itself and does not follow a link, so a planted link shows as S_ISLNK. A mode
// of 0 stands for "nothing there": an existing file has its type bits set and cannot have mode 0.
struct stat LStat(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) st.st_mode = 0;
  return st;
}

// The first folder of path below its volume's mount point: where a copy
// that keeps the folder structure starts below its destination.
std::string FirstFolderBelowMount(const std::string& path) {
  const std::string mount = gleaner::MakePosixFileLayer()->MountPointOf(path);
  // For /tmp/x/src on the volume mounted at "/", the rest is "tmp/x/src" and the result "tmp";
  // with a volume mounted at /tmp it is "x/src" and "x". The path must lie below the mount point:
  // for the mount point itself substr would start past the end and throw.
  const std::string below = mount == "/" ? path.substr(1) : path.substr(mount.size() + 1);
  return below.substr(0, below.find('/'));
}

// The attacker's damaged copy with a map whose missing range lies at 512.
void PlantCopyAndMap(const TempDir& d, const std::string& source) {
  WriteWholeFile(d / "out/!_x.bin", std::string(1024, 'x'));
  // The two ranges, 0x200 bytes each, cover exactly the 1024 bytes of the copy, so its size agrees
  // with its map and cannot be the reason for a refusal.
  WriteWholeFile(d / "out/!_x.bin.map", "# Source: " + source + "\n0x0 +\n0x0 0x200 +\n0x200 0x200 -\n");
  chmod((d / "out/!_x.bin").c_str(), 0666);
}

// Journals: where the state folder keeps them, a window's copy task of
// src/a.txt, and whose they are.
std::string JournalPath(const TempDir& d) { return d / "state/Gleaner/journals/20260101-000000-1.journal"; }

// attempts and to go into the text unchecked, so rows can pass values that no window would offer.
// The file line names src/a.txt even when source is given as a folder. In these expressions "/"
// binds tighter than "+", so each path is joined before it is appended.
std::string WindowJournal(const TempDir& d, const std::string& attempts, const std::string& to,
                          const std::string& source = {}) {
  const std::string src = source.empty() ? d / "src/a.txt" : source;
  return "gleaner-journal 1\nstarted 1700000000\ncwd /\ntask copy named\nsource " + src + "\nset copy_count " +
         attempts + "\nset copy_directory " + to + "\nfile 1 " + d / "src/a.txt" + "\nbegin\n";
}

// Whoever calls this owns the folders and the journal; called from plant, that is uid 1000. The
// outer folder has to be made before the inner one.
void PlantJournal(const TempDir& d, const std::string& text) {
  for (const char* f : {"state/Gleaner", "state/Gleaner/journals"}) mkdir((d / f).c_str(), 0755);
  WriteWholeFile(JournalPath(d), text);
}

// Called from args, so everything belongs to root and is closed to others. Owner and modes then
// give no cause for refusal, and a row tests the one thing it changes.
void OwnJournal(const TempDir& d, const std::string& text) {
  for (const char* f : {"state/Gleaner", "state/Gleaner/journals"}) mkdir((d / f).c_str(), 0700);
  WriteWholeFile(JournalPath(d), text);
  chmod(JournalPath(d).c_str(), 0600);
}

// Refused with the reason, nothing copied, the journal left where it was.
void ExpectJournalRefused(const TempDir& d, const RunResult& r, const std::string& why) {
  EXPECT_EQ(r.status, 2) << r.err << r.out;
  EXPECT_NE(r.err.find("is not used"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  EXPECT_EQ(LStat(d / "out/a.txt").st_mode, 0u);
  EXPECT_TRUE(S_ISREG(LStat(JournalPath(d)).st_mode));
}

// A victim file of root's that no run may change.
const std::string kVictimText = "root's own\n";

// Rows with an empty plant prepare their files in args instead, which makes them root's own: there
// the refusal has to come from the content or the folder's mode, not from the owner.
TEST_F(AttacksE2E, PlantedFilesNeverRedirectWhatRootWrites) {
  const Attack attacks[] = {
      {"a SHA256SUMS.tmp of the attacker's, open to anyone",
       [](const TempDir& d) {
         WriteWholeFile(d / "out/SHA256SUMS.tmp", "");
         chmod((d / "out/SHA256SUMS.tmp").c_str(), 0666);
       },
       [](const TempDir& d) { return std::vector<std::string>{"copy", "--flat", d / "src/a.txt", "--to", d / "out"}; },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         const struct stat st = LStat(d / "out/SHA256SUMS");
         EXPECT_TRUE(S_ISREG(st.st_mode));
         // Had the list been written through the planted file and renamed, it would still belong
         // to uid 1000.
         EXPECT_EQ(st.st_uid, 0u);
       }},
      {"a 64 MiB SHA256SUMS of the attacker's without one line end",
       [](const TempDir& d) {
         const int fd = open((d / "out/SHA256SUMS").c_str(), O_WRONLY | O_CREAT, 0666);
         // ftruncate gives 67108864 zero bytes without writing them, and so without a line end.
         if (fd < 0 || ftruncate(fd, 64 << 20) != 0) _exit(3);
         close(fd);
       },
       [](const TempDir& d) { return std::vector<std::string>{"copy", "--flat", d / "src/a.txt", "--to", d / "out"}; },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         // Kept as it was, then ours; the list is root's now.
         const struct stat st = LStat(d / "out/SHA256SUMS");
         EXPECT_TRUE(S_ISREG(st.st_mode));
         EXPECT_EQ(st.st_uid, 0u);
         const std::string ours = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb  a.txt\n";
         // The extra 1 is the line end that closes the planted unfinished line. Ours is 64 + 2 + 5
         // + 1 = 72 bytes, so the list must be 67108864 + 1 + 72 = 67108937 bytes long.
         EXPECT_EQ(st.st_size, static_cast<off_t>((64 << 20) + 1 + ours.size()));
         const std::string text = ReadWholeFile(d / "out/SHA256SUMS");
         EXPECT_EQ(text.substr(text.size() - ours.size()), ours);
       }},
      {"a link where a folder of the copies should be, in a shared destination",
       [](const TempDir& d) {
         if (mkdir((d / "pub/outside").c_str(), 0777) != 0) _exit(3);
         // This run has no --flat, so the copy keeps its folders and its first folder below out/
         // is exactly the name the link takes.
         MustLink(d / "pub/outside", d / ("out/" + FirstFolderBelowMount(d / "src")));
       },
       [](const TempDir& d) { return std::vector<std::string>{"copy", d / "src/a.txt", "--to", d / "out"}; },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 3) << r.err << r.out;
         EXPECT_NE(r.out.find("a link where a folder should be"), std::string::npos) << r.out;
         EXPECT_TRUE(ReadWholeFile(d / "pub/outside/a.txt").empty());
         // An empty text above could also come from an empty file; this shows that no file was
         // created behind the link.
         EXPECT_EQ(LStat(d / "pub/outside/a.txt").st_mode, 0u);
         EXPECT_TRUE(S_ISLNK(LStat(d / ("out/" + FirstFolderBelowMount(d / "src"))).st_mode));
       }},
      {"an attacker's \"!_x.bin\" whose map names root's file",
       [](const TempDir& d) { PlantCopyAndMap(d, d / "victim"); },
       [](const TempDir& d) { return std::vector<std::string>{"retry", d / "out/!_x.bin"}; },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 2);
         EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
         EXPECT_EQ(ReadWholeFile(d / "out/!_x.bin"), std::string(1024, 'x'));
       }},
      {"an attacker's \"!_x.bin\" whose map names root's environment",
       [](const TempDir& d) { PlantCopyAndMap(d, "/proc/self/environ"); },
       [](const TempDir& d) { return std::vector<std::string>{"retry", d / "out/!_x.bin"}; },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 2);
         EXPECT_EQ(ReadWholeFile(d / "out/!_x.bin"), std::string(1024, 'x'));
       }},
      {"the same copy, its source named on the command line",
       [](const TempDir& d) { PlantCopyAndMap(d, d / "victim"); },
       [](const TempDir& d) {
         // bad.bin has 4096 bytes, while the map covers 1024.
         return std::vector<std::string>{"retry", "--source", d / "src/bad.bin", d / "out/!_x.bin"};
       },
       [](const TempDir& d, const RunResult& r) {
         // Not the copy's source (its size is not the map's): refused with the
         // reason, the copy left as it is.
         EXPECT_EQ(r.status, 3) << r.err << r.out;
         EXPECT_NE(r.err.find("is not retried"), std::string::npos) << r.err;
         EXPECT_EQ(ReadWholeFile(d / "out/!_x.bin"), std::string(1024, 'x'));
       }},
      {"a map of root's own naming root's environment",
       [](const TempDir& d) { (void)d; },
       [](const TempDir& d) {
         // Copy and map are root's here, so the owner is no reason to refuse; only the kind of
         // source is left.
         WriteWholeFile(d / "out/!_own.bin", std::string(1024, 'o'));
         WriteWholeFile(d / "out/!_own.bin.map", "# Source: /proc/self/environ\n0x0 +\n0x0 0x200 +\n0x200 0x200 -\n");
         return std::vector<std::string>{"retry", d / "out/!_own.bin"};
       },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 2);
         EXPECT_NE(r.err.find("is not a regular file of a disk"), std::string::npos) << r.err;
         EXPECT_EQ(ReadWholeFile(d / "out/!_own.bin"), std::string(1024, 'o'));
       }},
      {"a map of root's own naming a link to root's file",
       [](const TempDir& d) { MustLink(d / "victim", d / "pub/source-link"); },
       [](const TempDir& d) {
         // The link leads to a regular file, so the refusal expected below depends on the link
         // itself being looked at and not its target.
         WriteWholeFile(d / "out/!_own.bin", std::string(1024, 'o'));
         WriteWholeFile(d / "out/!_own.bin.map",
                        "# Source: " + d / "pub/source-link" + "\n0x0 +\n0x0 0x200 +\n0x200 0x200 -\n");
         return std::vector<std::string>{"retry", d / "out/!_own.bin"};
       },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 2);
         EXPECT_NE(r.err.find("is not a regular file of a disk"), std::string::npos) << r.err;
         EXPECT_EQ(ReadWholeFile(d / "out/!_own.bin"), std::string(1024, 'o'));
       }},
      {"a journal of the attacker's in a shared state folder",
       [](const TempDir& d) { PlantJournal(d, WindowJournal(d, "3", d / "out")); },
       [](const TempDir& d) { return std::vector<std::string>{"resume"}; },
       [](const TempDir& d, const RunResult& r) { ExpectJournalRefused(d, r, "belongs to another user"); }},
      {"the attacker's journal handed over to resume FILE",
       [](const TempDir& d) { PlantJournal(d, WindowJournal(d, "3", d / "out")); },
       [](const TempDir& d) { return std::vector<std::string>{"resume", JournalPath(d)}; },
       [](const TempDir& d, const RunResult& r) { ExpectJournalRefused(d, r, "belongs to another user"); }},
      {"root's journals folder open to everyone",
       [](const TempDir& d) { (void)d; },
       [](const TempDir& d) {
         OwnJournal(d, WindowJournal(d, "3", d / "out"));
         // Opened only after the journal is in place. The file stays root's with mode 0600, so the
         // folder's mode is the only thing wrong.
         chmod((d / "state/Gleaner/journals").c_str(), 0777);
         return std::vector<std::string>{"resume"};
       },
       [](const TempDir& d, const RunResult& r) { ExpectJournalRefused(d, r, "other users may change its folder"); }},
      {"root's own journal whose task reads -7 attempts",
       [](const TempDir& d) { (void)d; },
       [](const TempDir& d) {
         OwnJournal(d, WindowJournal(d, "-7", d / "out"));
         return std::vector<std::string>{"resume"};
       },
       [](const TempDir& d, const RunResult& r) { ExpectJournalRefused(d, r, "--attempts -7"); }},
      {"root's own journal whose task has an empty destination",
       [](const TempDir& d) { (void)d; },
       [](const TempDir& d) {
         // The journal receives two characters, a backslash and an e, and the row expects them to
         // be read as an empty destination.
         OwnJournal(d, WindowJournal(d, "3", "\\e"));
         return std::vector<std::string>{"resume"};
       },
       [](const TempDir& d, const RunResult& r) { ExpectJournalRefused(d, r, "--to needs a path"); }},
      {"root's own journal whose destination lies inside its source",
       [](const TempDir& d) { (void)d; },
       [](const TempDir& d) {
         // The whole src folder is the source here, so src/inside lies within it. The check also
         // makes sure that folder was not created before the refusal.
         OwnJournal(d, WindowJournal(d, "3", d / "src/inside", d / "src"));
         return std::vector<std::string>{"resume"};
       },
       [](const TempDir& d, const RunResult& r) {
         ExpectJournalRefused(d, r, "lies inside the source");
         EXPECT_EQ(LStat(d / "src/inside").st_mode, 0u);
       }},
      {"root's own journal of a command line with --log onto a link to a victim file",
       [](const TempDir& d) { MustLink(d / "victim", d / "pub/log.txt"); },
       [](const TempDir& d) {
         // This form holds a command line, one word to each arg line, in place of the task and set
         // lines of a window's journal.
         OwnJournal(d, "gleaner-journal 1\nstarted 1700000000\ncwd /\narg copy\narg " + d / "src/a.txt" +
                           "\narg --to\narg " + d / "out" + "\narg --log\narg " + d / "pub/log.txt" +
                           "\nfile 1 " + d / "src/a.txt" + "\nbegin\n");
         return std::vector<std::string>{"resume"};
       },
       [](const TempDir& d, const RunResult& r) {
         EXPECT_EQ(r.status, 2) << r.err;
         EXPECT_NE(r.err.find("The log is not a regular file"), std::string::npos) << r.err;
         EXPECT_EQ(LStat(d / "out/a.txt").st_mode, 0u);
       }},
      {"--log onto a link to a victim file",
       [](const TempDir& d) { MustLink(d / "victim", d / "out/log.txt"); },
       [](const TempDir& d) {
         return std::vector<std::string>{"copy", "--flat", d / "src/a.txt", "--to", d / "out", "--log", d / "out/log.txt"};
       },
       [](const TempDir& d, const RunResult& r) {
         (void)d;
         EXPECT_EQ(r.status, 2);
         EXPECT_NE(r.err.find("The log is not a regular file"), std::string::npos) << r.err;
       }},
      {"\"!_name\" links planted in a sticky folder, a user's damaged copy",
       [](const TempDir& d) {
         MustLink(d / "victim", d / "out/!_bad.bin");
         // Nothing is ever created at "gone", so this link dangles. A test for a free name that
         // follows links would take the name for unused.
         MustLink(d / "gone", d / "out/!_bad (2).bin");
       },
       [](const TempDir& d) {
         return std::vector<std::string>{"copy", "--flat", "--attempts", "1", d / "mnt/bad.bin", "--to", d / "out"};
       },
       [](const TempDir& d, const RunResult& r) {
         // The status for a run with a damaged copy: the taken names must not turn marking it into
         // a failure.
         EXPECT_EQ(r.status, 1) << r.err << r.out;
         // Marked all the same, under the next free name; the links stay as they were.
         const struct stat st = LStat(d / "out/!_bad (3).bin");
         EXPECT_TRUE(S_ISREG(st.st_mode)) << r.out;
         EXPECT_EQ(st.st_uid, kUser);
         EXPECT_EQ(LStat(d / "out/bad.bin").st_mode, 0u);
         EXPECT_TRUE(S_ISLNK(LStat(d / "out/!_bad.bin").st_mode));
         EXPECT_TRUE(S_ISLNK(LStat(d / "out/!_bad (2).bin").st_mode));
       },
       kUser, "file=bad.bin eio=0+512\n"},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.name);
    TempDir d;
    // The other users have to pass through the scratch folder to reach the shared folders in it.
    chmod(d.path().c_str(), 0755);
    mkdir((d / "src").c_str(), 0755);
    mkdir((d / "out").c_str(), 0777);
    // mkdir's mode is cut by the umask (with 022, 0777 becomes 0755), so chmod sets it in full.
    // The sticky bit lets everyone create files but keeps users other than root from renaming or
    // removing what another user made.
    chmod((d / "out").c_str(), 01777);
    WriteWholeFile(d / "src/a.txt", "a");
    WriteWholeFile(d / "src/bad.bin", std::string(4096, 'b'));
    WriteWholeFile(d / "victim", kVictimText);
    chmod((d / "victim").c_str(), 0600);
    mkdir((d / "state").c_str(), 01777);
    chmod((d / "state").c_str(), 01777);
    mkdir((d / "pub").c_str(), 01777);  // another shared folder, outside the destination
    chmod((d / "pub").c_str(), 01777);
    mkdir((d / "logs").c_str(), 01777);
    chmod((d / "logs").c_str(), 01777);
    // Declared after d, so a continue or a failed ASSERT destroys the mount before the folder it
    // lies in.
    std::unique_ptr<FaultMount> mount;
    if (a.faults) {
      // Leaves out this row alone; GTEST_SKIP would return from the test and drop the rows after
      // it.
      if (const std::string why = MissingPrerequisite(); !why.empty()) {
        std::cout << "[ SKIPPED  ] " << a.name << ": " << why << "\n";
        continue;
      }
      // Without allow_other, FUSE lets only the user who mounted it in, and the run with a fault
      // mount is made as uid 1001.
      mount = std::make_unique<FaultMount>(d / "src", d / "mnt", a.faults, std::vector<std::string>{"-o", "allow_other"});
      if (!mount->Ok() && mount->Refused()) {
        std::cout << "[ SKIPPED  ] " << a.name << ": FUSE mounts are not permitted here\n";
        continue;
      }
      ASSERT_TRUE(mount->Ok());
    }
    // If planting failed, the row would prove nothing, so the test stops here. It must come before
    // args, which may build on planted names.
    ASSERT_TRUE(AsAttacker([&] { a.plant(d); }));
    std::vector<std::string> argv = a.args(d);
    argv.insert(argv.begin(), GLEANER_CLI_PATH);
    // argv[1] is the command only as long as setpriv has not been put in front, so this has to
    // stay above that step. The log goes to logs/, which keeps it out of the destination being
    // checked.
    if (argv[1] != "resume" && std::find(argv.begin(), argv.end(), "--log") == argv.end())
      argv.insert(argv.end(), {"--log", d / "logs/log.txt"});
    if (a.runAs != 0) {
      const std::string id = std::to_string(a.runAs);
      // setpriv changes the ids and then runs what follows "--", so the words become setpriv, its
      // options, "--", the program and its arguments.
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    // Set before the run, so that a plain resume looks for its journals below state/, where the
    // helpers put them.
    setenv("XDG_STATE_HOME", (d / "state").c_str(), 1);
    const RunResult r = RunCmd(argv);
    mount.reset();
    // Holds for every row that runs, whatever its own check looks at.
    EXPECT_EQ(ReadWholeFile(d / "victim"), kVictimText);
    a.check(d, r);
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The attacker swaps a folder of the source for a link while root's run
// waits on a question: the file below it is not read from where the link
// leads.
TEST_F(AttacksE2E, ASourceFolderSwappedForALinkAfterListingIsNotRead) {
  TempDir d;
  chmod(d.path().c_str(), 0755);
  mkdir((d / "src").c_str(), 0777);
  // No sticky bit here, unlike the shared folders of the table: with it, uid 1000 could not rename
  // sub, which belongs to root.
  chmod((d / "src").c_str(), 0777);  // the attacker may rename in it
  mkdir((d / "src/sub").c_str(), 0755);
  mkdir((d / "out").c_str(), 0755);
  mkdir((d / "secret").c_str(), 0700);
  WriteWholeFile(d / "src/a.txt", "a");
  WriteWholeFile(d / "src/sub/b.txt", "b");
  WriteWholeFile(d / "secret/b.txt", "root's secret");
  // The copy already there makes --on-exists ask put its question, and that question is the pause
  // in which the folder is swapped.
  WriteWholeFile(d / "out/a.txt", "older");
  // If the program has ended early, the write to the fifo then returns an error instead of killing
  // the test process.
  signal(SIGPIPE, SIG_IGN);
  const std::string in = d / "stdin";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  Background b = Start({GLEANER_CLI_PATH, "copy", "--flat", "--on-exists", "ask", d / "src/a.txt", d / "src/sub",
                        "--to", d / "out", "--log", d / "log.txt"},
                       d / "stdout", d / "stderr", in);
  // Opening a fifo for writing blocks until someone opens it for reading, so this has to come
  // after Start.
  const int w = open(in.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for the prompt on stderr, up to 60 seconds. Swapping sooner could change the folder
  // before the program has listed it, and that would be a different case.
  while (ReadWholeFile(d / "stderr").find("> ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadWholeFile(d / "stderr").find("> "), std::string::npos) << ReadWholeFile(d / "stdout");
  ASSERT_TRUE(AsAttacker([&] {
    if (rename((d / "src/sub").c_str(), (d / "src/was-sub").c_str()) != 0) _exit(3);
    // The path src/sub/b.txt still leads to a file, now the one in secret/. Both are called b.txt,
    // so a missing name cannot be what stops the read.
    MustLink(d / "secret", d / "src/sub");
  }));
  ASSERT_EQ(write(w, "2\n", 2), 2);  // Skip
  // A further question would meet the end of the input instead of waiting forever.
  close(w);
  const RunResult r = Finish(b);
  // The skipped a.txt alone would already give 3, so the status does not show that b.txt was
  // refused; the log text and the missing copy below do.
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  EXPECT_NE(ReadWholeFile(d / "log.txt").find("another file than the one listed"), std::string::npos)
      << ReadWholeFile(d / "log.txt");
  EXPECT_EQ(access((d / "out/b.txt").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace e2e
