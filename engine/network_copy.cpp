#include "engine/network_copy.h"

#include "engine/abandonable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

constexpr std::size_t kMinAlignment = 4096;

// A buffer with the alignment reads that bypass the page cache need.
class AlignedBuffer {
 public:
  AlignedBuffer(std::size_t size, std::size_t alignment)
      : alignment_(alignment),
        data_(static_cast<unsigned char*>(
            ::operator new((size + alignment - 1) / alignment * alignment, std::align_val_t(alignment)))) {}
  ~AlignedBuffer() { ::operator delete(data_, std::align_val_t(alignment_)); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  unsigned char* data() { return data_; }

 private:
  std::size_t alignment_;
  unsigned char* data_;
};

int64_t AlignUp(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

// Index of the first byte where a and b differ, or n.
int64_t FirstDifference(const unsigned char* a, const unsigned char* b, int64_t n) {
  int64_t i = 0;
  // Whole chunks first: memcmp is far faster than a byte loop.
  constexpr int64_t kChunk = 4096;
  while (i + kChunk <= n && std::memcmp(a + i, b + i, kChunk) == 0) i += kChunk;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void CloseQuietly(std::unique_ptr<DestFile>& dest) {
  if (dest) {
    int err = 0;
    dest->Close(&err);
    dest.reset();
  }
}

}  // namespace

int64_t PercentOf(int64_t part, int64_t whole) {
  if (whole == 0) return 100;
  return part * 100 / whole;
}

std::string SystemErrorText(int err) {
  if (err == 0) return "unknown error";
  return std::generic_category().message(err);
}

std::time_t EvenSecondTime(std::time_t t) {
  std::time_t odd = t % 2;
  if (odd < 0) odd += 2;
  return t - odd;
}

NetworkCopy::NetworkCopy(NetworkCopyEnv env, TFileInf& record, int row)
    : env_(std::move(env)), record_(record), row_(row) {}

AttemptResult NetworkCopy::CountFailedAttempt() {
  RunState& st = env_.state;
  ++st.FileNetworkErrors;
  ++st.NetworkErrors;
  ++st.RunNetworkErrors;
  env_.view.SetErrorCount(st.RunNetworkErrors.load());
  env_.view.RestyleRow(row_);
  return AttemptResult::FailedAttempt;
}

AttemptResult NetworkCopy::TimedOutAttempt() {
  ++timedOut_;
  // Said once per file: a dead share is retried without end, and its lines must not grow with it.
  if (env_.logDetail && timedOut_ == 1) {
    if (AbandonedCalls() >= kMaxAbandoned)
      env_.logDetail(FormatText(msg::strLanStuckReads, AbandonedCalls()));
    else
      env_.logDetail(FormatText(msg::strLanReadTimeout, std::to_string(env_.readTimeoutMs / 1000)));
  }
  return CountFailedAttempt();
}

AttemptResult NetworkCopy::Fail(std::string reason) {
  error_ = std::move(reason);
  return AttemptResult::Error;
}

void NetworkCopy::Complete() {
  RunState& st = env_.state;
  env_.view.SetRowStatus(row_, msg::Stat_3);
  env_.view.SetRowIcon(row_, 1);
  record_.Status = fsComplete;
  --st.NetworkFilesLeft;
  st.NetworkBytesLeft -= record_.Size;
  env_.view.SetTotalsLine(rmNetwork, FormatText(msg::strTotalFilesProgress, st.FilesTotal.load(),
                                                FormatSize(st.BytesTotal), st.NetworkFilesLeft.load(),
                                                FormatSize(st.NetworkBytesLeft)));
  env_.view.RestyleRow(row_);
}

AttemptResult NetworkCopy::Attempt(const std::string& source, const std::string& destination) {
  RunState& st = env_.state;
  RunView& view = env_.view;
  FileLayer& files = env_.files;
  error_.clear();

  view.SetRowIcon(row_, 0);
  view.SetRowStatus(row_, msg::Stat_4);
  view.RestyleRow(row_);

  // The same file under another name (a link, a second mount) would be
  // truncated by the copy: refuse it before anything is opened.
  if (source == destination || files.SameFile(source, destination)) return Fail(TranslatedText(msg::strCopyError));

  // A paused file stops here even while its source cannot be reached, so a
  // pause never leaves the walk retrying an unreachable file.
  if (record_.Status == fsPaused) return AttemptResult::Done;

  // Opening and reading a share can block for as long as its link is down:
  // those calls run on a helper thread, waited for up to the timeout and
  // never past a pause or cancel. What they own is shared with the helper,
  // so an abandoned call finishes on its own and its result goes nowhere.
  auto stop = [this] { return record_.Status == fsPaused || (env_.cancelled && env_.cancelled()); };
  struct Opened {
    std::shared_ptr<SourceFile> src;
    int64_t size = -1;
  };
  auto opened = std::make_shared<Opened>();
  FileLayer* layer = &files;
  const bool bypass = env_.bypassCache;
  const CallOutcome openOutcome = CallAbandonable(
      [opened, layer, source, bypass] {
        int e = 0;
        opened->src = layer->OpenSource(source, bypass, &e);
        if (opened->src) opened->size = opened->src->Size(&e);
      },
      env_.readTimeoutMs, stop);
  if (openOutcome == CallOutcome::Stopped) return AttemptResult::Done;
  if (openOutcome != CallOutcome::Done) return TimedOutAttempt();
  std::shared_ptr<SourceFile> src = std::move(opened->src);
  if (!src) return CountFailedAttempt();
  // The size this attempt must reach before the file may be called complete.
  const int64_t sourceSize = opened->size;
  if (sourceSize < 0) return CountFailedAttempt();
  int err = 0;

  const bool destExists = files.IsRegularFile(destination);
  int64_t existing = 0;
  if (destExists) {
    existing = std::max<int64_t>(0, files.FileSize(destination));
    st.FileNetworkReceived = existing;
    // A destination that already has the recorded size is taken as done. After
    // a failed attempt of this file it is checked below like any other resume.
    if (existing == record_.Size && st.FileNetworkErrors == 0) {
      view.SetRowStatus(row_, msg::Stat_3);
      return AttemptResult::Done;
    }
  }

  // Never truncating: the length the open file has is the resume point, and
  // a destination to start anew was already deleted by the walk (Overwrite).
  std::unique_ptr<DestFile> dest = files.OpenDest(destination, DestOpen::OpenOrCreate, &err);
  if (!dest) return Fail(SystemErrorText(err));
  existing = dest->Size(&err);
  if (existing < 0) {
    CloseQuietly(dest);
    return Fail(SystemErrorText(err));
  }
  st.FileNetworkReceived = existing;
  if (existing > 0) st.BytesDone += record_.ResumeOffset.load();
  view.SetRowPercent(row_, PercentOf(st.FileNetworkReceived, sourceSize));

  const std::size_t alignment = std::max(kMinAlignment, src->ReadAlignment());
  // Shared with the read's helper: an abandoned read may still fill it.
  auto buffer = std::make_shared<AlignedBuffer>(static_cast<std::size_t>(kReadChunk), alignment);
  std::vector<unsigned char> destBlock;

  // Every continued attempt starts up to kOverlapWindow bytes before the
  // resume point (aligned, so reads can bypass the cache) and compares what
  // it reads with the destination; bytes from the first difference on are
  // written again.
  const int64_t resumePoint = std::min(existing, sourceSize);
  int64_t pos = 0;
  if (resumePoint > 0) {
    pos = std::max<int64_t>(0, resumePoint - kOverlapWindow);
    pos = std::min(AlignUp(pos, static_cast<int64_t>(alignment)), resumePoint);
    destBlock.resize(static_cast<std::size_t>(kTransferUnit));
  }
  bool rewriting = false;   // a difference was found: everything from it on is written
  bool repairLogged = false;
  int64_t firstDifference = 0;

  auto logRepair = [&](int64_t upTo) {
    const int64_t length = upTo - firstDifference;
    repaired_ += length;
    if (env_.logDetail)
      env_.logDetail(FormatText(msg::strLanRepaired, FormatSize(length), std::to_string(firstDifference)));
    repairLogged = true;
  };

  // One transfer unit at `at`: compared with what the destination holds
  // there (inside the window), counted, written. False on a destination failure.
  auto transferUnit = [&](int64_t at, const unsigned char* data, int64_t n) {
    int64_t writeFrom = at;
    if (at < existing && !rewriting) {
      const int64_t compareEnd = std::min(at + n, existing);
      const int64_t len = compareEnd - at;
      err = 0;
      const int64_t got = dest->ReadAt(at, destBlock.data(), len, &err);
      if (err != 0) return false;
      reread_ += len;
      const int64_t same = FirstDifference(data, destBlock.data(), std::clamp<int64_t>(got, 0, len));
      if (same < len) {
        rewriting = true;
        firstDifference = at + same;
        writeFrom = firstDifference;
      } else {
        writeFrom = compareEnd;
      }
    } else if (at < existing) {
      reread_ += std::min(at + n, existing) - at;
    }

    // Only bytes past what had arrived before count as received.
    const int64_t fresh = std::max<int64_t>(0, at + n - std::max(at, existing));
    if (fresh > 0) {
      st.BytesDone += fresh;
      st.FileNetworkReceived += fresh;
    }
    view.SetOverallProgress(rmNetwork, PercentOf(st.BytesDone, st.BytesTotal));
    view.SetRowPercent(row_, PercentOf(st.FileNetworkReceived, sourceSize));

    if (writeFrom < at + n && !dest->WriteAt(writeFrom, data + (writeFrom - at), at + n - writeFrom, &err))
      return false;
    if (rewriting && !repairLogged && at + n >= existing) logRepair(existing);
    return true;
  };

  for (;;) {
    if (record_.Status == fsPaused || (env_.cancelled && env_.cancelled())) {
      CloseQuietly(dest);
      return AttemptResult::Done;
    }
    // Asked up to the next aligned end, so a read after a short one lines up again.
    const int64_t ask = kReadChunk - pos % static_cast<int64_t>(alignment);
    struct ReadResult {
      int64_t n = 0;
      int err = 0;
    };
    auto result = std::make_shared<ReadResult>();
    const CallOutcome readOutcome = CallAbandonable(
        [src, buffer, result, pos, ask] { result->n = src->ReadAt(pos, buffer->data(), ask, &result->err); },
        env_.readTimeoutMs, stop);
    if (readOutcome == CallOutcome::Stopped) {
      CloseQuietly(dest);
      return AttemptResult::Done;
    }
    if (readOutcome != CallOutcome::Done) {
      // The next attempt opens the source afresh, as after a broken link.
      if (!dest->Close(&err)) return Fail(SystemErrorText(err));
      return TimedOutAttempt();
    }
    err = result->err;
    const int64_t n = result->n;
    if (n <= 0) {
      if (err != 0) {
        if (!dest->Close(&err)) return Fail(SystemErrorText(err));
        return CountFailedAttempt();
      }
      break;  // a read of 0 bytes: the source says it ends here
    }
    // A read may deliver fewer bytes than asked (a link that broke mid-read);
    // the next read follows on, and only a read of 0 ends the loop.
    for (int64_t off = 0; off < n; off += kTransferUnit) {
      if (off > 0 && (record_.Status == fsPaused || (env_.cancelled && env_.cancelled()))) {
        CloseQuietly(dest);
        return AttemptResult::Done;
      }
      if (!transferUnit(pos + off, buffer->data() + off, std::min(kTransferUnit, n - off))) {
        const int e = err;
        CloseQuietly(dest);
        return Fail(SystemErrorText(e));
      }
    }
    pos += n;
  }

  // An attempt that ends short of the size the source had when it started
  // did not see the real end: it is a failed attempt, never complete.
  if (pos < sourceSize) {
    if (!dest->Close(&err)) return Fail(SystemErrorText(err));
    return CountFailedAttempt();
  }
  if (rewriting && !repairLogged) logRepair(std::min(pos, existing));

  std::time_t mtime = 0;
  if (files.ModificationTime(source, &mtime)) {
    int ignored = 0;
    dest->SetModificationTime(EvenSecondTime(mtime), &ignored);
  }
  if (!dest->Completed(&err) || !dest->Close(&err)) {
    CloseQuietly(dest);
    return Fail(SystemErrorText(err));
  }
  src.reset();

  if (record_.Status == fsPaused) return AttemptResult::Done;
  Complete();
  return AttemptResult::Done;
}

}  // namespace gleaner
