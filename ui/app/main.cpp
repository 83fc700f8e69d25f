// The program's entry: version, settings, the main window with its log, and
// the message loop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

#include "engine/run_log.h"
#include "i18n/version_line.h"
#include "settings/settings.h"
#include "ui/language_form.h"
#include "ui/main_form.h"
#include "util/utils.h"

namespace {

void DefaultDestination(std::string& folder) {
  if (!folder.empty()) return;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  folder = (docs + "/Files Copied by Gleaner").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  gleaner::ReadVersionInfo();
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QApplication::setApplicationName("Gleaner");
  try {
    if (gleaner::LoadSettings()) {
      gleaner::ShowLanguagePicker();  // first start: the language before any other window
      gleaner::SaveSettings();
    }
  } catch (...) {
    // Start-up goes on with the values it has.
  }
  gleaner::OpenLanguageOfSettings();

  gleaner::TMainForm form;
  DefaultDestination(gleaner::Settings.copy_directory);
  DefaultDestination(gleaner::Settings.lan_directory);
  DefaultDestination(gleaner::Settings.split_directory);
  form.LoadOptionsFromSettings();
  form.Log().Open(gleaner::LogFolder() + gleaner::RunLog::TodayFileName(), gleaner::VersionLine());
  form.show();
  return app.exec();
}
