// Stand-in for the settings store until it lands: defaults, nothing stored.
#include "settings/settings.h"

namespace gleaner {
SettingsRec Settings;
bool LoadSettings() { return true; }
void SaveSettings() {}
}  // namespace gleaner
