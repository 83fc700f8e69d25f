#pragma once
// Names of the language files as the user sees them.
#include <QString>
#include <QStringList>

namespace gleaner {

// The entry that stands for the built-in English texts.
inline const char* kDefaultLanguageEntry = "English (Default)";

// The whole name lower-cased, then its first character upper-cased, in the
// user's locale: "RUSSIAN" and "russian" -> "Russian".
QString CapitalizeName(const QString& name);

// The display names of the language files in folder: ordinary, visible files
// whose name ends in ".lng" (any letter case), without that ending, passed
// through CapitalizeName, sorted alphabetically, each name once.
QStringList LanguageNames(const QString& folder);

// What the pickers show for the language file `name` (a name LanguageNames
// gave) in folder: the language's own name for itself ("Русский"), which the
// file gives in "strLanguageName"; the file's name when it gives none.
QString LanguageDisplayName(const QString& folder, const QString& name);

}  // namespace gleaner
