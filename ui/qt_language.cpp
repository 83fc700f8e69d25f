/*
 * Derives a locale from the language file in use and swaps Qt's own translator to match.
 * ApplyQtLanguage searches the folder given by QtTranslationsFolder, so a replacement folder must
 * be set before that call.
 */
#include "ui/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

// Holds the translator now installed, or nullptr. installTranslator takes no ownership, so this
// pointer is what lets the next ApplyQtLanguage delete it.
QTranslator*& Installed() {
  static QTranslator* installed = nullptr;
  return installed;
}

}  // namespace

QLocale LanguageLocale() {
  if (!LanguageFileInUse()) return QLocale::system();
  const QString code = QString::fromStdString(TranslatedText(msg::LanguageCode)).trimmed();
  // A file without a code (or with one Qt does not know) is read as English.
  const QLocale locale(code.isEmpty() ? QStringLiteral("en") : code);
  // Qt turns a code it does not know into the C locale, which is how one is recognised here.
  return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

QString QtTranslationsFolder() {
  return FolderOverride().isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : FolderOverride();
}

void SetQtTranslationsFolder(const QString& folder) { FolderOverride() = folder; }

bool ApplyQtLanguage() {
  const QLocale locale = LanguageLocale();
  QLocale::setDefault(locale);
  QTranslator*& installed = Installed();
  // Runs before the early returns, so a switch to English also drops the old texts.
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (!LanguageFileInUse() || locale.language() == QLocale::English) return false;
  auto* translator = new QTranslator;
  // "qt_de.qm" gathers qtbase's texts (and its modules') for that language.
  if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), QtTranslationsFolder()) &&
      !translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QtTranslationsFolder())) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace gleaner
