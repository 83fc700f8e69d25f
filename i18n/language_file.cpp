/*
 * Parses INI text into indexed sections and finds the file to read by its name. Load collects a
 * file's bytes up to the size limit and hands them to Parse, which fills sections_ and indexes
 * sections and keys by their folded names. Lookup folds its arguments the same way and follows
 * both indexes. FindLanguageFile works apart from the class and yields a path that Load can open.
 */
#include "i18n/language_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "i18n/case_fold.h"

namespace gleaner {

namespace {

bool IsBlankOrControl(char c) {
  // Where char is signed, bytes from 0x80 up would compare as negative and be trimmed; as unsigned
  // they stay, which keeps UTF-8 text whole.
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// Calls f(line) for every line; CR LF, LF and CR each end one.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

}  // namespace

LanguageFile LanguageFile::Parse(std::string_view text) {
  LanguageFile file;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // An index, not a pointer: adding a section can move the elements of sections_.
  std::size_t current = kNone;
  ForEachLine(text, [&](std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = FoldCase(Trim(line.substr(1, line.size() - 2)));
      // The size before the insertion is the index a new section will get, so this must come
      // before emplace_back; for a known name the stored index stays.
      auto [it, fresh] = file.byName_.try_emplace(std::move(name), file.sections_.size());
      if (fresh) {
        file.sections_.emplace_back();
      } else {
        file.sections_[it->second] = Section{};  // only the later section counts
      }
      current = it->second;
      return;
    }
    const std::size_t eq = line.find('=');
    if (current == kNone || eq == std::string_view::npos) return;
    Section& section = file.sections_[current];
    const std::string_view key = Trim(line.substr(0, eq));
    section.entries.emplace_back(std::string(key), std::string(Trim(line.substr(eq + 1))));
    // A repeated key leaves both pairs in entries and moves the index: after "a=1" and "a=2",
    // byKey["a"] is 1 and Lookup gives "2".
    section.byKey[FoldCase(key)] = section.entries.size() - 1;
  });
  return file;
}

std::unique_ptr<const LanguageFile> LanguageFile::Load(const std::string& path) {
  // O_NONBLOCK: a FIFO given the name of a language file must not hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<std::size_t>(st.st_size) <= kMaxBytes;
  if (ok) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // The file may grow after fstat, so the limit is checked again before each append.
      if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxBytes) {
        ok = false;
        break;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) return nullptr;
  return std::make_unique<const LanguageFile>(Parse(text));
}

const LanguageFile::Section* LanguageFile::FindSection(std::string_view name) const {
  auto it = byName_.find(FoldCase(name));
  return it == byName_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string_view> LanguageFile::Lookup(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  auto it = s->byKey.find(FoldCase(key));
  if (it == s->byKey.end()) return std::nullopt;
  // The view points into this object's own strings, so it must not outlive the LanguageFile.
  return std::string_view(s->entries[it->second].second);
}

std::string FindLanguageFile(const std::string& folder, std::string_view fileName) {
  if (folder.empty() || fileName.empty() || fileName.find('/') != std::string_view::npos ||
      fileName.find('\0') != std::string_view::npos || fileName == "." || fileName == "..")
    return {};
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  auto isRegular = [&](const std::string& name) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat((base + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::vector<std::string> matches;
  const std::string wanted = FoldCase(fileName);
  while (const dirent* e = ::readdir(dir)) {
    // On a case-sensitive file system several names can fold to the same one, so all are gathered
    // before choosing.
    if (FoldCase(e->d_name) == wanted) matches.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // Prefer the exact name, then the first in name order, so the choice is stable.
  std::sort(matches.begin(), matches.end(), [&](const std::string& a, const std::string& b) {
    if ((a == fileName) != (b == fileName)) return a == fileName;
    return a < b;
  });
  // A directory with the exact name is passed over, and the next match gets its turn.
  for (const auto& name : matches)
    if (isRegular(name)) return base + name;
  return {};
}

}  // namespace gleaner
