/*
 * Decides whether a saved journal may be acted on, and words the refusal when it may not. One
 * check looks at the journal's file and its folder, another holds the task it keeps to the command
 * line's limits and uses the folder containment test for the destination. Both stop at the first
 * problem, and an empty result means that none was found.
 */
#include "engine/journal_trust.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "engine/file_error.h"
#include "engine/paths.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

// Gives the folder without a trailing slash: "/x/a" gives "/x", "/a" gives "/", and a bare "a"
// gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> JournalTrustProblem(FileLayer& files, const std::string& path) {
  const uint32_t me = files.RunningUser();
  EntryInfo info;
  int err = 0;
  if (!files.Inspect(path, &info, &err)) return ErrnoText(err);
  // A second hard link would be another name for the same file, in a folder that is not checked
  // here.
  if (info.kind != EntryInfo::Kind::File || info.links != 1) return TranslatedText(msg::JournalNotAFile);
  if (info.owner != me) return TranslatedText(msg::JournalNotOwned);
  // 022 is the write bits of group and others: 0644 passes, 0664 does not.
  if (info.mode & 022) return TranslatedText(msg::JournalWritableByOthers);
  const std::string folder = FolderOf(path);
  EntryInfo dir;
  // Whoever can write in the folder can replace the file whatever its own mode, so the direct
  // parent is checked too.
  if (!files.Inspect(folder, &dir, &err)) return ErrnoText(err);
  if (dir.kind != EntryInfo::Kind::Folder || dir.owner != me) return FormatText(msg::JournalFolderNotOwned, folder);
  if (dir.mode & 022) return FormatText(msg::JournalFolderWritableByOthers, folder);
  return std::nullopt;
}

std::optional<std::string> SourceHolding(const std::string& folder, const std::vector<std::string>& sources) {
  // The part of folder that exists, with links resolved; the rest is text.
  auto resolved = [](std::string p) {
    std::string rest;
    // realpath fails while the tail is missing, so the last name moves to rest and the parent is
    // tried. With /a a link to /m and no b in it, /a/b/c becomes /m/b/c.
    for (;;) {
      char buf[PATH_MAX];
      if (::realpath(p.c_str(), buf)) return std::string(buf) + rest;
      const std::size_t slash = p.rfind('/');
      if (slash == std::string::npos || p == "/") return p + rest;
      rest = p.substr(slash) + rest;
      p = slash == 0 ? "/" : p.substr(0, slash);
    }
  };
  // The slash test keeps /data2 from counting as inside /data.
  auto within = [](const std::string& inner, const std::string& outer) {
    return inner == outer || outer == "/" ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
  };
  const std::string target = resolved(NormalisePath(folder));
  for (const std::string& s : sources) {
    struct stat st {};
    if (::stat(s.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // a file holds no folder
    if (within(target, resolved(NormalisePath(s)))) return s;
  }
  return std::nullopt;
}

std::optional<std::string> JournalTaskProblem(const JournalTask& task) {
  const JobSettings& s = task.settings;
  auto refused = [](const std::string& why) { return FormatText(msg::JournalTaskRefused, why); };
  if (task.sources.empty()) return refused("no SOURCE");
  for (const std::string& src : task.sources)
    if (src.empty() || src[0] != '/') return refused("an empty or relative SOURCE");
  if (s.copy_directory.empty() || s.copy_directory[0] != '/') return refused("--to needs a path");
  // The command line's ranges (gleaner-cli --help).
  if (s.copy_count < 1 || s.copy_count > 1000000) return refused("--attempts " + std::to_string(s.copy_count));
  if (s.copy_interval < 0 || s.copy_interval > 6000000) return refused("--pause " + std::to_string(s.copy_interval));
  if (s.damages < 0 || s.damages > 5) return refused("--damage " + std::to_string(s.damages));
  // Comes last because it reads the disk and needs the absolute paths established above.
  if (auto holder = SourceHolding(s.copy_directory, task.sources))
    return refused(FormatText(msg::DestInsideSource, s.copy_directory, *holder));
  return std::nullopt;
}

std::string JournalRefusedText(const std::string& path, const std::string& why) {
  return FormatText(msg::JournalRefused, path, why);
}

}  // namespace gleaner
