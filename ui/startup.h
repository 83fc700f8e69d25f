#pragma once
// The program's start-up, in its order: settings (a first start writes them
// all), the splash, the file-manager entries, the interface language, and
// the main window's own steps (options, log, layout, command line).
#include <QStringList>

#include <memory>
#include <string>

namespace gleaner {

class SplashScreen;
class MainWindow;

// LoadSettings; on a first start the language picker, then every value is
// written. Errors are ignored: start-up goes on with the values it has.
void LoadStartSettings();
// When ShowSplash is on: the splash, shown and waited for ShowTimeSplash
// seconds with the program kept alive. The caller destroys it once the
// windows exist. Without ShowSplash: nullptr, and no wait.
std::unique_ptr<SplashScreen> ShowStartSplash();
// What the settings choose before the main window exists: the file-manager
// entries written or ours removed ("explorer"; they keep the caption of the
// last run until PrepareMainWindow publishes this run's), then the language
// setting completed against languageFolder and its file opened there.
void ApplyStartChoices(const std::string& languageFolder);
// The main window's steps after it was built: destination defaults, option
// controls, the run log opened at logPath, the layout restored, the command
// line applied, and the file-manager values published.
void PrepareMainWindow(MainWindow& form, const QStringList& args, const std::string& logPath);
// Once the main window shows: the offer to resume a copy task a crash cut
// short, queued so the window is on screen before the question.
void OfferInterruptedTaskWhenShown(MainWindow& form);

}  // namespace gleaner
