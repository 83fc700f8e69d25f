/*
 * Builds the list of language names from a folder's files and finds the title each language gives
 * itself. CapitalizeName discards the file name's original letter case, so LanguageDisplayName
 * gets back from a listed name to its file through FindLanguageFile, which ignores case.
 */
#include "i18n/qt/language_names.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

QString CapitalizeName(const QString& name) {
  const QLocale locale;
  QString s = locale.toLower(name);
  if (s.isEmpty()) return s;
  // The first character may be a surrogate pair: upper-case it as a whole.
  const int first = s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1;
  return locale.toUpper(s.left(first)) + s.mid(first);
}

QStringList LanguageNames(const QString& folder) {
  QStringList names;
  if (folder.isEmpty()) return names;
  const QDir dir(folder);
  // QDir::Files without QDir::Hidden and QDir::System: ordinary, visible files only.
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
    const QString file = fi.fileName();
    if (file.size() <= 4 || !file.endsWith(".lng", Qt::CaseInsensitive)) continue;
    const QString name = CapitalizeName(file.left(file.size() - 4));
    // On a case-sensitive file system "RUSSIAN.lng" and "russian.lng" can both exist; both become
    // "Russian" and are listed once.
    if (!names.contains(name)) names << name;
  }
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
  return names;
}

QString LanguageDisplayName(const QString& folder, const QString& name) {
  const std::string path = FindLanguageFile(folder.toStdString(), (name + ".lng").toStdString());
  if (path.empty()) return name;
  const auto file = LanguageFile::Load(path);
  if (!file) return name;
  const auto own = file->Lookup("Misc", msg::LanguageName.key);
  // The looked-up value is a view into file, so it is copied into a QString while file is alive. A
  // value of blanks alone trims to empty and falls back to name.
  const QString text = own ? QString::fromUtf8(own->data(), static_cast<qsizetype>(own->size())).trimmed() : QString();
  return text.isEmpty() ? name : text;
}

}  // namespace gleaner
