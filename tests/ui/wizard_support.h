#pragma once
// Helpers for the window tests: scripted message boxes, screenshots, fixture
// files.
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

#include "engine/services.h"
#include "fake_messages.h"
#include "ui/message_service.h"

namespace gleaner::test {

// Records every message box and answers from a script (OK when it runs out).
using ScriptedMessages = FakeMessages;

// Saves a PNG of w into $GLEANER_SCREENSHOT_DIR (when set).
void SaveShot(QWidget* w, const QString& name);
// Creates path (and its folders) holding content.
void MakeFile(const QString& path, const QByteArray& content = "x");
// Writes "<copy>.map" beside copy: size bytes read, except [badFrom, badFrom +
// badLen) given up; the source is named unless empty.
void MakeMap(const QString& copy, const QString& source, int64_t size, int64_t badFrom, int64_t badLen);

// The child of root with that object name; a test that names a missing one
// is wrong, so it stops there.
template <typename T = QWidget>
T* Child(QObject* root, const char* name) {
  T* w = root->findChild<T*>(name);
  if (!w) qFatal("no widget %s", name);
  return w;
}

}  // namespace gleaner::test
