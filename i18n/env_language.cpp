/*
 * Reduces the locale variables to a bare language code and searches a folder for the language file
 * that declares it. LanguageCodeOf works only on the values passed in, while
 * EnvironmentLanguageCode supplies them from the process environment. The lower-case result is the
 * form LanguageFileForCode compares against, and an empty string means no language at each stage.
 */
#include "i18n/env_language.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "i18n/language_file.h"

namespace gleaner {

std::string LanguageCodeOf(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* value = nullptr;
  for (const char* v : {lcAll, lcMessages, lang})
    if (v && *v) {
      value = v;
      break;
    }
  if (!value) return {};
  std::string code(value);
  // language[_territory][.codeset][@modifier]
  code = code.substr(0, code.find_first_of("_.@"));
  // Tested after the cut, so "C.UTF-8" also ends here, but before lower-casing, so only these
  // exact spellings match.
  if (code == "C" || code == "POSIX") return {};
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return {};  // not a language name
  }
  return code;
}

std::string EnvironmentLanguageCode() {
  return LanguageCodeOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string LanguageFileForCode(const std::string& folder, const std::string& code) {
  if (code.empty() || code == "en") return {};
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".lng") names.push_back(std::move(name));
      }
    }
    ::closedir(d);
  }
  // readdir gives no fixed order; sorting keeps the choice the same when several files declare one
  // code.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const auto file = LanguageFile::Load(folder + "/" + name);
    if (!file) continue;
    const auto value = file->Lookup("Misc", "strLanguageCode");
    if (!value) continue;
    std::string have(*value);
    // Only the file's value is folded, so code must already be lower case: "DE" would never match.
    for (char& c : have) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (have == code) return name;
  }
  return {};
}

}  // namespace gleaner
