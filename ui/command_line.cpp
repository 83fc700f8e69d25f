#include "ui/command_line.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "engine/paths.h"
#include "ui/volumes.h"

namespace gleaner {

CommandLineItems ParseCommandLineItems(const QStringList& args, const std::vector<MountEntry>& mounts) {
  CommandLineItems out;
  for (QString item : args) {
    if (item.isEmpty()) continue;
    if (item.startsWith("//")) {
      // A share named the way other systems write it: the network task, but
      // nothing the file system can show.
      out.mode = RunMode::Network;
      continue;
    }
    if (item.startsWith("file:")) {
      const QUrl url(item);
      if (!url.isLocalFile()) continue;
      item = url.toLocalFile();
    }
    const QFileInfo info(item);
    if (!info.exists() && !info.isSymLink()) continue;
    // The engine's own rule, so the tree and the job list see the same path.
    const std::string bytes = NormalisePath(QFile::encodeName(item).toStdString());
    if (const MountEntry* m = FindMountHolding(mounts, bytes); m && IsNetworkMount(*m)) out.mode = RunMode::Network;
    out.paths << QFile::decodeName(QByteArray::fromStdString(bytes));
  }
  return out;
}

}  // namespace gleaner
