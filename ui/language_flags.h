#pragma once
// LanguagePicture: 29 small flag pictures (16 x 16), drawn by the program,
// chosen by a language's display name.
#include <QPixmap>
#include <QString>

namespace gleaner {

inline constexpr int kLanguagePictureCount = 29;
// Index of the question mark, given to every name the table does not know.
inline constexpr int kUnknownLanguagePicture = kLanguagePictureCount - 1;

// The picture index for a display name, compared with letter case:
// "English (Default)" -> United States, "English" -> United Kingdom,
// "Deutsch" -> Germany, "German" -> question mark.
int LanguagePictureIndex(const QString& displayName);
// Picture index (0 .. kLanguagePictureCount - 1); drawn once and kept.
QPixmap LanguagePicture(int index);
inline QPixmap LanguagePictureFor(const QString& displayName) {
  return LanguagePicture(LanguagePictureIndex(displayName));
}

}  // namespace gleaner
