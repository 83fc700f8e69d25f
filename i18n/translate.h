#pragma once
// Run-time texts by key: the default while no language file is in use, the
// language file's text otherwise. Lookups never reread the file and take no
// lock: the parsed file is immutable once opened.
#include <string>
#include <string_view>

#include "i18n/message.h"
#include "i18n/safe_format.h"

namespace gleaner {

// Opens <ProgramFolder>/<fileName> (name matched without regard to case).
// Afterwards a language file is in use only if one was found and read.
void OpenLanguageFile(const std::string& fileName);
void CloseLanguageFile();
bool LanguageFileInUse();

// The text for key: the default when no language file is in use; the value
// in section "Misc" otherwise (empty when missing), with "*|*" turned into
// line breaks (CR LF).
std::string TranslatedText(std::string_view key, std::string_view def);
inline std::string TranslatedText(const Message& m) { return TranslatedText(m.key, m.text); }

// Translates a printf-style message and fills it with args. A translated
// format that does not fit the arguments falls back to the built-in default.
template <typename... Args>
std::string FormatText(const Message& m, const Args&... args) {
  return SafeSprintf(TranslatedText(m), m.text, args...);
}

}  // namespace gleaner
