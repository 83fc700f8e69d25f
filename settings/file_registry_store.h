#pragma once
// The registry store of Linux: one ".reg" text file per user. The whole file is
// rewritten at every change (a temporary file in the same folder, flushed to
// disk, then renamed over the old one), so a crash or a full disk leaves either
// the old or the new file, never a mix. A file that cannot be read or parsed is
// moved aside as "<name>.bad" and the store starts empty. What is renamed or
// replaced is always the name itself: a symbolic link there is set aside or
// replaced, never followed. A change holds a lock on the store's folder from
// reading to writing, so instances saving at once keep each other's values.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "settings/reg_text.h"
#include "settings/registry_store.h"

namespace gleaner {

// $XDG_CONFIG_HOME/Tidewell/Gleaner.reg, with ~/.config when the variable is
// unset or not an absolute path.
std::string DefaultUserStorePath();

class FileRegistryStore final : public RegistryStore {
 public:
  // A file larger than this is not a settings file.
  static constexpr int64_t kMaxFileSize = 4 * 1024 * 1024;

  explicit FileRegistryStore(std::string path);
  ~FileRegistryStore() override;

  bool CreateKey(std::string_view key) override;
  bool KeyExists(std::string_view key) override;
  std::optional<RegValue> ReadValue(std::string_view key, std::string_view name) override;
  bool WriteValue(std::string_view key, std::string_view name, const RegValue& value) override;
  bool DeleteValue(std::string_view key, std::string_view name) override;
  bool DeleteKey(std::string_view key) override;
  std::vector<std::string> SubKeyNames(std::string_view key) override;
  std::vector<std::string> ValueNames(std::string_view key) override;
  void BeginUpdate() override;
  bool EndUpdate() override;

  const std::string& path() const { return path_; }

  // Test seam: called before each step of a save; a non-zero result is taken
  // as the errno of that step failing (for example ENOSPC at kWrite).
  enum class SaveStep { kWrite, kSync, kRename };
  void SetFaultHook(std::function<int(SaveStep)> hook);

 private:
  struct FileStamp {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
  };

  RegKeyNode* Find(std::string_view key);
  void Refresh();          // rereads the file when it changed since we last saw it
  void Load();
  void SetAside();         // keeps an unreadable file as .bad
  bool Persist();
  bool Save(const std::string& text);
  void LockFile();    // blocks until this instance holds the lock file (where it can)
  void UnlockFile();
  FileStamp Stamp() const;
  void RemoveStaleTemporaries();

  std::string path_;
  std::recursive_mutex mu_;
  RegKeyNode root_;
  RegKeyNode committed_;   // the tree as the file on disk holds it
  FileStamp seen_;         // the file as we last read or wrote it
  bool loaded_ = false;
  bool blocked_ = false;   // an unreadable file could not be moved aside: never overwrite it
  int depth_ = 0;
  int lockFd_ = -1;
  bool groupOk_ = true;
  bool groupChanged_ = false;
  std::function<int(SaveStep)> faultHook_;
};

}  // namespace gleaner
