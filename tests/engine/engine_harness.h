#pragma once
// The engine wired to fakes: a fault-injecting file layer, a recording run
// view, a waiter that never sleeps, scripted conflict answers and a run log
// in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/rescue_map.h"
#include "engine/worker.h"
#include "fakes/fake_file_layer.h"
#include "fakes/fake_services.h"
#include "fakes/temp_dir.h"
#include "fakes/recording_run_view.h"

namespace gleaner::testing {

// Equal byte strings, or the first offset where they differ.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto at = [&](const std::string& s) {
    return i < s.size() ? std::to_string(static_cast<unsigned char>(s[i])) : std::string("end");
  };
  return ::testing::AssertionFailure() << "sizes " << got.size() << " / " << want.size() << ", first difference at "
                                       << i << ": " << at(got) << " vs " << at(want);
}

struct EngineHarness {
  fakes::FakeFileLayer files;
  fakes::RecordingRunView view;
  fakes::FakeWaiter waiter;
  RunState state;
  JobList jobs;
  TempDir dir;
  RunLog log;
  ConflictHandshake handshake{state, &files};
  fakes::FakeConflictPresenter presenter{&handshake};
  JobSettings settings;

  explicit EngineHarness(bool keepProgress = true) : view(keepProgress) {
    settings.copy_directory = "/dst";
    settings.keep_copy = false;
    settings.copy_mode = false;  // zero-fill unless a test says otherwise
    settings.skipblock = false;
    settings.copy_count = 1;
    settings.copy_interval = 100;
    settings.good_first = false;  // the exact reads of the single pass; tests of the passes turn it on
    log.Open(dir / "log.txt", "2.0.0");
  }

  EngineContext Ctx() {
    EngineContext c;
    c.jobs = &jobs;
    c.state = &state;
    c.events = &view;
    c.conflicts = &presenter;
    c.log = &log;
    c.files = &files;
    c.waiter = &waiter;
    return c;
  }

  FileRecord& AddJob(const std::string& path, int64_t size) {
    auto rec = std::make_unique<FileRecord>();
    rec->SourcePath = path;
    rec->Size = size;
    rec->Status = FileStatus::Waiting;
    return jobs.Append(std::move(rec));
  }

  // Runs one whole run on the calling thread.
  void Run(RunMode mode = RunMode::Copy) {
    state.JobRunning = true;
    RunWorker w(Ctx(), handshake, mode, settings);
    w.Execute();
  }

  std::vector<std::string> LogLines() { return fakes::ReadCrLfLines(log.Path()); }
  // The log lines after the launch header (three lines).
  std::vector<std::string> RunLines() {
    auto lines = LogLines();
    if (lines.size() < 3) return {};
    return std::vector<std::string>(lines.begin() + 3, lines.end());
  }
};

// An earlier damaged copy of a 30000-byte file, to retry: its map misses two
// ranges (4912 bytes), the copy holds zeros there. Gives the source's bytes.
inline std::string AddEarlierDamagedCopy(EngineHarness& h) {
  const std::string source = fakes::FakeFileLayer::PatternBytes(0, 30000);
  h.files.AddFile("/src/f.bin", source);
  std::string copy = source;
  std::fill(copy.begin() + 1024, copy.begin() + 1536, '\0');
  std::fill(copy.begin() + 25600, copy.begin() + 30000, '\0');
  h.files.AddFile("/dst/!_f.bin", copy);
  RescueMap m(30000);
  m.source = "/src/f.bin";
  m.Mark(0, 30000, '+');
  m.Mark(1024, 512, '-');
  m.Mark(25600, 4400, '-');
  int err = 0;
  EXPECT_TRUE(SaveRescueMap(h.files, "/dst/!_f.bin.map", m, &err));
  h.AddJob("/src/f.bin", 30000).CopyPath = "/dst/!_f.bin";
  h.settings.retry = true;
  return source;
}

}  // namespace gleaner::testing
