#pragma once
// An in-memory file layer whose source reads can be scripted per attempt (a
// link that drops, a read cut short, zeros delivered with a full count, a
// false end of file), recording every read and write.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_layer.h"

namespace gleaner::testing {

using Bytes = std::vector<unsigned char>;

struct MemFile {
  Bytes data;
  std::time_t mtime = 0;
};

struct IoCall {
  std::string path;
  int attempt;      // sources: which open of the path (1-based); dests: 0
  int64_t offset;
  int64_t len;      // asked (reads) or written (writes)
  int64_t got;      // delivered (reads)
  bool uncached = false;  // a read made around every cache
};

// What a scripted read does instead of the plain one; `deliver` reads the
// real bytes (so a script can cut a read short or spoil it).
struct ReadCtx {
  int attempt;
  int64_t offset;
  int64_t len;
  unsigned char* buf;
  std::function<int64_t(int64_t len)> deliver;
  bool uncached = false;  // a read made around every cache (data read again)
};
// Returns the count delivered; sets *err for a failed read.
using ReadScript = std::function<int64_t(ReadCtx&, int* err)>;

class MemFileLayer : public FileLayer {
 public:
  std::map<std::string, std::shared_ptr<MemFile>> files;  // two names may share a file (a link)
  std::map<std::string, ReadScript> scripts;               // by source path
  std::map<std::string, int> opensToFail;                  // next N opens of a source fail
  std::map<std::string, int> opens;                        // opens of a source so far
  std::map<std::string, int> writeErrno;                   // writes to this path fail
  std::vector<IoCall> reads, writes, destReads;
  // The next read runs beside the writes of the one before. (A fresh mutex
  // when the layer is copied: tests start over with `fs = MemFileLayer()`.)
  struct CallsMutex {
    std::mutex m;
    CallsMutex() = default;
    CallsMutex(const CallsMutex&) {}
    CallsMutex& operator=(const CallsMutex&) { return *this; }
  } callsMutex;
  void Record(std::vector<IoCall>& calls, IoCall c) {
    std::lock_guard g(callsMutex.m);
    calls.push_back(std::move(c));
  }
  std::vector<std::string> removed;

  void Put(const std::string& path, Bytes data, std::time_t mtime = 0) {
    files[path] = std::make_shared<MemFile>(MemFile{std::move(data), mtime});
  }
  void Link(const std::string& alias, const std::string& target) { files[alias] = files.at(target); }
  Bytes& Data(const std::string& path) { return files.at(path)->data; }
  std::vector<IoCall> ReadsOf(const std::string& path) const { return Filter(reads, path); }
  std::vector<IoCall> WritesOf(const std::string& path) const { return Filter(writes, path); }

  std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) override;
  std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) override;
  bool Exists(const std::string& path) override { return files.count(path) > 0; }
  bool IsRegularFile(const std::string& path) override { return files.count(path) > 0; }
  int64_t FileSize(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? -1 : static_cast<int64_t>(it->second->data.size());
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    auto ia = files.find(a), ib = files.find(b);
    return ia != files.end() && ib != files.end() && ia->second == ib->second;
  }
  bool Remove(const std::string& path) override {
    removed.push_back(path);
    return files.erase(path) > 0;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    auto it = files.find(from);
    if (it == files.end()) return false;
    files[to] = it->second;
    files.erase(from);
    return true;
  }
  bool MakeDirs(const std::string&, int* = nullptr) override { return true; }
  int SectorSize(const std::string&) override { return 512; }
  bool ModificationTime(const std::string& path, std::time_t* t) override {
    auto it = files.find(path);
    if (it == files.end()) return false;
    *t = it->second->mtime;
    return true;
  }
  std::string MountPointOf(const std::string&) override { return "/"; }

  bool lastOpenBypassed = false;

 private:
  static std::vector<IoCall> Filter(const std::vector<IoCall>& v, const std::string& path) {
    std::vector<IoCall> out;
    for (const auto& c : v)
      if (c.path == path) out.push_back(c);
    return out;
  }
};

class MemSource : public SourceFile {
 public:
  MemSource(MemFileLayer& fs, std::string path, std::shared_ptr<MemFile> f, int attempt)
      : fs_(fs), path_(std::move(path)), f_(std::move(f)), attempt_(attempt) {}
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    return Read(offset, buf, len, err, false);
  }
  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    return Read(offset, buf, len, err, true);
  }
  int64_t Read(int64_t offset, void* buf, int64_t len, int* err, bool uncached) {
    *err = 0;
    auto* out = static_cast<unsigned char*>(buf);
    auto deliver = [&](int64_t want) -> int64_t {
      const int64_t size = static_cast<int64_t>(f_->data.size());
      const int64_t n = std::max<int64_t>(0, std::min(want, size - offset));
      if (n > 0) std::memcpy(out, f_->data.data() + offset, static_cast<std::size_t>(n));
      return n;
    };
    int64_t got;
    auto it = fs_.scripts.find(path_);
    if (it != fs_.scripts.end()) {
      ReadCtx ctx{attempt_, offset, len, out, deliver, uncached};
      got = it->second(ctx, err);
    } else {
      got = deliver(len);
    }
    fs_.Record(fs_.reads, {path_, attempt_, offset, len, got, uncached});
    return got;
  }
  int64_t Size(int* err) override {
    *err = 0;
    return static_cast<int64_t>(f_->data.size());
  }
  std::size_t ReadAlignment() const override { return 512; }

 private:
  MemFileLayer& fs_;
  std::string path_;
  std::shared_ptr<MemFile> f_;
  int attempt_;
};

class MemDest : public DestFile {
 public:
  MemDest(MemFileLayer& fs, std::string path, std::shared_ptr<MemFile> f)
      : fs_(fs), path_(std::move(path)), f_(std::move(f)) {}
  bool WriteAt(int64_t offset, const void* buf, int64_t len, int* err) override {
    auto it = fs_.writeErrno.find(path_);
    if (it != fs_.writeErrno.end()) {
      *err = it->second;
      return false;
    }
    if (static_cast<int64_t>(f_->data.size()) < offset + len) f_->data.resize(static_cast<std::size_t>(offset + len));
    std::memcpy(f_->data.data() + offset, buf, static_cast<std::size_t>(len));
    fs_.Record(fs_.writes, {path_, 0, offset, len, len});
    return true;
  }
  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    *err = 0;
    const int64_t n = std::max<int64_t>(0, std::min(len, static_cast<int64_t>(f_->data.size()) - offset));
    if (n > 0) std::memcpy(buf, f_->data.data() + offset, static_cast<std::size_t>(n));
    fs_.Record(fs_.destReads, {path_, 0, offset, len, n});
    return n;
  }
  int64_t Size(int* err) override {
    *err = 0;
    return static_cast<int64_t>(f_->data.size());
  }
  bool SetLength(int64_t length, int* err) override {
    *err = 0;
    f_->data.resize(static_cast<std::size_t>(length));
    return true;
  }
  bool SetModificationTime(std::time_t t, int* err) override {
    *err = 0;
    f_->mtime = t;
    return true;
  }
  bool Close(int* err) override {
    *err = 0;
    return true;
  }

 private:
  MemFileLayer& fs_;
  std::string path_;
  std::shared_ptr<MemFile> f_;
};

inline std::unique_ptr<SourceFile> MemFileLayer::OpenSource(const std::string& path, bool bypassCache, int* err) {
  lastOpenBypassed = bypassCache;
  const int attempt = ++opens[path];
  auto fail = opensToFail.find(path);
  if (fail != opensToFail.end() && fail->second > 0) {
    --fail->second;
    *err = EHOSTDOWN;
    return nullptr;
  }
  auto it = files.find(path);
  if (it == files.end()) {
    *err = ENOENT;
    return nullptr;
  }
  *err = 0;
  return std::make_unique<MemSource>(*this, path, it->second, attempt);
}

inline std::unique_ptr<DestFile> MemFileLayer::OpenDest(const std::string& path, DestOpen how, int* err) {
  auto it = files.find(path);
  if (how == DestOpen::OpenExisting && it == files.end()) {
    *err = ENOENT;
    return nullptr;
  }
  if (it == files.end()) {
    Put(path, {});
    it = files.find(path);
  } else if (how == DestOpen::CreateTruncate) {
    it->second->data.clear();
  }
  *err = 0;
  return std::make_unique<MemDest>(*this, path, it->second);
}

// Deterministic non-zero-heavy content.
inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

}  // namespace gleaner::testing
