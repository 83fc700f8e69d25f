#include "ui/command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "ui/volumes.h"

namespace gleaner {

CommandLineItems ParseCommandLineItems(const QStringList& args, const std::vector<MountEntry>& mounts) {
  CommandLineItems out;
  for (QString item : args) {
    if (item.isEmpty()) continue;
    if (item.startsWith("//")) {
      // A share named the way other systems write it: the network task, but
      // nothing the file system can show.
      out.mode = rmNetwork;
      continue;
    }
    if (item.startsWith("file:")) {
      const QUrl url(item);
      if (!url.isLocalFile()) continue;
      item = url.toLocalFile();
    }
    const QFileInfo info(item);
    if (!info.exists() && !info.isSymLink()) continue;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (const MountEntry* m = FindMountHolding(mounts, QFile::encodeName(path).toStdString()); m && IsNetworkMount(*m))
      out.mode = rmNetwork;
    out.paths << path;
  }
  return out;
}

}  // namespace gleaner
