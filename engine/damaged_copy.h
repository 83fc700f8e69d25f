#pragma once
// The copy of one file from a medium that may fail to read: block reads,
// sector fallback, retries with a pause, bad ranges left as a gap that reads
// as zeroes or written as zero bytes ("as is": the read delivered nothing).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "engine/rescue_map.h"

namespace gleaner {

struct FileCopyContext;
class WrittenPieces;
struct ReadRate;

// Which passes a call makes over the file.
enum class CopyPasses {
  One,    // the single pass of blocks, sector steps, attempts and pauses
  First,   // large reads, failing areas skipped at once; the rest left for later
  Second,  // the single pass's loop over what the first pass skipped
  Third,   // every sector of the blocks the second gave up whole, once on its own
};

// The first pass's reads.
inline constexpr int64_t kLargeRead = 256 << 10;

// What a call knows of the complete copy it leaves, so the caller need not
// look at it again.
struct CopyLeft {
  bool known = false;  // copy holds the copy's identity as completed
  FileIdentity copy;
  bool noMap = false;  // known: no map beside it
};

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
  bool copyAsIs = true;   // bad ranges are written as zero bytes (zero-fill leaves a gap)
  bool skipBlock = true;  // a failing block is retried and given up whole
  bool keepMap = false;   // keep the rescue map "<destination>.map"
  bool verify = false;    // read the finished copy back and compare it with what was read
  std::string* sum = nullptr;  // when set: gets the finished copy's SHA-256 (hex)
  // An Append: the existing copy is checked against the source over the last
  // kContinuationWindow bytes before the resume point, and the copy goes on
  // from the first difference.
  bool checkContinuation = false;
  CopyPasses passes = CopyPasses::One;
  // First, Second: gets the map when areas are left for a later pass;
  // Second, Third: the map to go on from.
  RescueMap* map = nullptr;
  ReadRate* rate = nullptr;  // First: the medium's rate over the task's files
  bool hadBadBefore = false;  // Second, Third: the copy held bad ranges before this task's passes
  // The source as the caller opened it for its own checks: the call takes
  // it (null, or empty: the call opens the source itself).
  std::unique_ptr<SourceFile>* opened = nullptr;
  // The caller found nothing at destination: a copy made anew is created by
  // an open that fails when a file came there meanwhile, so it cannot be the
  // source and is not compared with it.
  bool destinationAbsent = false;
  // The caller knows no map is beside the destination either (a folder this
  // run made, holding only its clean copies): none is looked for.
  bool mapAbsent = false;
  CopyLeft* left = nullptr;  // when set: filled once the copy is complete
  // First, Second, Third: the bad ranges the copy's map carried from before
  // the task (First fills it in, the later passes tell them apart by it).
  std::vector<MapRange>* knownBad = nullptr;
  // First, Second, Third with verify on: what the task's passes wrote into
  // the copy, for the comparison once the last is through.
  WrittenPieces* pieces = nullptr;
};

enum class CopyResult {
  Complete,   // record FileStatus::Complete
  Paused,     // record FileStatus::Paused
  Cancelled,  // the run was cancelled; the record is unchanged
  Failed,     // record FileStatus::Error (source or destination could not be used)
  Later,      // areas are left for a later pass (in *map); the record waits
};

inline constexpr int64_t kContinuationWindow = 1 << 20;

// Copies the context's record.
CopyResult DamagedCopy(const FileCopyContext& c, const DamagedCopyParams& p);

}  // namespace gleaner
