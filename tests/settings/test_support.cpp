/*
 * Gives the settings tests a scoped change of the environment and file helpers that create missing
 * folders and check for a path.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace gleaner::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Tells a variable that was unset from one that was empty; the destructor unsets the first and
    // restores the second.
    had_ = true;
    old_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing::WriteWholeFile(path, text);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // Does not follow links, so a dangling link still counts as existing; a failed lookup gives
  // false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace gleaner::test
