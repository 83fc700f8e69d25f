#pragma once
// The merge of copies that have rescue maps: each byte comes from a copy
// whose map says it was read; where several such copies disagree the
// majority wins (the earliest copy of the list breaks a tie) and the
// disagreement is logged; copies without a map fill what no mapped copy
// read, by the first-non-zero rule; what no copy has stays zero and is
// marked bad in the output's own map.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/rescue_map.h"
#include "engine/services.h"

namespace gleaner {

struct MapMergeCopy {
  std::string path;
  std::optional<RescueMap> map;  // none: the copy is taken as it is
};

struct MapMergeEnv {
  FileLayer& files;
  RunState& state;
  std::function<bool()> cancelled;
  // After each block: the bytes the merge got through (over every copy).
  std::function<void(int64_t bytes)> passed;
  std::function<void(const std::string&)> logDetail;  // "   # " line and event row
  bool keepMap = true;  // write "<output>.map" when something stays bad
};

// The maps of the copies that have one; empty when none has (today's merge applies then).
std::vector<MapMergeCopy> FindMergeMaps(FileLayer& files, const std::vector<std::string>& copies, bool* anyMap);

class MapMerge {
 public:
  static constexpr int64_t kBlock = 1 << 16;

  explicit MapMerge(MapMergeEnv env) : env_(std::move(env)) {}
  // false with ErrorText() when a copy or the output could not be used;
  // *cancelled set when the run was cancelled.
  bool Run(const std::vector<MapMergeCopy>& copies, const std::string& output, bool* cancelled);

  const std::string& ErrorText() const { return error_; }
  int64_t BadBytes() const { return badBytes_; }  // not known: held by no copy, or a tie
  int64_t MissingBytes() const { return missingBytes_; }  // held by no copy (stay zero or as they were)
  const std::vector<int64_t>& Supplied() const { return supplied_; }  // bytes taken from each copy

 private:
  MapMergeEnv env_;
  std::string error_;
  int64_t badBytes_ = 0;
  int64_t missingBytes_ = 0;
  std::vector<int64_t> supplied_;
};

}  // namespace gleaner
