#include "i18n/translate.h"

namespace gleaner {

// Placeholder until the language-file parser lands: no file is ever in use.
void OpenLanguageFile(const std::string&) {}
void CloseLanguageFile() {}
bool LanguageFileInUse() { return false; }
std::string TranslatedText(std::string_view, std::string_view def) { return std::string(def); }
bool FormatFits(std::string_view format, std::string_view reference) { return format == reference; }

}  // namespace gleaner
