#pragma once
// The "Copy with Gleaner..." entry of the file managers: per-user files under
// $XDG_DATA_HOME that start the program with the picked items as arguments.
//   applications/com.tidewell.Gleaner.desktop desktop entry with an action; it
//                                              takes the place of the installed
//                                              menu entry of the same name, so
//                                              the menu shows the program once
//   kio/servicemenus/gleaner-copy.desktop      Dolphin service menu
//   nemo/actions/gleaner-copy.nemo_action      Nemo action
//   nautilus/scripts/<caption>                 Nautilus script
// Every file we write carries a marker line, and only marked files are ever
// replaced or removed, so entries the user made stay untouched.
#include <string>
#include <string_view>

namespace gleaner {

inline constexpr std::string_view kGeneratedMarker = "X-Gleaner-Generated=true";
// The desktop-file name (and icon name) the package installs the program under.
inline constexpr std::string_view kApplicationId = "com.tidewell.Gleaner";

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
std::string DefaultDataHome();

// The program the entries start: the running executable when it is installed
// (<prefix>/bin beside <prefix>/share/gleaner); else an installed "gleaner"
// found on the search path (pathList, ":"-separated like $PATH), so entries
// written by a build's binary do not outlive that build on a system that has
// the program installed; else the running executable (the build's binary).
std::string LauncherPath();
std::string LauncherPathFor(const std::string& runningProgram, const std::string& pathList);

// Writes the entries (on) or removes ours (off). The caption is the one last
// published under RootKey ("strExplorer"), else the translated default; the
// program is LauncherPath(). Silent on failure; true when every file
// is as asked afterwards.
bool ApplyExplorerIntegration(bool on);
bool ApplyExplorerIntegration(bool on, const std::string& dataHome, const std::string& programPath,
                              const std::string& caption);

// Rewrites the entries with a new path and caption, only when ours are installed.
void RefreshExplorerIntegration(const std::string& dataHome, const std::string& programPath,
                                const std::string& caption);

// The file texts, for tests and for the writer above.
std::string DesktopEntryText(const std::string& programPath, const std::string& caption);
std::string ServiceMenuText(const std::string& programPath, const std::string& caption);
std::string NemoActionText(const std::string& programPath, const std::string& caption);
std::string NautilusScriptText(const std::string& programPath);
// The caption made a safe file name (no "/", no control characters, not "." or "..").
std::string NautilusScriptName(const std::string& caption);

// One argument of a desktop-entry Exec line, quoted where its characters ask
// for it, "%" doubled; then the whole value escaped as a desktop-entry string.
std::string QuoteExecArgument(std::string_view arg);
std::string EscapeDesktopValue(std::string_view value);

}  // namespace gleaner
