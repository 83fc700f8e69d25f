/*
 * Prints the job model's enums as text, maps a damage index to a block size, guards the run
 * state's text fields and stores a record's checksum in binary. Each text getter and setter takes
 * the same mutex for one string copy or move, while the numbers beside them are atomics needing no
 * lock. A checksum goes in as hex through SetSum and comes back through Sum, with an atomic flag
 * telling readers when the bytes may be read.
 */
#include "engine/job_model.h"

#include <algorithm>
#include <ostream>

namespace gleaner {

std::ostream& operator<<(std::ostream& out, FileStatus s) {
  switch (s) {
    case FileStatus::Complete: return out << "Complete";
    case FileStatus::Copying: return out << "Copying";
    case FileStatus::Paused: return out << "Paused";
    case FileStatus::Skipped: return out << "Skipped";
    case FileStatus::Waiting: return out << "Waiting";
    case FileStatus::Error: return out << "Error";
  }
  // Reached only by a value outside the enumerators, such as a cast 9, which prints as
  // FileStatus(9).
  return out << "FileStatus(" << static_cast<int32_t>(s) << ")";
}

std::ostream& operator<<(std::ostream& out, RunMode m) {
  switch (m) {
    case RunMode::Copy: return out << "Copy";
    case RunMode::Network: return out << "Network";
    case RunMode::Merge: return out << "Merge";
    case RunMode::CD: return out << "CD";
  }
  return out << "RunMode(" << static_cast<int32_t>(m) << ")";
}

std::ostream& operator<<(std::ostream& out, ConflictAnswer a) {
  switch (a) {
    case ConflictAnswer::Overwrite: return out << "Overwrite";
    case ConflictAnswer::OverwriteAll: return out << "OverwriteAll";
    case ConflictAnswer::Skip: return out << "Skip";
    case ConflictAnswer::SkipAll: return out << "SkipAll";
    case ConflictAnswer::Rename: return out << "Rename";
    case ConflictAnswer::Append: return out << "Append";
  }
  return out << "ConflictAnswer(" << static_cast<int32_t>(a) << ")";
}

int SectorsPerBlock(int32_t damages) {
  switch (damages) {
    case 1: return 5;
    case 2: return 10;
    case 3: return 20;
    case 4: return 50;
    case 5: return 100;
    // Index 0, the default in JobSettings, has no case of its own and lands here, so it gives the
    // same 10 as index 2.
    default: return 10;
  }
}

// Returns a copy made under the lock, so the caller's string stays intact when another thread sets
// a new one.
std::string RunState::CurrentDestination() const {
  std::lock_guard lock(text_mutex_);
  return current_destination_;
}
void RunState::SetCurrentDestination(std::string s) {
  std::lock_guard lock(text_mutex_);
  current_destination_ = std::move(s);
}
std::string RunState::MergeOutputName() const {
  std::lock_guard lock(text_mutex_);
  return merge_output_name_;
}
void RunState::SetMergeOutputName(std::string s) {
  std::lock_guard lock(text_mutex_);
  merge_output_name_ = std::move(s);
}
std::string RunState::ElapsedText() const {
  std::lock_guard lock(text_mutex_);
  return elapsed_text_;
}
void RunState::SetElapsedText(std::string s) {
  std::lock_guard lock(text_mutex_);
  elapsed_text_ = std::move(s);
}

// The values are stored one by one, so a concurrent reader can see some already reset and others
// not. Must not be called with text_mutex_ held: SetElapsedText locks it, and it is not recursive.
void RunState::ResetRunFigures() {
  ConflictAnswerValue = ConflictAnswer::Overwrite;
  FilesTotal = 0;
  BytesTotal = 0;
  BytesDone = 0;
  BytesMoved = 0;
  CopyFilesLeft = 0;
  CopyBytesLeft = 0;
  RunBadSectors = 0;
  NetworkFilesLeft = 0;
  NetworkBytesLeft = 0;
  RunNetworkErrors = 0;
  MergeFilesLeft = 0;
  RunExportBytes = 0;
  StalledSeconds = 0;
  AverageSpeed = 0;
  SetElapsedText({});
}

}  // namespace gleaner

namespace gleaner {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Takes exactly 64 hex digits of either case; anything else is ignored and leaves the earlier
// state as it was.
void FileRecord::SetSum(const std::string& hex) {
  if (hex.size() != sum_.size() * 2) return;
  // Decoded into a local array first, so a bad digit half way cannot leave sum_ partly
  // overwritten.
  std::array<uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return;
    // The first digit is the high half: "a3" gives 10 << 4 | 3 = 163.
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  sum_ = bytes;
  // Set after the bytes: the release store pairs with the acquire load in Sum, so a reader that
  // sees true also sees the sum written before it.
  sumKnown_.store(true, std::memory_order_release);
}

std::string FileRecord::Sum() const {
  if (!sumKnown_.load(std::memory_order_acquire)) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(sum_.size() * 2, '0');
  for (std::size_t i = 0; i < sum_.size(); ++i) {
    // 163 splits into 10 and 3 and gives "a3"; the text is lowercase even when SetSum was given
    // capitals.
    hex[2 * i] = kDigits[sum_[i] >> 4];
    hex[2 * i + 1] = kDigits[sum_[i] & 15];
  }
  return hex;
}

}  // namespace gleaner
