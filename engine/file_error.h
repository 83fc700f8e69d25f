#pragma once
// What went wrong with a file, above the file layer: which step failed, on
// which path, and the system's error number. The damaged-media, network and
// merge copies report their failures as this one value; the run log's text
// is made from it in one place.
#include <cstdint>
#include <string>

namespace gleaner {

enum class FileStep : uint8_t {
  None,
  OpenSource,        // the source (or a copy to merge) cannot be opened or sized
  ReadSource,        // reading it failed
  OpenDestination,   // the copy (or the merge output) cannot be created or opened
  WriteDestination,  // writing, sizing or closing it failed
  Flush,             // what was written did not reach the disk
  MakeFolder,        // the destination folder cannot be created
  Refused,           // the engine refused the file; `text` says why
};

struct FileError {
  FileStep step = FileStep::None;
  int err = 0;       // errno (or kErrNotRegularFile); 0 where `text` says why
  std::string path;  // the file or folder the step concerns
  std::string text;  // a reason of the engine's own, in place of the system's

  bool Failed() const { return step != FileStep::None; }
  // Why, as the run log says it: `text`, else the system's text for err.
  std::string Reason() const;
};

// The system's text for an error number ("No space left on device"); 0 reads
// as an input/output error, kErrNotRegularFile as "not a regular file".
std::string ErrnoText(int err);

// The run log's line for a failed step of the copy task ("Error: the file
// ... cannot be opened: ...").
std::string FileErrorMessage(const FileError& e);

}  // namespace gleaner
