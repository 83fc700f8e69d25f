/*
 * Keeps a queue of source reads in file order: Take hands out the one at the caller's position,
 * and Ahead refills the queue from where the last read ends. A Take at another position empties
 * the queue and starts over there. The bytes handed out last stay untouched until the next Take,
 * because taken_ keeps their buffer from being reused.
 */
#include "engine/network_reads.h"

#include <utility>

#include "engine/aligned_buffer.h"

namespace gleaner {

NetworkReads::NetworkReads(std::shared_ptr<SourceFile> source, std::size_t alignment, int64_t chunk, int depth)
    : source_(std::move(source)),
      alignment_(alignment),
      chunk_(chunk),
      depth_(static_cast<std::size_t>(depth < 1 ? 1 : depth)) {}

NetworkReads::~NetworkReads() { Drop(); }

std::shared_ptr<AlignedBuffer> NetworkReads::FreeBuffer() {
  for (const auto& b : buffers_)
    if (b.use_count() == 1) return b;
  buffers_.push_back(std::make_shared<AlignedBuffer>(static_cast<std::size_t>(chunk_), alignment_));
  return buffers_.back();
}

void NetworkReads::Start(int64_t at) {
  Read r;
  r.at = at;
  // With a chunk of 294912 and an alignment of 4096, a read at 1000 asks for 293912 bytes and ends
  // at 294912, so the next one starts aligned.
  r.len = chunk_ - at % static_cast<int64_t>(alignment_);
  r.buffer = FreeBuffer();
  r.result = std::make_shared<Result>();
  // The call owns what it touches: abandoned, it still fills only its own buffer.
  r.call = std::make_unique<PendingCall>([src = source_, into = r.buffer, res = r.result, at, len = r.len] {
    res->n = src->ReadAt(at, into->data(), len, &res->err);
  });
  end_ = at + r.len;
  reads_.push_back(std::move(r));
}

NetworkReads::Got NetworkReads::Take(int64_t pos, int64_t timeoutMs, const std::function<bool()>& stop) {
  taken_.reset();
  if (reads_.empty() || reads_.front().at != pos) {
    Drop();
    Start(pos);
  }
  Read head = std::move(reads_.front());
  reads_.pop_front();
  Got got;
  got.asked = head.len;
  got.outcome = head.call->Wait(timeoutMs, stop);
  head.call.reset();  // given back, or abandoned when the wait ended first
  // The result is not looked at here, since an abandoned call may still be writing it; data stays
  // null.
  if (got.outcome != CallOutcome::Done) return got;
  got.n = head.result->n;
  got.err = head.result->err;
  taken_ = std::move(head.buffer);
  got.data = taken_->data();
  return got;
}

void NetworkReads::Ahead(int64_t limit) {
  if (end_ < 0) return;  // nothing asked yet: Take starts the first
  while (reads_.size() < depth_ && end_ < limit) Start(end_);
}

void NetworkReads::Drop() {
  reads_.clear();
  end_ = -1;
}

}  // namespace gleaner
