// The checksum list of a destination folder.
#include "engine/checksum_list.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <algorithm>
#include <string_view>

#include "engine/file_error.h"
#include "engine/temp_file.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/sha256.h"

namespace gleaner {

namespace {

// sha256sum writes a line per file: 64 hex digits, two characters and the
// name (escaped, so at most twice its length). A longer line names no file
// of ours; it is kept as it is, without being looked at.
constexpr std::size_t kMaxNamedLine = 64 * 1024;
constexpr std::size_t kChunk = 1 << 16;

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
std::string NameOfLine(std::string_view line) {
  const bool escaped = !line.empty() && line[0] == '\\';
  const size_t sep = line.find("  ");
  if (sep == std::string::npos) return {};
  std::string_view name = line.substr(sep + 2);
  if (!escaped) return std::string(name);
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

// Our names by two independent 64-bit hashes, sorted: which lines of an old
// list name a file of ours, without holding the names (a 128-bit match of two
// different names is as likely as a random one: never, in practice).
using NameDigest = std::pair<uint64_t, uint64_t>;
NameDigest DigestOf(const std::string& name) {
  uint64_t b = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) b = (b ^ c) * 1099511628211ull;
  return {std::hash<std::string>{}(name), b};
}
using OurNames = std::vector<NameDigest>;
bool IsOurs(const OurNames& ours, const std::string& name) {
  return std::binary_search(ours.begin(), ours.end(), DigestOf(name));
}

// Reads the old list piece by piece and hands on what stays of it: every
// non-empty line that names none of ours, each ending in a newline. Holds
// one line of at most kMaxNamedLine bytes, whatever the file's size.
class ListFilter {
 public:
  ListFilter(const OurNames& ours, std::function<bool(std::string_view)> keep)
      : ours_(ours), keep_(std::move(keep)) {}

  bool Feed(std::string_view data) {
    while (!data.empty()) {
      const size_t nl = data.find('\n');
      const std::string_view part = data.substr(0, nl);
      if (overlong_) {
        if (!keep_(part)) return false;
      } else {
        line_.append(part);
        if (line_.size() > kMaxNamedLine) {
          overlong_ = true;
          if (!keep_(line_)) return false;
          line_.clear();
        }
      }
      if (nl == std::string_view::npos) return true;
      if (!EndLine()) return false;
      data.remove_prefix(nl + 1);
    }
    return true;
  }
  // The last line may lack its newline.
  bool Finish() { return (line_.empty() && !overlong_) || EndLine(); }
  bool NamesOurs() const { return namesOurs_; }

 private:
  bool EndLine() {
    bool ok = true;
    if (overlong_) {
      ok = keep_("\n");
    } else if (!line_.empty()) {
      if (IsOurs(ours_, NameOfLine(line_))) namesOurs_ = true;
      else ok = keep_(line_) && keep_("\n");
    }
    overlong_ = false;
    line_.clear();
    return ok;
  }

  const OurNames& ours_;
  std::function<bool(std::string_view)> keep_;
  std::string line_;
  bool overlong_ = false;
  bool namesOurs_ = false;
};

// Feeds the whole file to filter; false with *err when a read fails.
bool ReadThrough(SourceFile& file, ListFilter& filter, int* err) {
  std::string chunk(kChunk, '\0');
  for (int64_t off = 0;;) {
    const int64_t n = file.ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), err);
    if (n < 0 || (n == 0 && *err != 0)) return false;
    if (n == 0) break;
    if (!filter.Feed(std::string_view(chunk.data(), static_cast<size_t>(n)))) return false;
    off += n;
    if (off > kMaxChecksumListBytes) {
      *err = EFBIG;
      return false;
    }
  }
  return filter.Finish();
}

// Writes in large pieces at growing offsets.
class Appender {
 public:
  Appender(DestFile& f, int64_t at) : f_(f), at_(at) {}
  bool Add(std::string_view s) {
    buf_.append(s);
    return buf_.size() < (1 << 20) || Flush();
  }
  bool Flush() {
    if (buf_.empty()) return true;
    if (!f_.WriteAt(at_, buf_.data(), static_cast<int64_t>(buf_.size()), &err)) return false;
    at_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
    return true;
  }
  int err = 0;

 private:
  DestFile& f_;
  int64_t at_;
  std::string buf_;
};

// Owned by the running user and writable by no one else.
bool OwnAndClosed(FileLayer& files, const EntryInfo& info) {
  return info.owner == files.RunningUser() && (info.mode & 022) == 0;
}

// Our lines at the end of a list of our own: nothing else of it is rewritten.
// Only where no one else can have put something there or swap it meanwhile
// (a link, another name of another file, a list or folder others may change).
bool AppendToOwnList(FileLayer& files, const std::string& folder, const std::string& path,
                     const OurNames& ours, const ChecksumEntries& each) {
  EntryInfo info, dir;
  if (!files.Inspect(path, &info) || info.kind != EntryInfo::Kind::File || info.links != 1 ||
      !OwnAndClosed(files, info) || !files.Inspect(folder, &dir) || !OwnAndClosed(files, dir))
    return false;
  int err = 0;
  std::unique_ptr<SourceFile> old = files.OpenSource(path, false, &err);
  if (!old) return false;
  ListFilter scan(ours, [](std::string_view) { return true; });
  const int64_t size = old->Size(&err);
  if (size < 0 || !ReadThrough(*old, scan, &err) || scan.NamesOurs()) return false;
  // A last line without its newline would run into ours: written anew instead.
  char last = '\n';
  if (size > 0 && (old->ReadAt(size - 1, &last, 1, &err) != 1 || last != '\n')) return false;
  old.reset();
  std::unique_ptr<DestFile> f = files.OpenDest(path, DestOpen::OpenExisting, &err);
  if (!f) return false;
  Appender out(*f, size);
  bool ok = true;
  each([&](const std::string& name, const std::string& hex) { ok = ok && out.Add(ListLine(hex, name)); });
  ok = ok && out.Flush() && f->Sync(&err);
  int ce = 0;
  if (f->Close(&ce) && ok) return true;
  // Whatever part of ours reached it is cut off again before the list is made anew.
  if (std::unique_ptr<DestFile> again = files.OpenDest(path, DestOpen::OpenExisting, &err)) {
    again->SetLength(size, &err);
    again->Close(&ce);
  }
  return false;
}

}  // namespace

std::optional<std::string> WriteChecksumList(FileLayer& files, const std::string& folder,
                                             const std::vector<std::pair<std::string, std::string>>& entries) {
  return WriteChecksumList(files, folder, [&](const auto& emit) {
    for (const auto& [name, hex] : entries) emit(name, hex);
  });
}

std::optional<std::string> WriteChecksumList(FileLayer& files, const std::string& folder, const ChecksumEntries& each,
                                             std::size_t expected) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = (base == "/" ? std::string() : base) + "/SHA256SUMS";
  auto failed = [&](int e) { return FormatText(msg::SumsFailed, path, ErrnoText(e ? e : EIO)); };
  EntryInfo info;
  // Our names are needed only to take their old lines out of a list there:
  // into a folder without one the lines go straight.
  const bool listed = files.Inspect(path, &info);
  if (listed && info.kind == EntryInfo::Kind::File && info.size > kMaxChecksumListBytes) return failed(EFBIG);
  OurNames ours;
  if (listed) {
    ours.reserve(expected);
    each([&](const std::string& name, const std::string&) { ours.push_back(DigestOf(name)); });
    if (ours.empty()) return std::nullopt;
    std::sort(ours.begin(), ours.end());
    if (AppendToOwnList(files, base, path, ours, each)) return std::nullopt;
  }
  int err = 0;

  // A new list: what stays of the old one, then ours. Its file is made with
  // the first line: nothing to list makes nothing.
  std::string tmp;
  std::unique_ptr<DestFile> f;
  std::optional<Appender> out;
  auto make = [&] {
    if (!f && (f = CreateTemporaryBeside(files, path, &tmp, &err))) out.emplace(*f, 0);
    return f != nullptr;
  };
  if (listed && !make()) return failed(err);
  bool ok = true;
  // A list that cannot be opened (none yet, a link) keeps nothing.
  if (std::unique_ptr<SourceFile> old = listed ? files.OpenSource(path, false, &err) : nullptr) {
    ListFilter keep(ours, [&](std::string_view s) { return out->Add(s); });
    ok = ReadThrough(*old, keep, &err);
  }
  err = ok ? 0 : (err ? err : out->err);
  if (ok) each([&](const std::string& name, const std::string& hex) { ok = ok && make() && out->Add(ListLine(hex, name)); });
  if (!f) return ok ? std::nullopt : std::optional<std::string>(failed(err));
  ok = ok && out->Flush() && f->Sync(&err);
  if (ok) err = 0;
  else if (err == 0) err = out->err;
  int ce = 0;
  ok = f->Close(&ce) && ok;
  if (ok && !files.Rename(tmp, path)) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    files.Remove(tmp);
    return failed(err ? err : ce);
  }
  return std::nullopt;
}

std::optional<std::string> FileSha256(FileLayer& files, const std::string& path) {
  int err = 0;
  std::unique_ptr<SourceFile> f = files.OpenSource(path, false, &err);
  if (!f) return std::nullopt;
  Sha256 hash;
  std::string chunk(1 << 20, '\0');
  for (int64_t off = 0;;) {
    const int64_t n = f->ReadAt(off, chunk.data(), static_cast<int64_t>(chunk.size()), &err);
    if (n < 0 || (n == 0 && err != 0)) return std::nullopt;
    if (n == 0) return hash.HexFinal();
    hash.Update(chunk.data(), static_cast<std::size_t>(n));
    off += n;
  }
}

std::optional<std::string> ListCopy(FileLayer& files, const std::string& path, const std::string& sha256) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string folder = path.substr(0, slash);
  // The list of the task it was copied in lies at its destination, above it.
  for (std::string up = folder; !up.empty();) {
    if (files.IsRegularFile(up + "/SHA256SUMS")) {
      folder = up;
      break;
    }
    const size_t s = up.rfind('/');
    up = s == std::string::npos || s == 0 ? std::string() : up.substr(0, s);
  }
  const std::string base = folder.empty() ? "/" : folder;
  return WriteChecksumList(files, base, {{path.substr(folder.size() + 1), sha256}});
}

}  // namespace gleaner
