// Checks of a finished copy and the checksum list.
#include "engine/copy_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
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
  return WriteChecksumList(files, folder, [&](const auto& emit) {
    for (const auto& [name, hex] : entries) emit(name, hex);
  });
}

namespace {

// A name by two independent 64-bit hashes: which names of an old list this
// run lists again, without keeping the names.
std::pair<uint64_t, uint64_t> NameDigest(const std::string& name) {
  uint64_t b = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) b = (b ^ c) * 1099511628211ull;
  return {std::hash<std::string>{}(name), b};
}

// Appends to a file in large writes.
class ListWriter {
 public:
  explicit ListWriter(DestFile& f) : f_(f) {}
  void Add(const std::string& text) {
    buf_ += text;
    if (buf_.size() >= (1u << 16)) Flush();
  }
  bool Flush() {
    if (!buf_.empty() && ok_) {
      ok_ = f_.WriteAt(at_, buf_.data(), static_cast<int64_t>(buf_.size()), &err_);
      at_ += static_cast<int64_t>(buf_.size());
    }
    buf_.clear();
    return ok_;
  }
  int Error() const { return err_ ? err_ : EIO; }

 private:
  DestFile& f_;
  std::string buf_;
  int64_t at_ = 0;
  bool ok_ = true;
  int err_ = 0;
};

}  // namespace

std::optional<std::string> WriteChecksumList(FileLayer& files, const std::string& folder, const ChecksumEntries& each) {
  std::vector<std::pair<uint64_t, uint64_t>> ours;
  each([&](const std::string& name, const std::string&) { ours.push_back(NameDigest(name)); });
  if (ours.empty()) return std::nullopt;
  std::sort(ours.begin(), ours.end());
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = (base == "/" ? std::string() : base) + "/SHA256SUMS";

  int err = 0;
  std::string tmp;
  std::unique_ptr<DestFile> out = CreateTemporaryBeside(files, path, &tmp, &err);
  if (!out) return FormatText(msg::SumsFailed, path, ErrnoText(err));
  ListWriter writer(*out);
  // Lines of files this run did not copy stay.
  if (std::unique_ptr<SourceFile> old = files.OpenSource(path, false, &err)) {
    std::string pending;
    std::string chunk(1 << 16, '\0');
    auto keep = [&](const std::string& line) {
      if (!line.empty() && !std::binary_search(ours.begin(), ours.end(), NameDigest(NameOfLine(line))))
        writer.Add(line + "\n");
    };
    for (int64_t off = 0;;) {
      const int64_t n = old->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), &err);
      if (n <= 0) break;
      off += n;
      pending.append(chunk.data(), static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        keep(pending.substr(start, end - start));
      pending.erase(0, start);
    }
    keep(pending);
  }
  each([&](const std::string& name, const std::string& hex) { writer.Add(ListLine(hex, name)); });
  int e = 0;
  bool ok = writer.Flush();
  if (!ok) e = writer.Error();
  ok = ok && out->Sync(&e);
  int ce = 0;
  ok = out->Close(&ce) && ok;
  if (!ok && e == 0) e = ce ? ce : EIO;
  if (ok && !files.Rename(tmp, path)) {
    e = errno ? errno : EIO;
    ok = false;
  }
  if (!ok) {
    files.Remove(tmp);
    return FormatText(msg::SumsFailed, path, ErrnoText(e));
  }
  return std::nullopt;
}

}  // namespace gleaner
