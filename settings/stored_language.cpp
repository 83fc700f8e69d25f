/*
 * Parses the settings text into a private tree and walks down to one value, without a store
 * object, so no lock is taken and nothing is renamed.
 */
#include "settings/stored_language.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "settings/file_registry_store.h"
#include "settings/reg_text.h"
#include "settings/settings.h"

namespace gleaner {

std::optional<std::string> ReadStoredLanguage(const std::string& storePath) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG test
  // then refuses it.
  const int fd = ::open(storePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= FileRegistryStore::kMaxFileSize;
  while (ok) {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
    // The file may have grown since fstat, so the limit is applied again to what was really read.
    ok = text.size() <= static_cast<size_t>(FileRegistryStore::kMaxFileSize);
  }
  ::close(fd);
  RegKeyNode root;
  std::vector<std::string> names;
  if (!ok || !ParseRegText(text, root) || !SplitKeyPath(SettingsKey, names)) return std::nullopt;
  RegKeyNode* node = &root;
  for (const std::string& n : names)
    if (!(node = node->FindChild(n))) return std::nullopt;
  const RegValue* v = node->FindValue("language");
  if (!v || !v->IsText()) return std::nullopt;
  return v->text;
}

}  // namespace gleaner
