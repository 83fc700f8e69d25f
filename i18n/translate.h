#pragma once
// Run-time texts by key: the default while no language file is in use, the
// language file's text otherwise. Lookups never reread the file and take no
// lock: the parsed file is immutable once opened.
#include <string>
#include <string_view>

#include "i18n/language_file.h"
#include "i18n/message.h"
#include "i18n/safe_format.h"

namespace gleaner {

// Opens the language file named fileName (a bare name such as "Russian.lng",
// matched without regard to case) in DataFolder(), or in `folder`. The file in
// use before is discarded first; afterwards a language file is in use only if
// one was found and read, which the result tells. Nothing is shown either way.
bool OpenLanguageFile(const std::string& fileName);
bool OpenLanguageFile(const std::string& folder, const std::string& fileName);
// From now on every lookup gives its default.
void CloseLanguageFile();
bool LanguageFileInUse();
// The file in use, or nullptr; valid until the program ends (for translating windows).
const LanguageFile* CurrentLanguageFile();

// The text for key: the default when no language file is in use; the value
// in section "Misc" otherwise (empty when missing), with "*|*" turned into
// line breaks (CR LF).
std::string TranslatedText(std::string_view key, std::string_view def);
inline std::string TranslatedText(const Message& m) { return TranslatedText(m.key, m.text); }
// The same against a given file (nullptr: none in use).
std::string TranslatedTextFrom(const LanguageFile* file, std::string_view key, std::string_view def);

// A value of section "Misc" with every "*|*" turned into a line break.
std::string ExpandLineBreaks(std::string_view value);

// Translates a printf-style message and fills it with args. A translated
// format that does not fit the arguments falls back to the built-in default;
// a missing translation (empty text) stays empty.
template <typename... Args>
std::string FormatText(const Message& m, const Args&... args) {
  return SafeSprintf(TranslatedText(m), m.text, args...);
}

}  // namespace gleaner
