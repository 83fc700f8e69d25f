#pragma once
// The language the user's environment asks for, as the C library's message
// catalogues take it: LC_ALL, else LC_MESSAGES, else LANG (the first one set
// and not empty); "de_DE.UTF-8" asks for German ("de"). "C" and "POSIX" ask
// for none (the built-in English). Used where no language was chosen yet.
#include <string>

namespace gleaner {

// The language code of the environment ("de", "ru", "pt"...), lower case;
// empty for none or English.
std::string EnvironmentLanguageCode();
// The same for given values of the three variables (nullptr: unset).
std::string LanguageCodeOf(const char* lcAll, const char* lcMessages, const char* lang);

// The language file of folder whose strLanguageCode is code (its file name,
// such as "Deutsch.lng"; the first by name when several are); empty when
// code is empty or "en" (the built-in texts) or no file has it.
std::string LanguageFileForCode(const std::string& folder, const std::string& code);

}  // namespace gleaner
