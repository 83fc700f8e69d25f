#include "engine/temp_file.h"

#include <cerrno>
#include <random>

namespace gleaner {

namespace {

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  std::string s(6, 'x');
  for (char& c : s) c = kChars[pick(gen)];
  return s;
}

}  // namespace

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
