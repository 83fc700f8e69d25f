// Checks of a finished copy and the checksum list.
#include "engine/copy_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "engine/file_error.h"
#include "engine/temp_file.h"
#include "i18n/catalogue.h"
#include "util/sha256.h"
#include "i18n/translate.h"

namespace gleaner {

namespace {

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

// A name as sha256sum writes it: a backslash or a newline makes the line
// start with "\" and be escaped.
std::string ListLine(const std::string& hex, const std::string& name) {
  if (name.find_first_of("\\\n\r") == std::string::npos) return hex + "  " + name + "\n";
  std::string esc;
  for (char c : name) {
    if (c == '\\') esc += "\\\\";
    else if (c == '\n') esc += "\\n";
    else if (c == '\r') esc += "\\r";
    else esc += c;
  }
  return "\\" + hex + "  " + esc + "\n";
}

// The name part of a list line, as written by ListLine (for replacing entries).
std::string NameOfLine(const std::string& line) {
  const bool escaped = !line.empty() && line[0] == '\\';
  const size_t sep = line.find("  ");
  if (sep == std::string::npos) return {};
  std::string name = line.substr(sep + 2);
  if (!escaped) return name;
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) {
      const char n = name[++i];
      out += n == 'n' ? '\n' : (n == 'r' ? '\r' : n);
    } else {
      out += name[i];
    }
  }
  return out;
}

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

std::optional<std::string> WriteChecksumList(FileLayer& files, const std::string& folder,
                                             const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return std::nullopt;
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = (base == "/" ? std::string() : base) + "/SHA256SUMS";
  std::map<std::string, bool> ours;
  for (const auto& e : entries) ours[e.first] = true;

  std::string text;
  int err = 0;
  // Lines of files this run did not copy stay.
  if (std::unique_ptr<SourceFile> old = files.OpenSource(path, false, &err)) {
    std::string content;
    std::string chunk(1 << 16, '\0');
    for (int64_t off = 0;;) {
      int64_t n = old->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), &err);
      if (n <= 0) break;
      content.append(chunk.data(), static_cast<size_t>(n));
      off += n;
    }
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      const std::string line = content.substr(start, end - start);
      if (!line.empty() && !ours.count(NameOfLine(line))) text += line + "\n";
      start = end + 1;
    }
  }
  for (const auto& [name, hex] : entries) text += ListLine(hex, name);

  if (!ReplaceFileWith(files, path, text, &err)) return FormatText(msg::SumsFailed, path, ErrnoText(err));
  return std::nullopt;
}

}  // namespace gleaner
