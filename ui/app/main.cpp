// The program's entry: version, settings, splash, file-manager entries,
// language, the main window, and the message loop.
#include <QApplication>

#include "engine/run_log.h"
#include "settings/explorer_integration.h"
#include "settings/settings.h"
#include "ui/app_icon.h"
#include "ui/splash_screen.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "util/utils.h"

int main(int argc, char** argv) {
  gleaner::ReadVersionInfo();
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QApplication::setApplicationName("Gleaner");
  // No display name: the platform would append it to every title, and the
  // main window's caption already names the program ("Gleaner 2   — Gleaner 2").
  QApplication::setWindowIcon(gleaner::AppIcon());
  QGuiApplication::setDesktopFileName(QString::fromUtf8(gleaner::kApplicationId.data(), gleaner::kApplicationId.size()));
  // Qt has taken its own options out of argv: the rest are source items.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

  gleaner::LoadStartSettings();
  std::unique_ptr<gleaner::SplashScreen> splash = gleaner::ShowStartSplash();
  gleaner::ApplyStartChoices(gleaner::DataFolder());

  gleaner::MainWindow form;
  gleaner::PrepareMainWindow(form, args, gleaner::LogFolder() + gleaner::RunLog::TodayFileName());
  splash.reset();

  // Closing hides the window at once; the program ends when no worker is left.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&form, &gleaner::MainWindow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  form.show();
  gleaner::OfferInterruptedTaskWhenShown(form);
  return app.exec();
}
