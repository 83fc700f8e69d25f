#pragma once
// The "Copy with Gleaner..." entry of the file managers: per-user files that
// start the program with the picked items as arguments.
//   $XDG_DATA_HOME/
//     applications/com.tidewell.Gleaner.CopyWith.desktop  "Open With" entry (hidden from
//                                                        the menu, a name of its own: the
//                                                        installed entry is never shadowed)
//     kio/servicemenus/gleaner-copy.desktop              Dolphin service menu
//     nemo/actions/gleaner-copy.nemo_action              Nemo action
//     file-manager/actions/gleaner-copy.desktop          file-manager action (PCManFM-Qt)
//     nautilus/scripts/<caption>                         Nautilus script
//   $XDG_CONFIG_HOME/
//     caja/scripts/<caption>                             Caja script
//     Thunar/uca.xml                                     one custom action among the user's
// Each entry names the program to check for (TryExec, Dependencies), so the
// file manager drops it once the program is gone; the scripts, which no file
// manager checks, remove themselves and say so when started without it.
// Every file we write carries a marker line (the Thunar action its own
// unique id), and only marked files and actions are ever replaced or removed,
// so entries the user made stay untouched.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gleaner {

inline constexpr std::string_view kGeneratedMarker = "X-Gleaner-Generated=true";
// The desktop-file name (and icon name) the package installs the program under.
inline constexpr std::string_view kApplicationId = "com.tidewell.Gleaner";
// The file name of our "Open With" entry under applications/ (never the
// installed entry's, which it would hide).
inline constexpr std::string_view kCopyEntryFile = "com.tidewell.Gleaner.CopyWith.desktop";
// The Thunar action's unique id: how ours is told from the user's.
inline constexpr std::string_view kThunarActionId = "gleaner-copy-with-gleaner";

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
std::string DefaultDataHome();
// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::string DefaultConfigHome();

// Where the entries go. An empty config leaves the entries under it alone.
struct IntegrationHomes {
  std::string data;
  std::string config;
};
IntegrationHomes DefaultIntegrationHomes();

// The caption in each language a language file speaks: (code, caption), for
// the entries' localised names ("Name[de]=").
using LocalizedCaptions = std::vector<std::pair<std::string, std::string>>;
// From the language files of folder (their strLanguageCode and strexplorer).
LocalizedCaptions CaptionsOfLanguageFiles(const std::string& folder);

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
bool ApplyExplorerIntegration(bool on, const IntegrationHomes& homes, const std::string& programPath,
                              const std::string& caption, const LocalizedCaptions& captions = {});
// The entries under dataHome only (config left alone).
bool ApplyExplorerIntegration(bool on, const std::string& dataHome, const std::string& programPath,
                              const std::string& caption);

// Rewrites the entries with a new path and caption, only when ours are installed.
void RefreshExplorerIntegration(const IntegrationHomes& homes, const std::string& programPath,
                                const std::string& caption);

// The file texts, for tests and for the writer above.
std::string DesktopEntryText(const std::string& programPath, const std::string& caption,
                             const LocalizedCaptions& captions = {});
std::string ServiceMenuText(const std::string& programPath, const std::string& caption,
                            const LocalizedCaptions& captions = {});
std::string NemoActionText(const std::string& programPath, const std::string& caption,
                           const LocalizedCaptions& captions = {});
std::string FileManagerActionText(const std::string& programPath, const std::string& caption,
                                  const LocalizedCaptions& captions = {});
// listVariable: where the file manager puts the picked paths, one a line
// (NAUTILUS_SCRIPT_SELECTED_FILE_PATHS, CAJA_SCRIPT_SELECTED_FILE_PATHS).
std::string NautilusScriptText(const std::string& programPath,
                               std::string_view listVariable = "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS");
// The <action> element of Thunar's uca.xml.
std::string ThunarActionXml(const std::string& programPath, const std::string& caption);
// uca.xml text with our action put in place of an earlier one of ours
// (action empty: removed); the user's actions stay as they are. False when
// the text holds no <actions> list to change.
bool EditThunarActions(std::string& ucaText, const std::string& action);
// The caption made a safe file name (no "/", no control characters, not "." or "..").
std::string NautilusScriptName(const std::string& caption);

// One argument of a desktop-entry Exec line, quoted where its characters ask
// for it, "%" doubled; then the whole value escaped as a desktop-entry string.
std::string QuoteExecArgument(std::string_view arg);
std::string EscapeDesktopValue(std::string_view value);

}  // namespace gleaner
