#pragma once
// The real file layer with one read that blocks until the test releases it:
// the stand-in for a failing disk or a dead share. The read of `path` whose
// number (0-based, counted over the whole run) is `readIndex` waits at the
// gate; every other call goes straight to the real layer.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/file_layer.h"

namespace gleaner::fakes {

class ReadGate {
 public:
  // Worker side: announces the arrival and blocks until Open().
  void Block();
  // Test side: waits (up to a minute) for a reader at the gate; false on timeout.
  bool WaitArrived();
  void Open();
  bool Arrived() const;
  // Readers that came back from the gate.
  int Released() const { return released_.load(); }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool open_ = false;
  std::atomic<int> released_{0};
};

class GatedFileLayer : public FileLayer {
 public:
  GatedFileLayer(std::unique_ptr<FileLayer> real, std::string path, int readIndex, ReadGate& gate)
      : real_(std::move(real)), path_(std::move(path)), readIndex_(readIndex), gate_(gate) {}

  // Reads of the gated path so far.
  int ReadsOfPath() const { return reads_.load(); }
  // Bytes the reads of the gated path returned (the gated read's not counted:
  // the test decides whether it ever returns).
  int64_t DeliveredOfPath() const { return delivered_.load(); }

  std::unique_ptr<SourceFile> OpenSource(const std::string& path, bool bypassCache, int* err) override;
  std::unique_ptr<DestFile> OpenDest(const std::string& path, DestOpen how, int* err) override {
    return real_->OpenDest(path, how, err);
  }
  bool Exists(const std::string& path) override { return real_->Exists(path); }
  bool IsRegularFile(const std::string& path) override { return real_->IsRegularFile(path); }
  int64_t FileSize(const std::string& path) override { return real_->FileSize(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return real_->SameFile(a, b); }
  bool Remove(const std::string& path) override { return real_->Remove(path); }
  bool Rename(const std::string& from, const std::string& to) override { return real_->Rename(from, to); }
  bool MakeDirs(const std::string& path, int* err = nullptr) override { return real_->MakeDirs(path, err); }
  int SectorSize(const std::string& path) override { return real_->SectorSize(path); }
  bool ModificationTime(const std::string& path, std::time_t* t) override { return real_->ModificationTime(path, t); }
  bool Inspect(const std::string& path, EntryInfo* info, int* err = nullptr) override {
    return real_->Inspect(path, info, err);
  }
  bool ListNames(const std::string& folder, std::vector<std::string>* names) override {
    return real_->ListNames(folder, names);
  }
  uint32_t RunningUser() override { return real_->RunningUser(); }
  bool ChangeTime(const std::string& path, std::time_t* t) override { return real_->ChangeTime(path, t); }
  bool Identify(const std::string& path, FileIdentity* id) override { return real_->Identify(path, id); }
  std::string MountPointOf(const std::string& path) override { return real_->MountPointOf(path); }

 private:
  friend class GatedSource;
  std::unique_ptr<FileLayer> real_;
  std::string path_;
  int readIndex_;
  ReadGate& gate_;
  std::atomic<int> reads_{0};
  std::atomic<int64_t> delivered_{0};
};

}  // namespace gleaner::fakes
