/*
 * Sets up and tears down the state that main-window tests share: temporary configuration, folder,
 * global Settings, scripted messages and window.
 */
#include "window_test.h"

#include "settings/settings.h"

namespace gleaner::test {

void WindowTest::UseTemporaryConfig(bool withDataHome) {
  config_ = std::make_unique<QTemporaryDir>();
  if (withDataHome) {
    qputenv("XDG_CONFIG_HOME", (config_->path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (config_->path() + "/data").toUtf8());
  } else {
    qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
  }
}

void WindowTest::BeginTest() {
  dir_ = std::make_unique<QTemporaryDir>();
  messages_ = std::make_unique<ScriptedMessages>();
  // Settings outlives each test, so it is reset before the folders are set.
  Settings = SettingsRec{};
  Settings.copy_directory = (dir_->path() + "/out").toStdString();
  Settings.lan_directory = Settings.copy_directory;
  Settings.split_directory = Settings.copy_directory;
}

void WindowTest::OpenWindow(std::unique_ptr<FileLayer> files, const QString& log,
                            const std::function<void(MainWindow&)>& prepare) {
  // The old window goes before the new one is built, and prepare may override what was loaded.
  form_.reset();
  form_ = std::make_unique<MainWindow>();
  if (files) form_->files = std::move(files);
  form_->LoadOptionsFromSettings();
  form_->Log().Open((dir_->path() + "/" + log).toStdString(), "2.0");
  if (prepare) prepare(*form_);
  form_->show();
}

void WindowTest::EndTest() {
  // The messages must outlast the window.
  form_.reset();
  messages_.reset();
}

}  // namespace gleaner::test
