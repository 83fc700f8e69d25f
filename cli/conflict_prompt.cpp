/*
 * Asks what to do about a destination that already exists, and separately passes such questions
 * between threads. The prompt works on plain streams and repeats until it has a usable answer,
 * treating end of input as a cancel. The queue is a single slot guarded by a mutex:
 * PresentConflict fills it, WaitFor sleeps until it is filled, Wake is called or time runs out,
 * and Take empties it.
 */
#include "cli/conflict_prompt.h"

#include <chrono>
#include <istream>
#include <ostream>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner::cli {
namespace {

// Blanks inside the line stay, so " my file \r" becomes "my file".
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return s.substr(b);
}

// A last line without a newline is still delivered; false comes only when nothing more could be
// read.
bool ReadLine(std::istream& in, std::string* line) {
  if (!std::getline(in, *line)) return false;
  *line = Trim(*line);
  return true;
}

// OK/Cancel question; end of input is Cancel.
bool Confirm(std::istream& in, std::ostream& out, const std::string& question) {
  out << question << " [y/N] " << std::flush;
  std::string line;
  if (!ReadLine(in, &line)) return false;
  // Anything else, an empty line included, means no.
  return line == "y" || line == "Y" || line == "yes";
}

}  // namespace

PromptResult PromptConflict(std::istream& in, std::ostream& out, const std::string& destination,
                            const std::string& source) {
  // The folder keeps its slash: "/a/b.txt" splits into "/a/" and "b.txt", and a bare name leaves
  // the folder empty.
  auto slash = destination.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  const std::string currentName = destination.substr(folder.size());
  for (;;) {
    out << "\n"
        << TranslatedText(msg::CliFileExists) << "\n"
        << "  " << TranslatedText(msg::CliOverwriteLabel) << " " << EscapeControls(destination) << "\n"
        << "  " << TranslatedText(msg::CliWithFileLabel) << " " << EscapeControls(source) << "\n"
        << TranslatedText(msg::CliConflictChoices) << "\n"
        << "> " << std::flush;
    std::string line;
    // Without this exit the loop would ask forever, since every later read fails too.
    if (!ReadLine(in, &line)) return PromptResult{true, ConflictAnswer::Overwrite, {}};
    PromptResult r;
    // The dialog's buttons in its tab order.
    if (line == "1") r.answer = ConflictAnswer::Overwrite;
    else if (line == "2") r.answer = ConflictAnswer::Skip;
    else if (line == "4") r.answer = ConflictAnswer::OverwriteAll;
    else if (line == "5") r.answer = ConflictAnswer::SkipAll;
    else if (line == "6") r.answer = ConflictAnswer::Append;
    else if (line == "7") {
      if (Confirm(in, out, TranslatedText(msg::ProcessCancelConfirm))) return PromptResult{true, ConflictAnswer::Overwrite, {}};
      // Confirm returns false both for a refusal and for end of input; the stream's state tells
      // them apart.
      if (!in) return PromptResult{true, ConflictAnswer::Overwrite, {}};
      continue;
    } else if (line == "3") {
      // Rename: empty goes back to the question; a name is one name, not a path.
      out << TranslatedText(msg::CliNewName) << " [" << EscapeControls(currentName) << "] " << std::flush;
      std::string name;
      if (!ReadLine(in, &name)) return PromptResult{true, ConflictAnswer::Overwrite, {}};
      if (name.empty()) continue;
      if (name.find('/') != std::string::npos || name == "." || name == "..") {
        out << TranslatedText(msg::CliBadNewName) << "\n";
        continue;
      }
      // Keeping the current name amounts to overwriting, hence the extra question.
      if (name == currentName && !Confirm(in, out, TranslatedText(msg::ConfirmOverwrite))) {
        if (!in) return PromptResult{true, ConflictAnswer::Overwrite, {}};
        continue;
      }
      r.answer = ConflictAnswer::Rename;
      r.newDestination = folder + name;
    } else {
      continue;  // not a choice: ask again
    }
    return r;
  }
}

// A question not yet taken is replaced by the new one.
void QueuedConflicts::PresentConflict(const std::string& destination, const std::string& source) {
  std::lock_guard lock(mutex_);
  pending_ = Question{destination, source};
  cv_.notify_all();
}

std::optional<QueuedConflicts::Question> QueuedConflicts::Take() {
  std::lock_guard lock(mutex_);
  auto q = std::move(pending_);
  // A moved-from optional still holds a value, so without the reset WaitFor would return at once
  // for an old question.
  pending_.reset();
  return q;
}

void QueuedConflicts::WaitFor(int ms) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a question or Wake that came earlier is not
  // missed.
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pending_.has_value() || woken_; });
  // Only the wake flag is used up here; the question stays for Take.
  woken_ = false;
}

void QueuedConflicts::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

}  // namespace gleaner::cli
