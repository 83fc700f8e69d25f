#pragma once
// The copy of one file from a medium that may fail to read: block reads,
// sector fallback, retries with a pause, bad ranges zero-filled or copied as
// the failed read left the buffer.
#include <cstdint>
#include <string>

namespace gleaner {

class copier;

struct DamagedCopyParams {
  std::string source;
  std::string destination;
  int32_t attempts = 1;      // R, at least 1 is used
  int64_t size = 0;          // the record's Size
  int record = 0;            // row (record index)
  int64_t sectorSize = 512;  // S, never 0
  int64_t blockSize = 5120;  // B = S * sectors per block
  int64_t readWaitMs = 50;
  int64_t retryPauseMs = 100;
  bool copyAsIs = true;   // bad ranges get the buffer as the failed read left it
  bool skipBlock = true;  // a failing block is retried and given up whole
  bool keepMap = false;   // keep the rescue map "<destination>.map"
  bool verify = false;    // read the finished copy back and compare it with what was read
  std::string* sum = nullptr;  // when set: gets the finished copy's SHA-256 (hex)
};

enum class CopyResult {
  Complete,   // record fsComplete
  Paused,     // record fsPaused
  Cancelled,  // the run was cancelled; the record is unchanged
  Failed,     // record fsError (source or destination could not be used)
};

// Copies the current record (CurrentRecord of the run state).
CopyResult DamagedCopy(copier& w, const DamagedCopyParams& p);

}  // namespace gleaner
