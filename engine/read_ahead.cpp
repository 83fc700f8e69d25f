#include "engine/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace gleaner {

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

struct Chunk {
  int64_t start = 0;
  int64_t want = 0;
  int64_t got = 0;  // bytes delivered from start on
  bool done = false;
  bool failed = false;  // the bytes from start+got to start+want could not be read
  bool lent = false;    // a part of it was lent (its read's figures went with it)
  int64_t micros = 0;   // the physical reads' duration
  Buffer data;
  int64_t capacity = 0;
};

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct ReadAhead::Shared {
  PhysicalRead read;
  MicroClock clock;
  int64_t align = 4096;
  ReadAheadTuning tuning;

  std::mutex m;
  std::condition_variable cv;
  // Chunks in file order, each starting where the one before ends; the last
  // may still be in flight. They cover [front().start, next).
  std::deque<std::shared_ptr<Chunk>> chunks;
  int64_t next = -1;   // offset of the next physical read; -1 before the first
  int64_t length = 0;  // length of the next physical read
  bool armed = false;  // large reads may go on past `next`
  bool atEnd = false;  // a physical read met the end of the file
  int64_t failStart = -1, failEnd = -1;  // what the last failed large read could not deliver
  int64_t rearmAt = -1;                  // large reads again from here on (failEnd or past it)
  int failedInARow = 0;                  // failed large reads, each within maxBackoff of the one before
  uint64_t generation = 0;               // changes when the chunks are dropped for a jump
  bool stop = false;
  bool threadStarted = false;
  bool reading = false;  // a physical read is in flight
  int64_t needUpTo = 0;  // end of the request waiting for data
  double bytesPerUs = 0;
  int64_t physicalReads = 0;
  int64_t failedReads = 0;
  // Free buffers and their capacities: as many as a copy can hold lent at
  // once (two chunks here, a few queued for its hash), so none is made anew.
  std::vector<std::pair<Buffer, int64_t>> pool;
  // Chunks used up while a part of them was still lent: their buffers go
  // back to the pool once nobody holds them.
  std::vector<std::shared_ptr<Chunk>> lent;

  int64_t AlignDown(int64_t v) const { return v / align * align; }
  int64_t Clamp(int64_t v) const {
    v = std::clamp(v, tuning.minChunk, tuning.maxChunk);
    return std::max(align, AlignDown(v));
  }

  bool WantsRead() const {
    if (!armed || atEnd || next < 0) return false;
    for (const auto& c : chunks)
      if (!c->done) return false;  // one physical read at a time
    return chunks.size() < 2 || next < needUpTo;  // one being used, one read ahead
  }

  // Under the lock: the next chunk, appended and marked in flight.
  std::shared_ptr<Chunk> StartChunkLocked() {
    for (auto it = lent.begin(); it != lent.end();) {
      if (it->use_count() == 1) {  // nobody holds it any more, and nobody can take it again
        Recycle(*it);
        it = lent.erase(it);
      } else {
        ++it;
      }
    }
    auto c = std::make_shared<Chunk>();
    c->start = next;
    c->want = length;
    auto it = std::find_if(pool.begin(), pool.end(), [&](const auto& b) { return b.second >= c->want; });
    if (it != pool.end()) {
      c->data = std::move(it->first);
      c->capacity = it->second;
      pool.erase(it);
    }
    chunks.push_back(c);
    next += c->want;
    reading = true;
    return c;
  }

  // Outside the lock: the physical reads of one chunk. Returns its duration.
  int64_t Fill(Chunk& c, int64_t* reads) {
    if (!c.data) {
      c.data.reset(static_cast<char*>(std::aligned_alloc(static_cast<size_t>(align), static_cast<size_t>(c.want))));
      c.capacity = c.want;
      if (!c.data) {
        c.failed = true;
        return 0;
      }
    }
    const int64_t t0 = clock();
    while (c.got < c.want) {
      int err = 0;
      const int64_t r = read(c.start + c.got, c.data.get() + c.got, c.want - c.got, &err);
      ++*reads;
      if (r < 0) {
        c.failed = true;
        break;
      }
      if (r == 0) break;
      c.got += std::min(r, c.want - c.got);
      if (c.got % align != 0) break;  // a partial sector: the end of the file
    }
    return clock() - t0;
  }

  void FinishLocked(const std::shared_ptr<Chunk>& c, uint64_t gen, int64_t us, int64_t reads) {
    reading = false;
    physicalReads += reads;
    c->done = true;
    c->micros = us;
    if (c->failed) {
      ++failedReads;
      // Never asked again in one large read: the caller reads this range itself.
      // A failure within maxBackoff of where large reads came back after the
      // last one is damage that goes on: the distance to the next large read
      // doubles with each such failure. The first costs no distance (a disk
      // that fails once is read at full speed after it).
      failedInARow = rearmAt >= 0 && c->start - rearmAt < tuning.maxBackoff ? failedInARow + 1 : 1;
      failStart = c->start + c->got;
      failEnd = c->start + c->want;
      int64_t gap = 0;
      for (int i = 1; i < failedInARow && gap < tuning.maxBackoff; ++i)
        gap = std::min(tuning.maxBackoff, gap == 0 ? tuning.minChunk : gap * 2);
      rearmAt = failEnd + gap;
      length = Clamp(tuning.minChunk);
      if (gen == generation) armed = false;
    } else {
      if (c->got < c->want && gen == generation) atEnd = true;
      if (c->got >= std::min<int64_t>(c->want, tuning.minChunk)) {
        const double speed = us > 0 ? static_cast<double>(c->got) / static_cast<double>(us) : 0;
        // A slower read is believed at once (a pause must not wait for the
        // next long read); a faster one only half way.
        if (speed > 0) bytesPerUs = bytesPerUs > 0 && speed > bytesPerUs ? (bytesPerUs + speed) / 2 : speed;
        // Sized to the measured speed, at most doubling from one read to the next.
        int64_t wanted = speed > 0 ? static_cast<int64_t>(bytesPerUs * static_cast<double>(tuning.targetUs))
                                   : c->want * 2;
        length = Clamp(std::min(wanted, c->want * 2));
      }
    }
    cv.notify_all();
  }

  void Recycle(std::shared_ptr<Chunk>& c) {
    if (c->data && c.use_count() > 1 && c->lent) {
      lent.push_back(c);
      return;
    }
    if (c->data && c.use_count() == 1) {
      pool.emplace_back(std::move(c->data), c->capacity);
      if (pool.size() > 6) {
        auto smallest = std::min_element(pool.begin(), pool.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
        pool.erase(smallest);
      }
    }
  }

  // Drops what is held and starts again at `offset`.
  void ResetLocked(int64_t offset) {
    for (auto& c : chunks)
      if (c->done) Recycle(c);
    chunks.clear();
    ++generation;
    next = AlignDown(offset);
    armed = true;
    atEnd = false;
    cv.notify_all();
  }

  const Chunk* Find(int64_t pos) const {
    for (const auto& c : chunks)
      if (pos >= c->start && pos < c->start + c->want) return c.get();
    return nullptr;
  }
};

namespace {

void Loop(std::shared_ptr<ReadAhead::Shared> sh) {
  std::unique_lock lk(sh->m);
  for (;;) {
    sh->cv.wait(lk, [&] { return sh->stop || sh->WantsRead(); });
    if (sh->stop) break;
    std::shared_ptr<Chunk> c = sh->StartChunkLocked();
    const uint64_t gen = sh->generation;
    lk.unlock();
    int64_t reads = 0;
    const int64_t us = sh->Fill(*c, &reads);
    lk.lock();
    sh->FinishLocked(c, gen, us, reads);
  }
}

}  // namespace

ReadAhead::ReadAhead(PhysicalRead read, std::size_t align, ReadAheadTuning tuning, MicroClock clock)
    : sh_(std::make_shared<Shared>()) {
  sh_->read = std::move(read);
  sh_->clock = clock ? std::move(clock) : MicroClock(SteadyMicros);
  sh_->align = static_cast<int64_t>(std::max<std::size_t>(align, 512));
  if (tuning.minChunk < sh_->align) tuning.minChunk = sh_->align;
  if (tuning.maxChunk < tuning.minChunk) tuning.maxChunk = tuning.minChunk;
  sh_->tuning = tuning;
  sh_->length = sh_->Clamp(tuning.minChunk);
}

ReadAhead::~ReadAhead() {
  std::unique_lock lk(sh_->m);
  sh_->stop = true;
  sh_->cv.notify_all();
  if (!sh_->threadStarted) return;
  // A read in flight is waited for briefly (a test's fake medium answers at
  // once); one that does not come back is left to finish on its own thread.
  const bool idle = sh_->cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return !sh_->reading; });
  lk.unlock();
  if (thread_.joinable()) {
    if (idle)
      thread_.join();
    else
      thread_.detach();
  }
}

// Under the lock: waits until [offset, *end) is held in done chunks, *end
// cut short at the end of the file. False when the caller must read the
// range itself.
bool ReadAhead::Hold(std::unique_lock<std::mutex>& lk, int64_t offset, int64_t* endp) {
  Shared& s = *sh_;
  int64_t end = *endp;
  if (s.failStart >= 0) {
    if (offset < s.failEnd && end > s.failStart) return false;  // touches what a large read could not deliver
    if (offset >= s.rearmAt) {
      // Past the failing region (and the back-off): large reads again, small first.
      s.failStart = s.failEnd = -1;  // rearmAt stays: how near the next failure is
      s.length = s.Clamp(s.tuning.minChunk);
      s.ResetLocked(offset);
    } else if (offset >= s.failEnd) {
      return false;  // backing off: read by the caller
    }
  }
  const bool covered = !s.chunks.empty() && offset >= s.chunks.front()->start && offset < s.next;
  if (!covered) {
    if (s.failStart >= 0) return false;  // before a failure: no new large reads there
    if (!(s.next >= 0 && offset == s.next && s.armed)) s.ResetLocked(offset);
  }

  int64_t pos = offset;
  for (;;) {
    const Chunk* c = s.Find(pos);
    if (!c) {
      if (pos < s.next || !s.armed) return false;
      if (s.atEnd) {
        end = pos;  // the end of the file
        break;
      }
      if (!s.threadStarted && s.physicalReads == 0 && !s.reading) {
        // The first read is made here: a small file needs no thread.
        std::shared_ptr<Chunk> first = s.StartChunkLocked();
        const uint64_t gen = s.generation;
        lk.unlock();
        int64_t reads = 0;
        const int64_t us = s.Fill(*first, &reads);
        lk.lock();
        s.FinishLocked(first, gen, us, reads);
        continue;
      }
      s.needUpTo = end;
      if (!s.threadStarted) {
        s.threadStarted = true;
        thread_ = std::thread(Loop, sh_);
      }
      s.cv.notify_all();  // the thread may be waiting for room
      s.cv.wait(lk);
      if (s.stop) return false;
      continue;
    }
    if (!c->done) {
      if (!s.threadStarted) return false;  // cannot happen: only the thread leaves chunks in flight
      s.cv.wait(lk);
      continue;
    }
    const int64_t validEnd = c->start + c->got;
    if (pos < validEnd) {
      pos = std::min(end, validEnd);
      if (pos == end) break;
      continue;
    }
    if (c->failed) return false;
    end = pos;  // a short chunk: the end of the file
    break;
  }
  *endp = end;
  return true;
}

// Under the lock: the chunks wholly before `end` are used up.
void ReadAhead::UsedUpTo(int64_t end) {
  Shared& s = *sh_;
  bool freed = false;
  while (!s.chunks.empty() && s.chunks.front()->done && s.chunks.front()->got == s.chunks.front()->want &&
         s.chunks.front()->start + s.chunks.front()->want <= end) {
    s.Recycle(s.chunks.front());
    s.chunks.pop_front();
    freed = true;
  }
  // Only room made wakes the thread: a wake-up for each small request would
  // cost two system calls and a thread switch per block.
  if (freed) s.cv.notify_all();
}

bool ReadAhead::Read(int64_t offset, void* buf, int64_t len, int64_t* n) {
  if (len <= 0 || offset < 0) return false;
  Shared& s = *sh_;
  std::unique_lock lk(s.m);
  int64_t end = offset + len;
  if (!Hold(lk, offset, &end)) return false;
  // Everything asked for is held: copy it out.
  char* out = static_cast<char*>(buf);
  for (int64_t pos = offset; pos < end;) {
    const Chunk* c = s.Find(pos);
    const int64_t take = std::min(end, c->start + c->got) - pos;
    std::memcpy(out + (pos - offset), c->data.get() + (pos - c->start), static_cast<size_t>(take));
    pos += take;
  }
  UsedUpTo(end);
  *n = end - offset;
  return true;
}

bool ReadAhead::Lend(int64_t offset, int64_t maxLen, LentBytes* out) {
  if (maxLen <= 0 || offset < 0) return false;
  Shared& s = *sh_;
  std::unique_lock lk(s.m);
  int64_t end = offset + 1;  // the chunk that holds offset, whatever its length
  if (!Hold(lk, offset, &end)) return false;
  *out = LentBytes{};
  if (end == offset) return true;  // the end of the file
  std::shared_ptr<Chunk> c;
  for (const auto& k : s.chunks)
    if (offset >= k->start && offset < k->start + k->got) c = k;
  const int64_t held = c->start + c->got - offset;
  out->len = std::min(maxLen, held);
  out->more = held > maxLen;
  out->data = c->data.get() + (offset - c->start);
  if (!c->lent) {
    // The physical read's own figures, once per read: what was waited for
    // here says little while reads run ahead.
    c->lent = true;
    out->readBytes = c->got;
    out->readMicros = c->micros;
  }
  out->keep = std::shared_ptr<const void>(c, out->data);
  UsedUpTo(offset + out->len);
  return true;
}

int64_t ReadAhead::PhysicalReads() const {
  std::lock_guard lk(sh_->m);
  return sh_->physicalReads;
}

int64_t ReadAhead::FailedReads() const {
  std::lock_guard lk(sh_->m);
  return sh_->failedReads;
}

int64_t ReadAhead::NextChunk() const {
  std::lock_guard lk(sh_->m);
  return sh_->length;
}

namespace {

// The inner source is shared with the read-ahead's thread, and the reads of
// the read-ahead and those it leaves to the caller are made one at a time
// (a failing medium sees one request at a time). The inner source takes
// reads from several threads at once (the large reads served directly).
struct Inner {
  std::shared_ptr<SourceFile> file;
  std::mutex m;
};

class ReadAheadSource final : public SourceFile {
 public:
  ReadAheadSource(std::shared_ptr<Inner> inner, ReadAheadTuning tuning)
      : inner_(inner),
        ahead_(
            [inner](int64_t offset, void* buf, int64_t len, int* err) -> int64_t {
              std::lock_guard g(inner->m);
              int e = 0;
              const int64_t n = inner->file->ReadAt(offset, buf, len, &e);
              if (n <= 0 && e != 0) {
                *err = e;
                return -1;
              }
              return n;
            },
            inner->file->ReadAlignment(), tuning) {}

  int64_t ReadAt(int64_t offset, void* buf, int64_t len, int* err) override {
    // A caller that asks for large reads itself is served directly, and such
    // reads may run at once: the network copy keeps a few on a share's link
    // and bounds what they may spoil when the link breaks (read-ahead would
    // reach past that bound).
    if (len >= kReadAheadDirectFrom) return inner_->file->ReadAt(offset, buf, len, err);
    // Smaller reads are the read-ahead's, one caller at a time; the ones it
    // leaves to the caller reach the medium one at a time with its own.
    std::lock_guard c(callers_);
    int64_t n = 0;
    if (ahead_.Read(offset, buf, len, &n)) {
      if (err) *err = 0;
      return n;
    }
    std::lock_guard g(inner_->m);
    return inner_->file->ReadAt(offset, buf, len, err);
  }
  bool Lend(int64_t offset, int64_t maxLen, LentBytes* out) override {
    std::lock_guard c(callers_);
    return ahead_.Lend(offset, maxLen, out);
  }
  int64_t ReadUncached(int64_t offset, void* buf, int64_t len, int* err) override {
    // Never from what was read ahead: the point is a fresh read.
    std::lock_guard g(inner_->m);
    return inner_->file->ReadUncached(offset, buf, len, err);
  }
  int64_t Size(int* err) override { return inner_->file->Size(err); }
  std::size_t ReadAlignment() const override { return inner_->file->ReadAlignment(); }
  bool Attributes(uint32_t* mode, std::time_t* mtime) override { return inner_->file->Attributes(mode, mtime); }
  bool Identity(uint64_t* device, uint64_t* inode) override { return inner_->file->Identity(device, inode); }
  int64_t ReadFromDevice(int64_t offset, void* buf, int64_t len, int* err) override {
    std::lock_guard g(inner_->m);
    return inner_->file->ReadFromDevice(offset, buf, len, err);
  }
  int BlockMapError(int64_t offset) override {
    std::lock_guard g(inner_->m);
    return inner_->file->BlockMapError(offset);
  }

 private:
  std::shared_ptr<Inner> inner_;
  std::mutex callers_;
  ReadAhead ahead_;
};

}  // namespace

std::unique_ptr<SourceFile> WithReadAhead(std::unique_ptr<SourceFile> inner, ReadAheadTuning tuning) {
  auto shared = std::make_shared<Inner>();
  shared->file = std::move(inner);
  return std::make_unique<ReadAheadSource>(std::move(shared), tuning);
}

}  // namespace gleaner
