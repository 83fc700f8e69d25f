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
  // Stored beside the seventeen, not one of them: a store without it is no
  // first start. Seconds a network read may block (0: no limit).
  int32_t lan_timeout = 60;
  // Stored after the seventeen; a store without them is not a first start.
  bool rescue_map = true;     // a rescue map beside every damaged copy
  bool good_first = true;     // copy task: every file's easy data first, the bad areas after
  bool verify = false;        // read every finished copy back and compare it
  bool checksum_list = true;  // a SHA256SUMS list of the clean copies in the destination folder
};
extern SettingsRec Settings;

// Fills Settings; returns true on a first start (a value missing or mistyped).
bool LoadSettings();
// Writes all seventeen values; silent on failure.
void SaveSettings();

class RegistryStore;
// The same on a given store and record (tests, other front ends).
bool LoadSettings(RegistryStore& store, SettingsRec& rec);
// Numbers outside the ranges of their controls brought into them (a count
// of attempts at least 1, a pause at least 50 ms, ...); LoadSettings does it.
void KeepInControlRanges(SettingsRec& rec);
bool SaveSettings(RegistryStore& store, const SettingsRec& rec);

// The language value as start-up uses it: empty becomes "default"; a name
// without extension gets ".lng" when <languageFolder>/<value>.lng exists
// (letter case ignored). Anything that is not a bare file name is "default".
std::string ResolveLanguageSetting(const std::string& value, const std::string& languageFolder);

// A click on a page's "Keep the folder structure" box: "keep_copy" (copy page)
// or "keep_lan" under RootKey, 1 when the box is clear, 0 when it is ticked.
// RootKey is not created here; silent on failure.
void WriteKeepFolders(bool copyPage, bool ticked);

// Publishes "Path" (the running program) and "strExplorer" (the translated
// menu caption) under RootKey, and refreshes the file-manager entries when
// they are installed, so their caption follows the language of this run.
void WriteExplorerMenuValues();
void WriteExplorerMenuValues(const std::string& programPath, const std::string& caption);

}  // namespace gleaner
