#include "fakes/fake_services.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gleaner::fakes {

FakeConflictPresenter::~FakeConflictPresenter() {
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

namespace {
void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        RemoveTree(path + "/" + n);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}
}  // namespace

TempDir::TempDir(const std::string& base) {
  const char* env = std::getenv("TMPDIR");
  std::string root = !base.empty() ? base : std::string(env && *env ? env : "/tmp");
  std::string tmpl = root + "/gleaner-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ReadCrLfLines(const std::string& path) {
  std::string text = ReadWholeFile(path);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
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
