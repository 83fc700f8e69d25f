#include "engine/job_model.h"

#include <algorithm>

namespace gleaner {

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
  ConflictAnswerValue = caOverwrite;
  FilesTotal = 0;
  BytesTotal = 0;
  BytesDone = 0;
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

void TFileInf::SetSum(const std::string& hex) {
  if (hex.size() != sum_.size()) return;
  std::copy(hex.begin(), hex.end(), sum_.begin());
  sumKnown_.store(true, std::memory_order_release);
}

std::string TFileInf::Sum() const {
  if (!sumKnown_.load(std::memory_order_acquire)) return {};
  return std::string(sum_.begin(), sum_.end());
}

}  // namespace gleaner
