#include "engine/network_copy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "engine/network_reads.h"
#include "engine/run_lines.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

constexpr std::size_t kMinAlignment = 4096;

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

std::time_t EvenSecondTime(std::time_t t) {
  std::time_t odd = t % 2;
  if (odd < 0) odd += 2;
  return t - odd;
}

NetworkCopy::NetworkCopy(const FileCopyContext& c, NetworkRules rules, int row)
    : c_(c), rules_(std::move(rules)), record_(c.record), row_(row), books_(c.books) {}

bool NetworkCopy::Stopped() const { return record_.Status == FileStatus::Paused || (c_.cancelled && c_.cancelled()); }

bool NetworkCopy::Wait(int64_t ms) const { return c_.wait ? c_.wait(ms) : !(c_.cancelled && c_.cancelled()); }

AttemptResult NetworkCopy::CountFailedAttempt() {
  books_.AttemptFailed(row_);
  return AttemptResult::FailedAttempt;
}

AttemptResult NetworkCopy::TimedOutAttempt() {
  ++timedOut_;
  // Said once per file: a dead share is retried without end, and its lines must not grow with it.
  if (c_.logDetail && timedOut_ == 1) {
    if (AbandonedCalls() >= kMaxAbandoned)
      c_.logDetail(FormatText(msg::LanStuckReads, AbandonedCalls()));
    else
      c_.logDetail(FormatText(msg::LanReadTimeout, std::to_string(rules_.readTimeoutMs / 1000)));
  }
  return CountFailedAttempt();
}

AttemptResult NetworkCopy::Fail(std::string reason) {
  error_ = FileError{FileStep::Refused, 0, destination_, std::move(reason)};
  return AttemptResult::Error;
}

AttemptResult NetworkCopy::Fail(FileStep step, int err) {
  error_ = FileError{step, err, destination_};
  return AttemptResult::Error;
}

void NetworkCopy::Publish(RunEvent e) {
  e.mode = RunMode::Network;
  e.record = row_;
  c_.publish(std::move(e));
}

AttemptResult NetworkCopy::Attempt(const std::string& source, const std::string& destination) {
  FileLayer& files = c_.files;
  error_ = {};
  destination_ = destination;

  Publish({.what = ev::FileWorking{}});

  // The same file under another name (a link, a second mount) would be
  // truncated by the copy: refuse it before anything is opened.
  if (source == destination || files.SameFile(source, destination)) return Fail(TranslatedText(msg::CopyToItself));

  // A paused file stops here even while its source cannot be reached, so a
  // pause never leaves the walk retrying an unreachable file.
  if (record_.Status == FileStatus::Paused) return AttemptResult::Done;

  // Opening and reading a share can block for as long as its link is down:
  // those calls run on a helper thread, waited for up to the timeout and
  // never past a pause or cancel. What they own is shared with the helper,
  // so an abandoned call finishes on its own and its result goes nowhere.
  auto stop = [this] { return record_.Status == FileStatus::Paused || (c_.cancelled && c_.cancelled()); };
  struct Opened {
    std::shared_ptr<SourceFile> src;
    int64_t size = -1;
  };
  auto opened = std::make_shared<Opened>();
  FileLayer* layer = &files;
  const bool bypass = rules_.bypassCache;
  const CallOutcome openOutcome = CallAbandonable(
      [opened, layer, source, bypass] {
        int e = 0;
        opened->src = layer->OpenSource(source, bypass, &e);
        if (opened->src) opened->size = opened->src->Size(&e);
      },
      rules_.readTimeoutMs, stop);
  if (openOutcome == CallOutcome::Stopped) return AttemptResult::Done;
  if (openOutcome != CallOutcome::Done) return TimedOutAttempt();
  std::shared_ptr<SourceFile> src = std::move(opened->src);
  // A cancel that came while the open was under way is honoured before
  // anything is written or counted.
  if (c_.cancelled && c_.cancelled()) return AttemptResult::Done;
  if (!src) return CountFailedAttempt();
  // The size this attempt must reach before the file may be called complete.
  const int64_t sourceSize = opened->size;
  if (sourceSize < 0) return CountFailedAttempt();
  int err = 0;

  // A destination that exists is continued (Append, or a name given by
  // Rename): even one of the recorded size is checked against the source
  // below like any other resume, never taken as done unseen.
  int64_t existing = 0;
  // Never truncating: the length the open file has is the resume point, and
  // a destination to start anew was already deleted by the walk (Overwrite).
  std::unique_ptr<DestFile> dest = files.OpenDest(destination, DestOpen::OpenOrCreate, &err);
  if (!dest) return Fail(FileStep::OpenDestination, err);
  existing = dest->Size(&err);
  if (existing < 0) {
    CloseQuietly(dest);
    return Fail(FileStep::WriteDestination, err);
  }
  if (existing > sourceSize) {
    // Not a part of this source: continuing it would call it complete.
    CloseQuietly(dest);
    return Fail(FormatText(msg::DestLonger, FormatSize(existing), FormatSize(sourceSize)));
  }
  // What this record's own attempts wrote (an earlier attempt, or the run
  // before a pause: the record names that file) goes on after a check of its
  // last part. Any other existing file, an Append onto another or an older
  // one, is compared with the source whole before anything is written.
  const std::shared_ptr<const CopyMade> made = record_.Copy();
  FileIdentity here{};
  const bool named = files.Identify(destination, &here);
  const bool own = existing == 0 || (made && named && made->path == destination && made->copy.inode == here.inode &&
                                     made->copy.device == here.device);
  auto nameOwn = [&] {
    if (named) record_.SetCopy(std::make_shared<const CopyMade>(CopyMade{.path = destination, .copy = here}));
  };
  if (own) nameOwn();
  bool compareSaid = own;
  // What arrived before is done, but was not read by this attempt (counted
  // once, whichever attempt finds it).
  // What this process wrote is known even before it reached the disk.
  const int64_t known = std::max(record_.ResumeOffset.load(), written_);
  books_.Received(record_, existing, std::min(existing, known));
  books_.FileProgress(row_, PercentOf(books_.FileReceived(), sourceSize));

  const std::size_t alignment = std::max(kMinAlignment, src->ReadAlignment());
  NetworkReads reads(src, alignment, kReadChunk, kReadsInFlight);
  std::vector<unsigned char> destBlock;

  // Every continued attempt starts up to kOverlapWindow bytes before the
  // resume point (aligned, so reads can bypass the cache) and compares what
  // it reads with the destination; bytes from the first difference on are
  // written again.
  const int64_t resumePoint = std::min(existing, sourceSize);
  // An own copy a resume continues is checked from before the point its
  // journal knew, whatever its length says (the last writes of a run cut
  // short need not have reached its disk).
  const int64_t checkFrom = own && known > 0 ? std::min(resumePoint, known) : resumePoint;
  int64_t pos = 0;
  if (resumePoint > 0) {
    pos = own ? std::max<int64_t>(0, checkFrom - kOverlapWindow) : 0;
    pos = std::min(AlignUp(pos, static_cast<int64_t>(alignment)), resumePoint);
    destBlock.resize(static_cast<std::size_t>(kTransferUnit));
  }
  bool rewriting = false;   // a difference was found: everything from it on is written
  bool repairLogged = false;
  int64_t firstDifference = 0;

  auto logRepair = [&](int64_t upTo) {
    const int64_t length = upTo - firstDifference;
    repaired_ += length;
    if (c_.logDetail)
      c_.logDetail(FormatText(msg::LanRepaired, FormatSize(length), std::to_string(firstDifference)));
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
    // New or read again to compare: the link delivered it to this run.
    books_.Arrived(record_, n, fresh, at + n);
    books_.Progress(row_, PercentOf(books_.FileReceived(), sourceSize));

    if (writeFrom < at + n && !dest->WriteAt(writeFrom, data + (writeFrom - at), at + n - writeFrom, &err))
      return false;
    // How far the copy holds the source (the journal's position follows at
    // the next durable point; a resume checks the window before it again).
    written_ = std::max(written_, at + n);
    if (rules_.durableEveryMs <= 0 && at + n > record_.ResumeOffset.load()) record_.ResumeOffset = at + n;
    if (rewriting && !repairLogged && at + n >= existing) logRepair(existing);
    if (!compareSaid && (rewriting || at + n >= existing)) {
      // The whole existing part was compared (up to its first difference):
      // said, and from here on the file is this record's own.
      compareSaid = true;
      const int64_t upTo = rewriting ? firstDifference : existing;
      if (c_.logDetail)
        c_.logDetail(FormatText(msg::AppendCompared, FormatSize(upTo), destination, std::to_string(upTo)));
      nameOwn();
    }
    return true;
  };

  // Nothing is written past the size the file system gives: a source whose
  // reads go on beyond it (one that never returns 0) ends there and is reported.
  int64_t limit = sourceSize;
  // Zero pages are read again while the copy goes on. A re-read that failed
  // is a failed attempt (the next one checks them again); a cancel during
  // its pause ends the attempt.
  std::function<int64_t()> clock = rules_.clockMs;
  if (!clock)
    clock = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  ZeroRecheck recheck(ZeroRecheckEnv{src, *dest, alignment, rules_.readTimeoutMs, stop, [this](int64_t ms) { return Wait(ms); }, clock, c_.logDetail},
                      zeroPages_, pos);
  using Recheck = ZeroRecheck::Result;
  auto EndAfterRecheck = [&](Recheck r) {
    if (r == Recheck::Cancelled) {
      CloseQuietly(dest);
      return AttemptResult::Done;
    }
    if (r == Recheck::DestFailed) {
      const int e = recheck.Errno();
      CloseQuietly(dest);
      return Fail(FileStep::WriteDestination, e);
    }
    if (!dest->Close(&err)) return Fail(FileStep::WriteDestination, err);
    return r == Recheck::TimedOut ? TimedOutAttempt() : CountFailedAttempt();
  };

  for (;;) {
    if (record_.Status == FileStatus::Paused || (c_.cancelled && c_.cancelled())) {
      CloseQuietly(dest);
      return AttemptResult::Done;
    }
    // Usually in flight since earlier chunks were written; else made now.
    const NetworkReads::Got got = reads.Take(pos, rules_.readTimeoutMs, stop);
    if (got.outcome == CallOutcome::Stopped) {
      CloseQuietly(dest);
      return AttemptResult::Done;
    }
    if (got.outcome != CallOutcome::Done) {
      // The next attempt opens the source afresh, as after a broken link.
      if (!dest->Close(&err)) return Fail(FileStep::WriteDestination, err);
      return TimedOutAttempt();
    }
    err = got.err;
    int64_t n = got.n;
    if (c_.cancelled && c_.cancelled()) {
      CloseQuietly(dest);
      return AttemptResult::Done;
    }
    if (n <= 0) {
      if (err != 0) {
        if (!dest->Close(&err)) return Fail(FileStep::WriteDestination, err);
        return CountFailedAttempt();
      }
      break;  // a read of 0 bytes: the source says it ends here
    }
    bool overflow = false;
    if (n > limit - pos) {
      int serr = 0;
      limit = std::max(limit, src->Size(&serr));  // a file that grows is still read to its end
      if (n > limit - pos) {
        n = limit - pos;
        overflow = true;
      }
    }
    // The next reads are outstanding while this chunk is compared and
    // written: the link never waits for the destination. Only after a full
    // read (a short one may be a link breaking) and never past the size.
    if (n == got.asked && !overflow) reads.Ahead(limit);
    // Its zero pages are noted, and those that have waited out their pause
    // are read again beside the copy.
    zeroPages_.Note(pos, got.data, n);
    recheck.Noted(pos + n);
    if (const Recheck r = recheck.Step(); r != Recheck::Ok) return EndAfterRecheck(r);
    // A read may deliver fewer bytes than asked (a link that broke mid-read);
    // the next read follows on, and only a read of 0 ends the loop.
    for (int64_t off = 0; off < n; off += kTransferUnit) {
      if (off > 0 && (record_.Status == FileStatus::Paused || (c_.cancelled && c_.cancelled()))) {
        CloseQuietly(dest);
        return AttemptResult::Done;
      }
      if (!transferUnit(pos + off, got.data + off, std::min(kTransferUnit, n - off))) {
        const int e = err;
        CloseQuietly(dest);
        return Fail(FileStep::WriteDestination, e);
      }
    }
    pos += n;
    if (rules_.durableEveryMs > 0) {
      const int64_t now = clock();
      if (lastDurableMs_ < 0) lastDurableMs_ = now;
      if (now - lastDurableMs_ >= rules_.durableEveryMs) {
        // Forced to the disk first; only then may the journal vouch for it.
        if (!dest->Sync(&err)) {
          const int e = err;
          CloseQuietly(dest);
          return Fail(FileStep::WriteDestination, e);
        }
        lastDurableMs_ = now;
        if (written_ > record_.ResumeOffset.load()) record_.ResumeOffset = written_;
      }
    }
    if (overflow) {
      CloseQuietly(dest);
      return Fail(FormatText(msg::DeliversPastSize, std::to_string(limit)));
    }
    if (zeroPages_.Count() > kMaxZeroRanges) {
      if (const Recheck r = recheck.Finish(pos); r != Recheck::Ok) return EndAfterRecheck(r);
    }
  }

  // An attempt that ends short of the size the source had when it started
  // did not see the real end: it is a failed attempt, never complete.
  if (pos < sourceSize) {
    if (!dest->Close(&err)) return Fail(FileStep::WriteDestination, err);
    return CountFailedAttempt();
  }
  if (rewriting && !repairLogged) logRepair(std::min(pos, existing));
  // Flushing a large file to its disk takes about as long as the pause the
  // last zero pages must wait: it is made first, and made again only when
  // their re-read wrote something.
  bool flushed = false;
  if (!recheck.Idle()) {
    if (!dest->Completed(&err)) {
      const int e = err;
      CloseQuietly(dest);
      return Fail(FileStep::WriteDestination, e);
    }
    flushed = true;
  }
  const int64_t repairedBefore = zeroPages_.repaired;
  if (const Recheck r = recheck.Finish(INT64_MAX); r != Recheck::Ok) return EndAfterRecheck(r);
  if (zeroPages_.repaired != repairedBefore) flushed = false;

  std::time_t mtime = 0;
  if (files.ModificationTime(source, &mtime)) {
    int ignored = 0;
    dest->SetModificationTime(EvenSecondTime(mtime), &ignored);
  }
  // The source's permission bits, never wider (the copy was the owner's alone so far).
  if (uint32_t mode = 0; src->Attributes(&mode, nullptr) && !dest->SetPermissions(mode, &err)) {
    const int e = err;
    CloseQuietly(dest);
    return Fail(FileStep::WriteDestination, e);
  }
  if ((!flushed && !dest->Completed(&err)) || !dest->Close(&err)) {
    const int e = err;
    CloseQuietly(dest);
    return Fail(FileStep::WriteDestination, e);
  }
  src.reset();

  if (record_.Status == FileStatus::Paused) return AttemptResult::Done;
  books_.Complete(row_, record_, false);
  return AttemptResult::Done;
}

}  // namespace gleaner
