#include "cli/language_choice.h"

#include "i18n/env_language.h"
#include "i18n/language_file.h"
#include "settings/settings.h"

namespace gleaner::cli {

bool IsBuiltInLanguage(const std::string& option) {
  std::string v = option;
  for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return v == "english" || v == "en" || v == "default";
}

LanguageChoice ChooseLanguage(const std::string& option, const std::optional<std::string>& stored,
                              const std::string& languageCode, const std::string& folder) {
  if (!option.empty()) {
    // A language file of that name wins; else the built-in names mean English.
    if (IsBuiltInLanguage(option) && FindLanguageFile(folder, option).empty()) return {"", "option"};
    return {option, "option"};
  }
  if (stored && *stored != "default") {
    // The window's choice, English ("") included; a file that is gone since
    // leaves the built-in texts, as the window does.
    const std::string file = ResolveLanguageSetting(*stored, folder);
    if (file == "default" || FindLanguageFile(folder, file).empty()) return {"", "settings"};
    return {file, "settings"};
  }
  if (std::string file = LanguageFileForCode(folder, languageCode); !file.empty()) return {file, "environment"};
  return {"", ""};
}

}  // namespace gleaner::cli
