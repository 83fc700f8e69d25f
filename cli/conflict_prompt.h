#pragma once
// The destination-conflict question on the terminal: the seven choices of the
// conflict dialog (six answers and Cancel), Rename asking for the new name by
// the dialog's rules. The engine asks on its worker thread; the question is
// handed to the main thread, which prompts and posts the answer.
#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "engine/services.h"

namespace gleaner::cli {

struct PromptResult {
  bool cancel = false;  // a confirmed cancel of the whole run
  ConflictAnswer answer = ConflictAnswer::Overwrite;
  std::string newDestination;  // ConflictAnswer::Rename only
};

// Asks on out/in until an answer is given. End of input counts as a confirmed
// cancel: nobody is there to answer, and guessing could overwrite a file.
PromptResult PromptConflict(std::istream& in, std::ostream& out, const std::string& destination,
                            const std::string& source);

// The answer a non-interactive policy gives. Rename picks the first free
// name "name (N).ext" in the destination's folder (exists tells what is taken).
template <typename ExistsFn>
PromptResult PolicyAnswer(OnExists policy, const std::string& destination, ExistsFn exists);

// "a/b/name (N).ext" for the first N >= 2 that does not exist.
template <typename ExistsFn>
std::string FreeName(const std::string& destination, ExistsFn exists) {
  auto slash = destination.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  std::string name = destination.substr(folder.size());
  auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string stem = name.substr(0, dot), ext = name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(candidate)) return candidate;
  }
}

template <typename ExistsFn>
PromptResult PolicyAnswer(OnExists policy, const std::string& destination, ExistsFn exists) {
  PromptResult r;
  switch (policy) {
    case OnExists::Overwrite: r.answer = ConflictAnswer::OverwriteAll; break;
    case OnExists::Skip: r.answer = ConflictAnswer::SkipAll; break;
    case OnExists::Append: r.answer = ConflictAnswer::Append; break;
    case OnExists::Rename:
      r.answer = ConflictAnswer::Rename;
      r.newDestination = FreeName(destination, exists);
      break;
    case OnExists::Ask: r.cancel = true; break;  // never called for Ask
  }
  return r;
}

// The engine's presenter: records the question and wakes the main thread.
class QueuedConflicts : public ConflictPresenter {
 public:
  void PresentConflict(const std::string& destination, const std::string& source) override;
  // Main thread: takes the pending question, if any.
  struct Question {
    std::string destination, source;
  };
  std::optional<Question> Take();
  // Main thread: waits up to ms for a question (or a Wake()).
  void WaitFor(int ms);
  void Wake();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Question> pending_;
  bool woken_ = false;
};

}  // namespace gleaner::cli
