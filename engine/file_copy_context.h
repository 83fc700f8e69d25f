#pragma once
// What a per-file copier needs of its run, and no more: the file layers, the
// cancel and the wait, the log, the run's books and its events, and the
// record it copies, and the conflict question.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/file_error.h"
#include "engine/file_layer.h"
#include "engine/job_model.h"
#include "engine/run_books.h"
#include "engine/run_events.h"

namespace gleaner {

struct FileCopyContext {
  FileLayer& files;      // the run's view of the files
  FileLayer& sideFiles;  // rescue maps and lists (synced as they are written)
  RunBooks& books;
  FileRecord& record;    // the record being copied
  std::function<bool()> cancelled{};    // the run must stop (waits first while it is held)
  std::function<bool()> stopping{};     // the worker was told to stop (never waits)
  std::function<bool(int64_t)> wait{};  // a pause that ends at once on cancel (false then)
  std::function<void(const std::string&)> logMessage{};  // event row and "### " line
  std::function<void(const std::string&)> logDetail{};   // event row and "   # " line
  std::function<void(RunEvent)> publish{};
  // The record failed: at a file step, or with a message.
  std::function<void(int, const FileError&)> failStep{};
  std::function<void(int, const std::string&)> failWith{};
  // The destination is the source itself: refused (logged, failed); true then.
  std::function<bool(int, const std::string&, const std::string&)> refuseSameFile{};
  // Something is at *dest already: the answer to the conflict question (an
  // earlier "... all" answer stands, else the user is asked); on Rename
  // *dest gets the name chosen. Empty when the run was cancelled meanwhile.
  std::function<std::optional<ConflictAnswer>(std::string* dest, const std::string& source)> conflict{};
};

}  // namespace gleaner
