/*
 * Runs the start-up steps up to the main window: loading settings, an optional splash, the choices
 * made before the window exists, then the window's own preparation. The steps share the global
 * Settings, so LoadStartSettings has to come before the others. The resolved language and the
 * default folders go back into Settings, where later steps find them. The offer to resume a task
 * is only queued here and runs from the event loop.
 */
#include "ui/startup.h"

#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include "engine/run_log.h"
#include "i18n/translate.h"
#include "i18n/version_line.h"
#include "settings/explorer_integration.h"
#include "settings/qt/window_layout.h"
#include "settings/settings.h"
#include "ui/language_dialog.h"
#include "ui/splash_screen.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/qt_language.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// Fills in only an empty folder, so a stored choice stands.
void DefaultDestination(std::string& folder) {
  if (!folder.empty()) return;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  folder = (docs + "/Files Copied by Gleaner").toStdString();
}

}  // namespace

void LoadStartSettings() {
  try {
    if (LoadSettings()) {
      ShowLanguagePicker();  // first start: the language before any other window
      SaveSettings();
    }
  } catch (...) {
    // Start-up goes on with the values it has.
  }
}

std::unique_ptr<SplashScreen> ShowStartSplash() {
  if (!Settings.ShowSplash) return nullptr;
  auto splash = std::make_unique<SplashScreen>(Settings.ShowTimeSplash);
  splash->ShowAndWait();
  return splash;
}

void ApplyStartChoices(const std::string& languageFolder) {
  ApplyExplorerIntegration(Settings.explorer);
  Settings.language = ResolveLanguageSetting(Settings.language, languageFolder);
  OpenLanguageOfSettings(languageFolder);
  ApplyQtLanguage();
}

void PrepareMainWindow(MainWindow& form, const QStringList& args, const std::string& logPath) {
  // The defaults go in before the option controls are loaded, so the controls can show them.
  DefaultDestination(Settings.copy_directory);
  DefaultDestination(Settings.lan_directory);
  DefaultDestination(Settings.split_directory);
  form.LoadOptionsFromSettings();
  // Said once on the error output; the first run shows it in its event list.
  form.Log().SetFailureHook(
      [](const std::string& why) { std::fprintf(stderr, "gleaner: %s\n", EscapeControls(why).c_str()); });
  // Opened after the hook is set, so a failure to open the log can already be reported.
  form.Log().Open(logPath, VersionLine());
  RestoreWindowLayout(&form, true, QString::fromLatin1(objname::window::LayoutKey));
  form.ApplyCommandLine(args);
  WriteExplorerMenuValues();
}

void OfferInterruptedTaskWhenShown(MainWindow& form) {
  // The zero timer fires from the event loop; the guarded pointer turns null if the window is
  // destroyed before that.
  QPointer<MainWindow> f(&form);
  QTimer::singleShot(0, &form, [f] {
    if (f && f->isVisible()) f->OfferInterruptedTask();
  });
}

}  // namespace gleaner
