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

}  // namespace gleaner
