// Checks of a finished copy.
#include "engine/copy_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/file_error.h"
#include "i18n/catalogue.h"
#include "util/sha256.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::optional<std::string> CopyChecks::Finish(int64_t size, std::string* sum) {
  if (!Active()) return std::nullopt;
  const std::string read = from_ == 0 ? hash_.HexFinal() : std::string();
  if (!verify_) {
    // A continued copy is listed only when it is read back anyway (--verify):
    // its head was not read from the source in this run.
    if (from_ == 0) *sum = read;
    return std::nullopt;
  }
  // Read the copy back around the cache: the tail this run wrote for the
  // comparison, the whole file for the list.
  int err = 0;
  std::unique_ptr<SourceFile> f = files_.OpenSource(path_, /*bypassCache=*/true, &err);
  auto failed = [&](int e) {
    return FormatText(msg::VerifyFailed, path_, ErrnoText(e));
  };
  if (!f) return failed(err);
  constexpr int64_t kChunk = 1 << 20;
  const std::size_t align = f->ReadAlignment();
  std::unique_ptr<char, AlignedFree> buf(static_cast<char*>(std::aligned_alloc(align, kChunk)));
  if (!buf) return failed(ENOMEM);
  Sha256 tail, whole;
  for (int64_t pos = 0; pos < size;) {
    const int64_t want = size - pos < kChunk ? size - pos : kChunk;
    int64_t n = f->ReadAt(pos, buf.get(), (want + static_cast<int64_t>(align) - 1) / static_cast<int64_t>(align) *
                                              static_cast<int64_t>(align), &err);
    if (n <= 0) return failed(err);
    if (n > want) n = want;
    whole.Update(buf.get(), static_cast<std::size_t>(n));
    if (pos + n > from_) {
      const int64_t skip = pos >= from_ ? 0 : from_ - pos;
      tail.Update(buf.get() + skip, static_cast<std::size_t>(n - skip));
    }
    pos += n;
  }
  const std::string wholeHex = whole.HexFinal();
  if (verify_ && from_ != INT64_MAX) {
    const std::string expected = from_ == 0 ? read : hash_.HexFinal();
    const std::string got = from_ == 0 ? wholeHex : tail.HexFinal();
    if (got != expected) return FormatText(msg::VerifyMismatch, path_);
  }
  *sum = wholeHex;
  return std::nullopt;
}

}  // namespace gleaner
