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
    default: return 10;
  }
}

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

void FileRecord::SetSum(const std::string& hex) {
  if (hex.size() != sum_.size()) return;
  std::copy(hex.begin(), hex.end(), sum_.begin());
  sumKnown_.store(true, std::memory_order_release);
}

std::string FileRecord::Sum() const {
  if (!sumKnown_.load(std::memory_order_acquire)) return {};
  return std::string(sum_.begin(), sum_.end());
}

}  // namespace gleaner
