// The drive hold over a scripted file layer: a failure beside data that
// reads is the spot's and passes at once; a failure while a spot that read
// before fails too holds the read until the drive answers again, then the
// read is made again and delivers; a stop ends the hold with the failure.
#include "engine/drive_hold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/aligned_buffer.h"
#include "tests/fakes/fake_file_layer.h"

namespace gleaner::testing {
namespace {

using fakes::FakeFileLayer;
using fakes::ScriptedRead;

struct Bed {
  FakeFileLayer files;
  std::atomic<bool> gone{false};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::string> said;
  std::unique_ptr<DriveHoldLayer> layer;
  Bed() {
    files.AddPatternFile("/src/a.bin", 1 << 16);
    files.AddPatternFile("/src/b.bin", 1 << 16);
    // b.bin has one bad sector at 8192; every read fails while the drive is gone.
    auto script = [this](bool bad) {
      return [this, bad](ScriptedRead& r, int* err) -> int64_t {
        if (gone.load() || (bad && r.offset < 8192 + 512 && r.offset + r.length > 8192)) {
          *err = EIO;
          return 0;
        }
        return r.deliver(r.length);
      };
    };
    files.SetReadScript("/src/a.bin", script(false));
    files.SetReadScript("/src/b.bin", script(true));
    DriveHoldLayer::Hooks hooks;
    hooks.stopping = [this] { return stop.load(); };
    hooks.say = [this](const std::string& text) {
      std::lock_guard lock(mutex);
      said.push_back(text);
    };
    hooks.poll = std::chrono::milliseconds(5);
    layer = std::make_unique<DriveHoldLayer>(files, std::move(hooks));
  }
  size_t Said() {
    std::lock_guard lock(mutex);
    return said.size();
  }
};

TEST(DriveHold, ABadSectorBesideDataThatReadsFailsAtOnce) {
  Bed bed;
  int err = 0;
  auto a = bed.layer->OpenSource("/src/a.bin", true, &err);
  auto b = bed.layer->OpenSource("/src/b.bin", true, &err);
  ASSERT_TRUE(a && b);
  AlignedBuffer buf(8192, 4096);
  ASSERT_EQ(a->ReadAt(0, buf.data(), 8192, &err), 8192);
  EXPECT_EQ(b->ReadAt(8192, buf.data(), 512, &err), 0);
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(b->ReadAt(8704, buf.data(), 512, &err), 512);
  EXPECT_EQ(bed.Said(), 0u);
}

TEST(DriveHold, AReadWhileTheDriveIsGoneIsHeldUntilItAnswersThenDelivers) {
  Bed bed;
  int err = 0;
  auto a = bed.layer->OpenSource("/src/a.bin", true, &err);
  ASSERT_TRUE(a);
  AlignedBuffer buf(8192, 4096);
  ASSERT_EQ(a->ReadAt(0, buf.data(), 8192, &err), 8192);
  bed.gone = true;
  std::thread back([&] {
    while (bed.Said() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bed.gone = false;
  });
  EXPECT_EQ(a->ReadAt(8192, buf.data(), 8192, &err), 8192) << "held, then read again";
  back.join();
  ASSERT_EQ(bed.Said(), 2u);
  EXPECT_NE(bed.said[0].find("The source drive no longer answers: \"/\""), std::string::npos) << bed.said[0];
  EXPECT_NE(bed.said[1].find("The source drive answers again at \"/\""), std::string::npos) << bed.said[1];
}

TEST(DriveHold, AStopWhileHeldEndsTheHoldWithTheFailure) {
  Bed bed;
  int err = 0;
  auto a = bed.layer->OpenSource("/src/a.bin", true, &err);
  ASSERT_TRUE(a);
  AlignedBuffer buf(8192, 4096);
  ASSERT_EQ(a->ReadAt(0, buf.data(), 8192, &err), 8192);
  bed.gone = true;
  std::thread stopper([&] {
    while (bed.Said() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bed.stop = true;
  });
  EXPECT_EQ(a->ReadAt(8192, buf.data(), 8192, &err), 0);
  EXPECT_EQ(err, EIO);
  stopper.join();
  EXPECT_EQ(bed.Said(), 1u);
}

}  // namespace
}  // namespace gleaner::testing
