#pragma once
// What the copy task's step looks at once for a record and carries along
// its steps (the marked name, the conflict, the same-file check, the copy):
// the entry at the destination and the source, opened. A small file's copy
// is mostly these looks, so none is made twice.
#include <cerrno>
#include <memory>
#include <string>

#include "engine/file_layer.h"

namespace gleaner {

class RunWorker;
struct FileRecord;

struct RecordLooks {
  std::string plainDest;  // the usual destination, unmarked
  std::string dest;       // the destination the conflict steps meet (a marked copy's name)
  bool onMarked = false;  // dest is the marked copy an earlier run (or a colliding file) left
  bool resumed = false;   // dest is the copy a resume goes on in
  // Nothing is at dest, nor a map beside it, known without a look: a folder
  // this run made that holds only its copies at their names, and none yet
  // at this one.
  bool fresh = false;
  // What is at dest itself: 0 something (entry), ENOENT nothing, else the look failed.
  int destErr = ENOENT;
  EntryInfo entry;
  bool destExists = false;  // a file or folder there, a link followed (as Exists says)
  // The source, opened for the copy; null when it could not be (the copy
  // opens it again and says why) or the record failed here.
  std::unique_ptr<SourceFile> source;

  // Looks at path once: it becomes dest.
  void LookAt(FileLayer& files, const std::string& path);
  // Whether dest is as this look found it: nothing there.
  bool Absent(const std::string& path) const { return path == dest && destErr == ENOENT; }
  // Whether path is dest and something is, or may be, there.
  bool Present(const std::string& path) const { return path == dest && destErr != ENOENT; }
};

// Opens a waiting record's source (its open tells whether it is still
// there, and the descriptor is the copy's), or looks at another record's.
// A source gone since the list was made, or whose look fails, is the
// record's error, named with its reason and counted; a destination that is
// the source is refused.
void LookAtSource(RunWorker& w, int record, FileRecord& rec, const std::string& source, RecordLooks& l);

// Whether the destination looked at is the source (same device and inode).
bool DestinationIsSource(FileLayer& files, const RecordLooks& l, const std::string& source);

}  // namespace gleaner
