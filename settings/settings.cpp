#include "settings/settings.h"

#include <dirent.h>

#include <algorithm>
#include <variant>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "settings/explorer_integration.h"
#include "settings/registry_store.h"
#include "util/utils.h"

namespace gleaner {

SettingsRec Settings;

namespace {

using FieldPtr = std::variant<bool SettingsRec::*, int32_t SettingsRec::*, std::string SettingsRec::*>;
struct Field {
  const char* name;
  FieldPtr member;
};

// Storage order: also the order of reading, so a first start keeps what came before the gap.
const Field kFields[] = {
    {"ShowSplash", &SettingsRec::ShowSplash},
    {"ShowTimeSplash", &SettingsRec::ShowTimeSplash},
    {"ShutDown", &SettingsRec::ShutDown},
    {"language", &SettingsRec::language},
    {"explorer", &SettingsRec::explorer},
    {"image", &SettingsRec::image},
    {"mark", &SettingsRec::mark},
    {"copy_mode", &SettingsRec::copy_mode},
    {"copy_count", &SettingsRec::copy_count},
    {"damages", &SettingsRec::damages},
    {"copy_interval", &SettingsRec::copy_interval},
    {"lan_interval", &SettingsRec::lan_interval},
    {"keep", &SettingsRec::keep},
    {"copy_directory", &SettingsRec::copy_directory},
    {"lan_directory", &SettingsRec::lan_directory},
    {"split_directory", &SettingsRec::split_directory},
    {"skipblock", &SettingsRec::skipblock},
};
static_assert(std::size(kFields) == 17);
// Kept outside the seventeen: missing, it leaves the default and is no first start.
const Field kTimeoutField{"lan_timeout", &SettingsRec::lan_timeout};

// Settings added later: a missing one keeps its default.
const Field kLaterFields[] = {
    {"rescue_map", &SettingsRec::rescue_map},
    {"good_first", &SettingsRec::good_first},
    {"verify", &SettingsRec::verify},
    {"checksum_list", &SettingsRec::checksum_list},
};

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Stores one read value into rec; false when it is missing or of the wrong type.
bool ReadField(const Field& f, const std::optional<RegValue>& v, SettingsRec& rec) {
  return std::visit(
      Overload{
          [&](bool SettingsRec::*m) {
            if (!v || v->type != RegType::Dword) return false;
            rec.*m = v->dword != 0;
            return true;
          },
          [&](int32_t SettingsRec::*m) {
            if (!v || v->type != RegType::Dword) return false;
            rec.*m = static_cast<int32_t>(v->dword);
            return true;
          },
          [&](std::string SettingsRec::*m) {
            if (!v) {
              rec.*m = std::string();
              return true;
            }
            if (!v->IsText()) return false;
            rec.*m = v->text;
            return true;
          },
      },
      f.member);
}

RegValue FieldValue(const Field& f, const SettingsRec& rec) {
  return std::visit(Overload{
                        [&](bool SettingsRec::*m) { return RegValue::Dword(rec.*m ? 1 : 0); },
                        [&](int32_t SettingsRec::*m) { return RegValue::Dword(static_cast<uint32_t>(rec.*m)); },
                        [&](std::string SettingsRec::*m) { return RegValue::Sz(rec.*m); },
                    },
                    f.member);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool FolderHoldsFile(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (SameNoCase(e->d_name, name) && e->d_type != DT_DIR) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

// A stored number outside what its control offers is taken as the control
// shows it, so the window and the engine use one value (a pause stored as
// 0x80000000 would show 50 ms and wait 0 ms).
void KeepInControlRanges(SettingsRec& rec) {
  rec.copy_count = std::clamp<int32_t>(rec.copy_count, 1, 1000000);
  rec.copy_interval = std::clamp<int32_t>(rec.copy_interval, 50, 6000000);
  rec.lan_interval = std::clamp<int32_t>(rec.lan_interval, 0, 3600);
  rec.lan_timeout = std::clamp<int32_t>(rec.lan_timeout, 0, 86400);  // as --read-timeout takes it
  if (rec.damages < 0 || rec.damages > 5) rec.damages = 0;
}

bool LoadSettings(RegistryStore& store, SettingsRec& rec) {
  try {
    if (!store.CreateKey(SettingsKey)) return false;  // no store: defaults for this run
    for (const Field& f : kLaterFields) {
      std::optional<RegValue> v = store.ReadValue(SettingsKey, f.name);
      if (v) ReadField(f, v, rec);
    }
    bool firstStart = false;
    for (const Field& f : kFields) {
      if (!ReadField(f, store.ReadValue(SettingsKey, f.name), rec)) {
        firstStart = true;
        break;
      }
    }
    ReadField(kTimeoutField, store.ReadValue(SettingsKey, kTimeoutField.name), rec);
    KeepInControlRanges(rec);
    return firstStart;
  } catch (...) {
    return false;
  }
}

bool SaveSettings(RegistryStore& store, const SettingsRec& rec) {
  try {
    RegistryUpdate update(store);
    bool ok = store.CreateKey(SettingsKey);
    for (const Field& f : kFields) {
      if (!ok) break;
      ok = store.WriteValue(SettingsKey, f.name, FieldValue(f, rec));
    }
    for (const Field& f : kLaterFields) {
      if (!ok) break;
      ok = store.WriteValue(SettingsKey, f.name, FieldValue(f, rec));
    }
    // Written once it differs from its default (a store of defaults keeps its seventeen values).
    if (ok && (rec.lan_timeout != SettingsRec{}.lan_timeout || store.ReadValue(SettingsKey, kTimeoutField.name)))
      ok = store.WriteValue(SettingsKey, kTimeoutField.name, FieldValue(kTimeoutField, rec));
    return update.Commit() && ok;
  } catch (...) {
    return false;
  }
}

bool LoadSettings() { return LoadSettings(UserStore(), Settings); }

void SaveSettings() { SaveSettings(UserStore(), Settings); }

std::string ResolveLanguageSetting(const std::string& value, const std::string& languageFolder) {
  if (value.empty() || value == "default") return "default";
  // A language is a file in the language folder, never a path elsewhere.
  if (value.find('/') != std::string::npos || value.find('\0') != std::string::npos || value == "." ||
      value == "..")
    return "default";
  if (FolderHoldsFile(languageFolder, value + ".lng")) return value + ".lng";
  return value;
}

void WriteKeepFolders(bool copyPage, bool ticked) {
  try {
    RegistryStore& store = UserStore();
    if (!store.KeyExists(RootKey)) return;
    store.WriteValue(RootKey, copyPage ? "keep_copy" : "keep_lan", RegValue::Dword(ticked ? 0 : 1));
  } catch (...) {
  }
}

void WriteExplorerMenuValues(const std::string& programPath, const std::string& caption) {
  try {
    RegistryStore& store = UserStore();
    {
      RegistryUpdate update(store);
      if (store.CreateKey(RootKey)) {
        store.WriteValue(RootKey, "Path", RegValue::Sz(programPath));
        store.WriteValue(RootKey, "strExplorer", RegValue::Sz(caption));
      }
    }
    RefreshExplorerIntegration(DefaultIntegrationHomes(), programPath, caption);
  } catch (...) {
  }
}

void WriteExplorerMenuValues() {
  // "Path" names what the file-manager entries start (the installed program
  // when there is one), as the entries are refreshed with it.
  WriteExplorerMenuValues(LauncherPath(), TranslatedText(msg::FileManagerMenu));
}

}  // namespace gleaner
