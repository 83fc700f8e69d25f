/*
 * Replaces a file's contents by way of a randomly named temporary in the same folder, and clears
 * away temporaries that earlier runs left. ReplaceFileWith writes, syncs and closes the temporary
 * before renaming it over the target, and removes it if a step fails. The cleanup recognises
 * leftovers by the same marker, suffix length and characters that creation uses, so these must
 * change together.
 */
#include "engine/temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <random>

namespace gleaner {

namespace {

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;

std::string RandomSuffix() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  // Both bounds are inclusive: sizeof counts the terminator, so 63 - 2 = 61 is the index of the
  // last character.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kChars[pick(gen)];
  return s;
}

// Whether name is base + ".tmp-" + a suffix RandomSuffix could have made.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
  const std::string head = base + ".tmp-";
  if (name.size() != head.size() + kSuffixLength || name.compare(0, head.size(), head) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(head.size()), name.end(),
                     [](char c) { return std::strchr(kChars, c) != nullptr && c != '\0'; });
}

}  // namespace

void RemoveLeftTemporaries(FileLayer& files, const std::vector<std::string>& paths) {
  std::map<std::string, std::set<std::string>> byFolder;
  for (const std::string& p : paths) {
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) continue;
    byFolder[p.substr(0, slash + 1)].insert(p.substr(slash + 1));
  }
  const uint32_t user = files.RunningUser();
  for (const auto& [folder, bases] : byFolder) {
    std::vector<std::string> names;
    if (!files.ListNames(folder, &names)) continue;
    for (const std::string& name : names) {
      // The last marker is the one that counts, as a base name may contain ".tmp-" itself; a
      // suffix cannot, having only letters and digits.
      const std::size_t cut = name.rfind(".tmp-");
      if (cut == std::string::npos || !bases.count(name.substr(0, cut)) || !IsTemporaryOf(name, name.substr(0, cut)))
        continue;
      EntryInfo info;
      if (files.Inspect(folder + name, &info) && info.kind == EntryInfo::Kind::File && info.owner == user)
        files.Remove(folder + name);
    }
  }
}

std::unique_ptr<DestFile> CreateTemporaryBeside(FileLayer& files, const std::string& path, std::string* tmpPath,
                                                int* err) {
  int e = EEXIST;
  // Names are taken only by other files: a few tries find a free one.
  for (int attempt = 0; attempt < 100 && e == EEXIST; ++attempt) {
    std::string tmp = path + ".tmp-" + RandomSuffix();
    if (std::unique_ptr<DestFile> f = files.OpenDest(tmp, DestOpen::CreateNew, &e)) {
      *tmpPath = std::move(tmp);
      if (err) *err = 0;
      return f;
    }
  }
  if (err) *err = e ? e : EIO;
  return nullptr;
}

bool ReplaceFileWith(FileLayer& files, const std::string& path, const std::string& text, int* err) {
  std::string tmp;
  int e = 0;
  std::unique_ptr<DestFile> f = CreateTemporaryBeside(files, path, &tmp, &e);
  if (!f) {
    if (err) *err = e;
    return false;
  }
  bool ok = f->WriteAt(0, text.data(), static_cast<int64_t>(text.size()), &e) && f->Sync(&e);
  int ce = 0;
  // Close stands on the left so that it runs even after a failed write or sync, whose error is
  // then kept over its own.
  ok = f->Close(&ce) && ok;
  if (!ok && e == 0) e = ce ? ce : EIO;
  if (ok && !files.Rename(tmp, path)) {
    e = errno ? errno : EIO;
    ok = false;
  }
  if (!ok) {
    files.Remove(tmp);
    if (err) *err = e;
    return false;
  }
  if (err) *err = 0;
  return true;
}

}  // namespace gleaner
