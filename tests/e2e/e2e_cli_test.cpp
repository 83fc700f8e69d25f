// gleaner-cli as scripts use it: exit statuses, signals, the run report
// against the maps on disk, errors on the error output, the closing lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <thread>

#include "e2e_harness.h"
#include "engine/rescue_map.h"
#include "settings/file_registry_store.h"
#include "settings/settings.h"
#include "tests/fakes/json_reader.h"

namespace e2e {
namespace {

using gleaner::testing::Json;

class CliE2E : public CliTest {
 protected:
  Json Report(const std::string& path) {
    const std::string text = ReadWholeFile(path);
    Json j = Json::Parse(text);
    EXPECT_FALSE(j.IsNull()) << "not a JSON document: " << text;
    return j;
  }
  // Waits until the run's rows say it is copying.
  void WaitForCopying(const std::string& outPath) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadWholeFile(outPath).find("Copying file") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// The report's bytes lost are exactly what the map beside each damaged copy
// does not call read; the closing lines name the damaged copy.
TEST_F(CliE2E, ReportAgreesWithTheMapsOnDisk) {
  WriteWholeFile(dir_ / "src/bad.bin", RandomBytes(400000, 40));
  WriteWholeFile(dir_ / "src/good.bin", RandomBytes(70000, 41));
  FaultMount mount(dir_ / "src", dir_ / "mnt",
                   "file=bad.bin eio=51200+1024\nfile=bad.bin eio=300000+5000\nfile=bad.bin eio=399872+128\n");
  E2E_REQUIRE_MOUNT(mount);
  RunResult r = RunCmd(Cli({"copy", "--pause", "0", "--flat", dir_ / "mnt/bad.bin", dir_ / "mnt/good.bin", "--to",
                            dir_ / "out", "--report", dir_ / "report.json"}));
  EXPECT_EQ(r.status, 1) << r.err;
  const Json j = Report(dir_ / "report.json");
  EXPECT_EQ(j["exit_status"].number, 1);
  EXPECT_EQ(j["task"].text, "copy");
  EXPECT_EQ(j["log"].text, dir_ / "log.txt");
  EXPECT_EQ(j["checksums"].text, dir_ / "out/SHA256SUMS");
  ASSERT_EQ(j["files"].items.size(), 2u);
  const Json& bad = j["files"][0];
  EXPECT_EQ(bad["status"].text, "damaged");
  EXPECT_EQ(bad["copy"].text, dir_ / "out/!_bad.bin");
  ASSERT_EQ(bad["map"].text, dir_ / "out/!_bad.bin.map");
  gleaner::RescueMap map;
  std::string why;
  ASSERT_TRUE(gleaner::RescueMap::Parse(ReadWholeFile(bad["map"].text), &map, &why)) << why;
  EXPECT_EQ(map.Size(), 400000);
  EXPECT_GT(bad["bytes_lost"].number, 0);
  EXPECT_EQ(bad["bytes_lost"].number, map.Size() - map.BytesWith('+'));
  EXPECT_EQ(bad["bytes_saved"].number, map.BytesWith('+'));
  // One per range declared (the log's lines); the map joins neighbours.
  EXPECT_EQ(bad["bad_ranges"].number, static_cast<int64_t>(BadRangesInLog(Log()).size()));
  EXPECT_GE(bad["bad_ranges"].number, static_cast<int64_t>(map.RangesWith('-').size()));
  const Json& good = j["files"][1];
  EXPECT_EQ(good["status"].text, "clean");
  EXPECT_FALSE(good.Has("map"));
  EXPECT_EQ(good["bytes_saved"].number, 70000);
  EXPECT_EQ(j["totals"]["damaged"].number, 1);
  EXPECT_EQ(j["totals"]["clean"].number, 1);
  EXPECT_EQ(j["totals"]["bytes_lost"].number, bad["bytes_lost"].number);
  EXPECT_NE(r.out.find("Failed - 0, skipped - 0, left out - 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Damaged: " + dir_ / "out/!_bad.bin ("), std::string::npos) << r.out;
}

// A rerun of a finished copy has nothing to do and says so with 0; a copy
// that differs from its source by size or time is kept, and that is a 3.
TEST_F(CliE2E, RerunOfAFinishedCopyEndsWithZero) {
  mkdir((dir_ / "src/sub").c_str(), 0755);
  WriteWholeFile(dir_ / "src/a.bin", RandomBytes(10000, 42));
  WriteWholeFile(dir_ / "src/sub/b.bin", RandomBytes(20000, 43));
  const auto copy = Cli({"copy", "--flat", dir_ / "src", "--to", dir_ / "out", "--report", dir_ / "r.json"});
  ASSERT_EQ(RunCmd(copy).status, 0);
  RunResult again = RunCmd(copy);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Already copied and unchanged - 2"), std::string::npos) << again.out;
  EXPECT_EQ(Report(dir_ / "r.json")["totals"]["unchanged"].number, 2);

  struct utimbuf later {2000000000, 2000000000};
  ASSERT_EQ(utime((dir_ / "src/a.bin").c_str(), &later), 0);
  RunResult changed = RunCmd(copy);
  EXPECT_EQ(changed.status, 3) << changed.out;
  const Json j = Report(dir_ / "r.json");
  EXPECT_EQ(j["files"][0]["status"].text, "skipped");
  EXPECT_EQ(j["files"][1]["status"].text, "unchanged");
  EXPECT_NE(changed.out.find("Failed - 0, skipped - 1, left out - 0"), std::string::npos) << changed.out;
}

// SIGTERM and SIGHUP cancel the run as Ctrl-C does and end with 128 + the
// signal, as a shell reports a program the signal ended; the report says so.
TEST_F(CliE2E, SignalsCancelAndEndWithTheirStatus) {
  WriteWholeFile(dir_ / "src/slow.bin", RandomBytes(8 << 20, 44));
  FaultMount mount(dir_ / "src", dir_ / "mnt", "delay=20\n");
  E2E_REQUIRE_MOUNT(mount);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string out = dir_ / ("cli" + std::to_string(sig) + ".out");
    Background b = Start(Cli({"copy", dir_ / "mnt/slow.bin", "--to", dir_ / ("out" + std::to_string(sig)),
                              "--report", dir_ / "r.json"}),
                         out, dir_ / "cli.err");
    WaitForCopying(out);
    kill(b.pid, sig);
    RunResult r = Finish(b);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    const Json j = Report(dir_ / "r.json");
    EXPECT_EQ(j["outcome"].text, "cancelled");
    EXPECT_EQ(j["exit_status"].number, 128 + sig);
    EXPECT_EQ(j["files"][0]["status"].text, "not_done");
    EXPECT_NE(r.out.find("Not copied (cancelled) - 1"), std::string::npos) << r.out;
  }
}

// A full disk: the reason goes to the error output (also with --quiet,
// which prints nothing else), the closing lines name the file.
TEST_F(CliE2E, AFullDiskIsSaidOnTheErrorOutput) {
  mkdir((dir_ / "full").c_str(), 0755);
  if (mount("tmpfs", (dir_ / "full").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir_ / "full"};
  WriteWholeFile(dir_ / "src/big.bin", RandomBytes(300000, 45));
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    std::vector<std::string> args{"copy", "--flat", "--no-journal", dir_ / "src/big.bin",
                                  "--to", dir_ / "full", "--on-exists", "overwrite"};
    if (quiet) args.push_back("--quiet");
    RunResult r = RunCmd(Cli(args));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("gleaner-cli: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    if (quiet) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find("Failed - 1, skipped - 0, left out - 0\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Failed: " + dir_ / "src/big.bin\n"), std::string::npos) << r.out;
    }
  }
}

// "--" ends the options: a file named like an option is copied, never taken
// for one; -V and -h answer at once.
TEST_F(CliE2E, NamesAfterTheEndOfOptionsAreSources) {
  WriteWholeFile(dir_ / "src/-h", "dash h");
  WriteWholeFile(dir_ / "src/--help", "dash dash help");
  const std::string here = dir_ / "src";
  ASSERT_EQ(chdir(here.c_str()), 0);
  RunResult r = RunCmd({GLEANER_CLI_PATH, "copy", "--flat", "--log", dir_ / "log.txt", "--to", dir_ / "out", "--",
                        "-h", "--help"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadWholeFile(dir_ / "out/-h"), "dash h");
  EXPECT_EQ(ReadWholeFile(dir_ / "out/--help"), "dash dash help");
  RunResult v = RunCmd({GLEANER_CLI_PATH, "-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("gleaner-cli ", 0), 0u) << v.out;
  RunResult h = RunCmd({GLEANER_CLI_PATH, "copy", "-h"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("Usage:"), std::string::npos);
  ASSERT_EQ(chdir("/"), 0);
}

// Without --language the texts follow the window's stored choice, else the
// environment's language (LC_ALL, LC_MESSAGES, LANG), else English.
TEST_F(CliE2E, TextsFollowTheStoredLanguageElseTheEnvironment) {
  WriteWholeFile(dir_ / "src/a.txt", "a");
  struct Env {
    std::string config = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    ~Env() {  // as the harness left them
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
    }
  } env;
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  auto closing = [&](const char* lang) {
    if (lang) setenv("LANG", lang, 1);
    else unsetenv("LANG");
    RunResult r = RunCmd(Cli({"copy", dir_ / "src/a.txt", "--to", dir_ / "out", "--on-exists", "overwrite"}));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_NE(closing("de_DE.UTF-8").find("Fehlgeschlagen - 0, übersprungen - 0, ausgelassen - 0"), std::string::npos);
  EXPECT_NE(closing("ru_RU.UTF-8").find("Ошибок - 0"), std::string::npos);
  EXPECT_NE(closing("C.UTF-8").find("Failed - 0, skipped - 0"), std::string::npos);
  EXPECT_NE(closing(nullptr).find("Failed - 0, skipped - 0"), std::string::npos);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_NE(closing("ru_RU.UTF-8").find("Fehlgeschlagen - 0"), std::string::npos);  // LC_ALL decides
  unsetenv("LC_ALL");

  // The window's choice, read from the shared settings file, wins over the
  // environment; English chosen there stays English.
  for (auto [stored, says] : {std::pair<const char*, const char*>{"Russian.lng", "Ошибок - 0"},
                              {"", "Failed - 0, skipped - 0"}}) {
    gleaner::FileRegistryStore store(gleaner::DefaultUserStorePath());
    gleaner::SettingsRec rec;
    rec.language = stored;
    ASSERT_TRUE(gleaner::SaveSettings(store, rec));
    EXPECT_NE(closing("de_DE.UTF-8").find(says), std::string::npos) << stored;
  }
  // --language decides over both.
  setenv("LANG", "ru_RU.UTF-8", 1);
  RunResult r = RunCmd(Cli({"copy", "--language", "Deutsch.lng", dir_ / "src/a.txt", "--to", dir_ / "out",
                            "--on-exists", "overwrite"}));
  EXPECT_NE(r.out.find("Fehlgeschlagen - 0"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
