// The program's entry: version, settings, the main window with its log, and
// the message loop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

#include "engine/run_log.h"
#include "settings/settings.h"
#include "ui/main_form.h"
#include "util/utils.h"

namespace {

// The program's folder when we may write there, else the user's state folder.
std::string ChooseLogFolder() {
  const QString program = QString::fromStdString(gleaner::ProgramFolder());
  if (QFileInfo(program).isWritable()) return program.toStdString();
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty()) state = QDir::homePath() + "/.local/state";
  const QString folder = state + "/Gleaner";
  QDir().mkpath(folder);
  return (folder + "/").toStdString();
}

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
    if (gleaner::LoadSettings()) gleaner::SaveSettings();
  } catch (...) {
    // Start-up goes on with the values it has.
  }

  gleaner::TMainForm form;
  DefaultDestination(gleaner::Settings.copy_directory);
  DefaultDestination(gleaner::Settings.lan_directory);
  DefaultDestination(gleaner::Settings.split_directory);
  form.LoadOptionsFromSettings();
  const auto& v = gleaner::VersionInfo;
  form.Log().Open(ChooseLogFolder() + gleaner::RunLog::TodayFileName(),
                  v.ProductVersion + " (build " + v.Build + ")");
  form.show();
  return app.exec();
}
