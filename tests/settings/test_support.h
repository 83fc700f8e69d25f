#pragma once
// Small file helpers for the settings tests.
#include <string>

#include "tests/fakes/temp_dir.h"

namespace gleaner::test {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

using testing::ReadWholeFile;
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace gleaner::test
