#pragma once
// Qt's own texts (file dialogs, the buttons of message boxes, the context
// menus of fields) and the locale of dates and numbers follow the language
// file in use: its "strLanguageCode" names the locale, and Qt's translation
// of that locale is loaded from Qt's translations folder when there is one.
#include <QLocale>
#include <QString>

namespace gleaner {

// The locale of the language file in use; the system's while none is.
QLocale LanguageLocale();

// Makes LanguageLocale() the default locale and installs Qt's translation
// for it (replacing one installed before; none for English). Call after the
// language file is opened, before windows are made. False when Qt has no
// translation for that locale (its texts stay English), which is not an error.
bool ApplyQtLanguage();

// Where Qt's translations are looked for: Qt's own folder, unless replaced (tests).
QString QtTranslationsFolder();
void SetQtTranslationsFolder(const QString& folder);

}  // namespace gleaner
