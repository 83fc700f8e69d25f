#pragma once
// What the main-window tests share: the settings file in a temporary folder,
// a fresh folder and scripted message boxes per test, the window opened as
// the program opens it, and its controls found by object name.
#include <QObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "engine/file_layer.h"
#include "ui/main_window.h"
#include "wizard_support.h"

namespace gleaner::test {

class WindowTest : public QObject {
 protected:
  // initTestCase: the settings file (XDG_CONFIG_HOME) goes to a folder of the
  // test program's own, the user's data too (XDG_DATA_HOME) with withDataHome.
  void UseTemporaryConfig(bool withDataHome = false);
  // init: a fresh folder, scripted message boxes, default settings with every
  // destination in <folder>/out.
  void BeginTest();
  // The window as the program opens it on these settings: files (when
  // given), options loaded, the log in <folder>/<log>, shown. prepare runs
  // on the new window before it is shown.
  void OpenWindow(std::unique_ptr<FileLayer> files = nullptr, const QString& log = QStringLiteral("log.txt"),
                  const std::function<void(MainWindow&)>& prepare = {});
  // cleanup: closes the window, then the message script.
  void EndTest();

  template <typename T = QWidget>
  T* W(const char* name) {
    return Child<T>(form_.get(), name);
  }
  QString Page() const { return form_->Wizard()->currentWidget()->objectName(); }
  void Click(const char* name) { W<QPushButton>(name)->click(); }

  std::unique_ptr<QTemporaryDir> config_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ScriptedMessages> messages_;
  std::unique_ptr<MainWindow> form_;
};

}  // namespace gleaner::test
