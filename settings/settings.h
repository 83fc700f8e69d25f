#pragma once
// The program-wide settings, mirrored in the per-user store at every change.
#include <cstdint>
#include <string>

namespace gleaner {

// Registry key paths under HKEY_CURRENT_USER.
inline constexpr const char* RootKey = "\\Software\\Tidewell\\Gleaner";
inline constexpr const char* SettingsKey = "\\Software\\Tidewell\\Gleaner\\2.0";

// Seventeen fields in storage order.
struct SettingsRec {
  bool ShowSplash = true;
  int32_t ShowTimeSplash = 3;
  bool ShutDown = true;
  std::string language = "default";
  bool explorer = true;
  bool image = true;
  bool mark = true;
  bool copy_mode = true;
  int32_t copy_count = 1;
  int32_t damages = 0;
  int32_t copy_interval = 100;
  int32_t lan_interval = 1000;
  bool keep = true;
  std::string copy_directory;
  std::string lan_directory;
  std::string split_directory;
  bool skipblock = true;
};
extern SettingsRec Settings;

// Fills Settings; returns true on a first start (a value missing or mistyped).
bool LoadSettings();
// Writes all seventeen values; silent on failure.
void SaveSettings();

}  // namespace gleaner
