// The drive that goes away: every read of the source fails at once (a drive
// off its bus). The copy holds with a clear line instead of giving up
// ranges, and goes on when the drive answers again where it was, or when
// its file system is mounted again elsewhere (another device); a cancel
// while it holds ends the run at once and keeps the task.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "kernel_bed.h"

namespace kernel {
namespace {

using e2e::RandomBytes;
using e2e::ReadWholeFile;
using e2e::RunResult;

class GoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = MissingFor(spec_); !why.empty()) GTEST_SKIP() << why;
    setenv("XDG_STATE_HOME", (out_ / "state").c_str(), 1);
    for (int i = 0; i < 3; ++i) files_.push_back({"a/f" + std::to_string(i) + ".bin", RandomBytes(30000, 70 + i)});
    files_.push_back({"b/big.bin", RandomBytes(8 << 20, 80)});
    for (int i = 0; i < 3; ++i) files_.push_back({"c/z" + std::to_string(i) + ".bin", RandomBytes(12000, 90 + i)});
    bed_ = std::make_unique<KernelBed>(spec_, files_);
    ASSERT_EQ(bed_->Error(), "");
    // A slow medium: seconds for the big file.
    ASSERT_TRUE(bed_->Attach("rate=4000000\n" + ExtraConfig())) << bed_->Error();
    root_ = bed_->Root();
    run_ = e2e::Start({GLEANER_CLI_PATH, "copy", "--pause", "0", root_, "--to", out_ / "out", "--log",
                       out_ / "log.txt"},
                      out_ / "cli.out", out_ / "cli.err");
    // The drive goes while the big file is copied.
    for (int i = 0; i < 3000 && ReadWholeFile(out_ / "out/b/big.bin").size() < (1u << 20); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bed_->Offline(true);
  }
  virtual std::string ExtraConfig() const { return {}; }
  void TearDown() override {
    if (run_.pid > 0 && kill(run_.pid, 0) == 0) {
      kill(run_.pid, SIGKILL);
      e2e::Finish(run_);
    }
  }
  // Waits up to 30 s for the log to hold text.
  bool LogSays(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (ReadWholeFile(out_ / "log.txt").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool GaveUpAny() { return std::regex_search(ReadWholeFile(out_ / "log.txt"), std::regex("Bad sector [0-9]")); }
  void ExpectEveryFileWhole(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err << r.out << ReadWholeFile(out_ / "log.txt");
    for (const ImageFile& f : files_)
      EXPECT_TRUE(e2e::SameBytes(ReadWholeFile(out_ / "out/" + f.path), f.data)) << f.path;
    EXPECT_FALSE(GaveUpAny()) << "nothing untried is given up\n" << ReadWholeFile(out_ / "log.txt");
  }

  const ImageSpec spec_{"ext4", 4096};
  e2e::TempDir out_;
  std::vector<ImageFile> files_;
  std::unique_ptr<KernelBed> bed_;
  std::string root_;
  e2e::Background run_;
};

TEST_F(GoneTest, TheRunHoldsAndGoesOnWhenTheDriveAnswersAgainWhereItWas) {
  ASSERT_TRUE(LogSays("The source drive no longer answers: \"" + root_ + "\" (UUID ")) << ReadWholeFile(out_ / "log.txt");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(kill(run_.pid, 0), 0) << "the run holds";
  bed_->Offline(false);
  ASSERT_TRUE(LogSays("The source drive answers again at \"" + root_ + "\": the run goes on there"));
  const RunResult r = e2e::Finish(run_);
  ExpectEveryFileWhole(r);
  // The terminal says it too, and where the run went on.
  EXPECT_NE(r.out.find("The source drive no longer answers: \"" + root_ + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The source drive answers again at \"" + root_ + "\""), std::string::npos) << r.out;
}

TEST_F(GoneTest, TheRunGoesOnWhereTheSameFileSystemIsMountedAgain) {
  ASSERT_TRUE(LogSays("The source drive no longer answers")) << ReadWholeFile(out_ / "log.txt");
  // Back as another loop device at another mount point; the dead one stays.
  ASSERT_TRUE(bed_->Attach("")) << bed_->Error();
  ASSERT_NE(bed_->Root(), root_);
  ASSERT_TRUE(LogSays("The source drive answers again at \"" + bed_->Root() + "\": the run goes on there"))
      << ReadWholeFile(out_ / "log.txt");
  ExpectEveryFileWhole(e2e::Finish(run_));
}

TEST_F(GoneTest, ACancelWhileTheRunHoldsEndsItAndKeepsTheTask) {
  ASSERT_TRUE(LogSays("The source drive no longer answers")) << ReadWholeFile(out_ / "log.txt");
  const auto asked = std::chrono::steady_clock::now();
  kill(run_.pid, SIGINT);
  RunResult r = e2e::Finish(run_);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_FALSE(GaveUpAny()) << ReadWholeFile(out_ / "log.txt");
  RunResult list = e2e::RunCmd({GLEANER_CLI_PATH, "resume", "--list"});
  EXPECT_NE(list.out.find(".journal"), std::string::npos) << list.out;
}

// The device itself leaves: the loop device has no capacity left (its sysfs
// size reads 0, as a disk that dropped off its bus); when it has it again,
// the run goes on in place and every file is whole.
class DeviceGoneTest : public GoneTest {
 protected:
  std::string ExtraConfig() const override { return "offline=empty\n"; }
};

TEST_F(DeviceGoneTest, ADeviceWithNoCapacityIsHeldForAndTheRunGoesOnWhenItHasItAgain) {
  ASSERT_TRUE(bed_->RefreshDeviceSize());
  EXPECT_EQ(bed_->DeviceSectors(), 0);
  ASSERT_TRUE(LogSays("The source drive no longer answers: \"" + root_ + "\"")) << ReadWholeFile(out_ / "log.txt");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(kill(run_.pid, 0), 0) << "the run holds";
  bed_->Offline(false);
  ASSERT_TRUE(bed_->RefreshDeviceSize());
  EXPECT_GT(bed_->DeviceSectors(), 0);
  ASSERT_TRUE(LogSays("The source drive answers again at \"" + root_ + "\": the run goes on there"))
      << ReadWholeFile(out_ / "log.txt");
  ExpectEveryFileWhole(e2e::Finish(run_));
}

}  // namespace
}  // namespace kernel
