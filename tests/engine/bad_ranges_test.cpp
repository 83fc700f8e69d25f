// What a run says of its bad ranges (the events, the counters, the log)
// agrees with the copies' maps when it ends, however many passes read them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/rescue_map.h"
#include "engine_harness.h"

namespace gleaner::testing {
namespace {

using R = MapRange;

constexpr int64_t kSector = 512;
constexpr int64_t kFileSize = 256 << 10;
constexpr int kFiles = 4;

// Seeded faults over a few files: runs of 1-8 dead sectors (some on block
// edges, some touching each other's blocks) and runs that fail once only.
struct Seeded {
  std::map<std::string, std::set<int64_t>> dead;  // path -> sectors that never read
  explicit Seeded(unsigned seed, EngineHarness& h) {
    std::mt19937 rng(seed);
    for (int f = 0; f < kFiles; ++f) {
      const std::string path = "/src/f" + std::to_string(f) + ".bin";
      h.files.AddPatternFile(path, kFileSize);
      h.AddJob(path, kFileSize);
      const int runs = static_cast<int>(rng() % 4);  // a clean file now and then
      for (int i = 0; i < runs; ++i) {
        const int64_t at = static_cast<int64_t>(rng() % (kFileSize / kSector - 8)) * kSector;
        const int64_t n = 1 + static_cast<int64_t>(rng() % 8);
        if (rng() % 4 == 0) {
          h.files.AddFlakyRange(path, at, n * kSector, 1);
          continue;
        }
        h.files.AddBadRange(path, at, n * kSector);
        for (int64_t s = 0; s < n; ++s) dead[path].insert(at + s * kSector);
      }
    }
  }
};

// BadRange events of a record: (start, length).
std::vector<std::pair<int64_t, int64_t>> Published(const EngineHarness& h, int record) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const std::string prefix = "BadRange " + std::to_string(record) + " ";
  for (const std::string& e : h.view.EntriesStartingWith(prefix)) {
    std::istringstream in(e.substr(prefix.size()));
    int64_t start = 0, length = 0;
    in >> start >> length;
    out.emplace_back(start, length);
  }
  return out;
}

RescueMap MapOf(EngineHarness& h, int f) {
  RescueMap m;
  const std::string path = "/dst/f" + std::to_string(f) + ".bin.map";
  if (h.files.HasFile(path)) {
    EXPECT_TRUE(LoadRescueMap(h.files, path, &m, nullptr)) << path;
  }
  return m;
}

int64_t BadSectorLines(EngineHarness& h) {
  int64_t lines = 0;
  for (const std::string& l : h.RunLines()) lines += l.find("# Bad sector ") != std::string::npos;
  return lines;
}

// The retry of the copies a run left damaged (their maps beside them), in
// a job list of its own; gives the file behind each of its records.
std::vector<int> RetryDamagedCopies(EngineHarness& h) {
  std::vector<int> files;
  h.state.CurrentRecord = nullptr;  // of the list cleared now
  h.jobs.Clear();
  for (int f = 0; f < kFiles; ++f) {
    const std::string copy = "/dst/f" + std::to_string(f) + ".bin";
    if (!h.files.HasFile(copy + ".map")) continue;
    h.AddJob("/src/f" + std::to_string(f) + ".bin", kFileSize).CopyPath = copy;
    files.push_back(f);
  }
  h.view.Clear();
  h.state.BadSectors = 0;
  h.state.FilesWithBadSectors = 0;
  h.settings.retry = true;
  h.Run();
  return files;
}

TEST(BadRanges, WhatTheRunSaysOfThemIsWhatTheMapsHold) {
  struct Mode {
    const char* name;
    bool goodFirst, fast;
    bool retry = false;  // then the copies it left damaged are retried
  };
  for (const Mode mode : {Mode{"good data first, fast", true, true}, Mode{"good data first, sectors", true, false},
                          Mode{"one pass, fast", false, true}, Mode{"one pass, sectors", false, false},
                          Mode{"one pass, fast, then retried", false, true, true}})
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(std::string(mode.name) + ", seed " + std::to_string(seed));
      EngineHarness h;
      h.settings.good_first = mode.goodFirst;
      h.settings.skipblock = mode.fast;
      h.settings.copy_count = 2;
      h.settings.mark = false;
      h.settings.rescue_map = true;
      const Seeded faults(seed, h);
      h.Run();
      std::vector<int> files = {0, 1, 2, 3};  // the file behind each record
      const int64_t linesBefore = mode.retry ? BadSectorLines(h) : 0;
      if (mode.retry) files = RetryDamagedCopies(h);
      // Each area told once, and only the sectors that never read: the
      // copy in several passes, the retry.
      const bool exact = mode.goodFirst || mode.retry;

      int64_t ranges = 0, damagedFiles = 0;
      for (int record = 0; record < static_cast<int>(files.size()); ++record) {
        const int f = files[static_cast<size_t>(record)];
        SCOPED_TRACE("file " + std::to_string(f));
        ASSERT_EQ(h.jobs.At(record).Status.load(), FileStatus::Complete);
        const RescueMap m = MapOf(h, f);
        std::vector<R> areas;  // what the copy lacks, neighbours of any bad status joined
        MapRange a;
        for (int64_t at = 0; m.Size() > 0 && m.NextArea(at, "-*/?", &a); at = a.pos + a.size) areas.push_back(a);
        const auto told = Published(h, record);
        ranges += static_cast<int64_t>(told.size());
        damagedFiles += areas.empty() ? 0 : 1;
        // The ranges told, in order, joined where they touch, are the map's areas.
        std::vector<R> joined;
        for (auto [start, length] : told) {
          if (!joined.empty()) {
            ASSERT_LE(joined.back().pos + joined.back().size, start) << "told twice or out of order";
          }
          if (!joined.empty() && joined.back().pos + joined.back().size == start) joined.back().size += length;
          else joined.push_back({start, length, '-'});
        }
        ASSERT_EQ(joined.size(), areas.size());
        for (size_t i = 0; i < areas.size(); ++i) {
          EXPECT_EQ(joined[i].pos, areas[i].pos);
          EXPECT_EQ(joined[i].size, areas[i].size);
        }
        if (!exact) continue;
        EXPECT_EQ(told.size(), areas.size()) << "an area told in pieces";
        std::set<int64_t> lost;
        for (const R& r : m.RangesWith(RescueMap::kBad))
          for (int64_t s = r.pos; s < r.pos + r.size; s += kSector) lost.insert(s);
        const auto dead = faults.dead.find("/src/f" + std::to_string(f) + ".bin");
        EXPECT_EQ(lost, dead == faults.dead.end() ? std::set<int64_t>{} : dead->second);
        EXPECT_EQ(m.BytesWith(RescueMap::kBad), m.Size() - m.BytesWith(RescueMap::kGood));
      }
      EXPECT_EQ(h.state.BadSectors.load(), ranges);
      EXPECT_EQ(h.state.RunBadSectors.load(), ranges);
      EXPECT_EQ(h.state.FilesWithBadSectors.load(), damagedFiles);
      EXPECT_EQ(BadSectorLines(h) - linesBefore, ranges) << "the log tells each range once";
    }
}

}  // namespace
}  // namespace gleaner::testing
