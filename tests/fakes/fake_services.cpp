/*
 * Answers conflict questions from a queue, notes requested waits without sleeping, and splits CR
 * LF text into lines. A question is recorded and its reply taken under the mutex; the reply then
 * goes to the handshake, either inline or on a new thread that the destructor joins. The waiter
 * guards its list of waits with a mutex, so a test can read it while a run goes on.
 */
#include "fakes/fake_services.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace gleaner::fakes {

FakeConflictPresenter::~FakeConflictPresenter() {
  // The threads use this object's members, so they must end before those are destroyed.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void FakeConflictPresenter::Script(std::vector<ConflictReply> replies) {
  std::lock_guard lock(mutex_);
  script_.assign(replies.begin(), replies.end());
}

std::vector<std::pair<std::string, std::string>> FakeConflictPresenter::Questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

void FakeConflictPresenter::PresentConflict(const std::string& destination, const std::string& source) {
  ConflictReply reply;
  {
    std::lock_guard lock(mutex_);
    questions_.emplace_back(destination, source);
    if (!script_.empty()) {
      reply = script_.front();
      script_.pop_front();
    }
  }
  // An inline call happens with the mutex already released, so the handshake may lead back into
  // this presenter without a deadlock.
  auto answer = [this, reply] {
    if (!handshake_) return;
    if (reply.cancel) {
      handshake_->Cancel();
    } else {
      handshake_->Answer(reply.answer, reply.renameTo);
    }
  };
  if (otherThread_) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(answer);
  } else {
    answer();
  }
}

bool FakeWaiter::WaitMs(int64_t ms, const std::atomic<bool>& cancel) {
  {
    std::lock_guard lock(mutex_);
    waits_.push_back(ms);
  }
  return !cancel.load();
}

void FakeWaiter::WaitWhileHeld(const std::atomic<bool>& hold, const std::atomic<bool>& cancel) {
  holds_++;
  while (hold.load() && !cancel.load()) std::this_thread::yield();
}

std::vector<int64_t> FakeWaiter::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::vector<std::string> ReadCrLfLines(const std::string& path) {
  std::string text = ReadWholeFile(path);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Text of a, CR LF, CR LF, b gives "a", "" and "b"; a CR LF at the very end adds no empty
    // line.
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

}  // namespace gleaner::fakes
