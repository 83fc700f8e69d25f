/*
 * Turns a FileError into the run log's text: the step picks the sentence, and the reason put into
 * it is the engine's own text or, failing that, the text for the error number.
 */
#include "engine/file_error.h"

#include <cerrno>
#include <system_error>

#include "engine/file_layer.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"

namespace gleaner {

std::string ErrnoText(int err) {
  // The file layer's own negative codes are caught first, as the system's error texts don't know
  // them.
  if (err == kErrNotRegularFile) return "not a regular file";
  if (err == kErrLinkInPath) return "a link where a folder should be";
  if (err == kErrNotListedFile) return "another file than the one listed (moved or replaced since)";
  // Code 0 would otherwise read as success in a line that reports a failure.
  return std::generic_category().message(err ? err : EIO);
}

std::string FileError::Reason() const { return text.empty() ? ErrnoText(err) : text; }

std::string FileErrorMessage(const FileError& e) {
  std::string path = e.path;
  switch (e.step) {
    case FileStep::OpenSource:
      return FormatText(msg::ErrSourceOpen, path, e.Reason());
    case FileStep::OpenDestination:
      return FormatText(msg::ErrDestOpen, path, e.Reason());
    case FileStep::MakeFolder:
      // "/a/b/" is shown as "/a/b", while a lone "/" stays whole.
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      return FormatText(msg::ErrDestFolder, path, e.Reason());
    case FileStep::WriteDestination:
    case FileStep::Flush:
      return FormatText(msg::ErrDestWrite, path, e.Reason());
    // These steps have no sentence of their own: the bare reason is returned, without the path.
    case FileStep::ReadSource:
    case FileStep::Refused:
    case FileStep::None:
      break;
  }
  return e.Reason();
}

}  // namespace gleaner
