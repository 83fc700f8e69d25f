// Calls made on helper threads: several at once, many times over.
#include "engine/abandonable.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <memory>
#include <vector>

namespace gleaner {
namespace {

int ThreadsOfThisProcess() {
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// A copy keeps a few reads in flight at once, thousands of times per file:
// the helpers are reused, never one new thread per call.
TEST(PendingCallTest, SeveralCallsAtOnceReuseTheirHelpers) {
  std::atomic<int> ran{0};
  auto round = [&] {
    std::vector<std::unique_ptr<PendingCall>> calls;
    for (int i = 0; i < 4; ++i) calls.push_back(std::make_unique<PendingCall>([&] { ++ran; }));
    for (auto& c : calls) EXPECT_EQ(c->Wait(10000, nullptr), CallOutcome::Done);
    for (auto& c : calls) EXPECT_TRUE(c->Done());
  };
  round();
  const int before = ThreadsOfThisProcess();
  if (before < 0) GTEST_SKIP() << "no /proc/self/task here";
  for (int i = 0; i < 300; ++i) round();
  EXPECT_EQ(ran.load(), 4 * 301);
  EXPECT_LE(ThreadsOfThisProcess(), before);
}

}  // namespace
}  // namespace gleaner
