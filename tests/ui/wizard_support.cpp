#include "wizard_support.h"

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

void MakeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(content);
}

}  // namespace gleaner::test
