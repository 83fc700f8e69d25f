#pragma once
// Which texts gleaner-cli speaks when no --language is given: the language
// the window stores in the shared settings file, else the one the
// environment asks for (LC_ALL, LC_MESSAGES, LANG), else English. The copy
// options are never taken from that file: a script behaves the same on every
// machine.
#include <optional>
#include <string>

namespace gleaner::cli {

struct LanguageChoice {
  std::string file;    // the language file to open; empty: the built-in English
  std::string source;  // "option", "settings", "environment" or "" (English by default)
};

// stored: the settings file's value (ReadStoredLanguage); languageCode: the
// environment's (EnvironmentLanguageCode); folder: where language files lie.
LanguageChoice ChooseLanguage(const std::string& option, const std::optional<std::string>& stored,
                              const std::string& languageCode, const std::string& folder);

// Whether --language names the built-in texts ("English", "en", "default").
bool IsBuiltInLanguage(const std::string& option);

}  // namespace gleaner::cli
