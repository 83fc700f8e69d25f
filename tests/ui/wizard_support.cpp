/*
 * Puts fixture files and rescue maps on disk for the window tests, and saves pictures of widgets
 * when a folder for them is set.
 */
#include "wizard_support.h"

#include "engine/file_layer.h"
#include "engine/rescue_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace gleaner::test {

void SaveShot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("GLEANER_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  w->grab().save(dir + "/" + name + ".png");
}

void MakeMap(const QString& copy, const QString& source, int64_t size, int64_t badFrom, int64_t badLen) {
  RescueMap map(size);
  map.Mark(0, size, RescueMap::kGood);
  // Must follow the kGood mark, which covers the whole file: with size 65536, badFrom 8192 and
  // badLen 4096, only 8192 to 12287 end up bad.
  map.Mark(badFrom, badLen, RescueMap::kBad);
  map.source = source.toStdString();
  map.currentPos = size;
  map.currentStatus = RescueMap::kGood;
  int err = 0;
  SaveRescueMap(*MakePosixFileLayer(), MapPathFor(copy.toStdString()), map, &err);
}

void MakeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(content);
}

}  // namespace gleaner::test
