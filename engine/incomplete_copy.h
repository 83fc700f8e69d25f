#pragma once
// A copy that did not end complete (paused, cancelled, failed, a source that
// grew) never keeps the clean name: it is marked "!_" like a damaged one,
// with a rescue map that says what it holds.
#include <string>

#include "engine/job_model.h"

namespace gleaner {

class RunWorker;

// Writes the map of an incomplete copy when it has none (a copy with bad
// ranges or areas left for a later pass keeps its own): a stopped copy's
// read part is '+' once it is on the disk, a failed one's is all '?', and a
// source that grew is to be read to its new end.
struct IncompleteMapFrom {
  // The source's size and sector size are asked of it; a share that went
  // away could hold that look for as long as it is gone, so the network task
  // takes the listed size instead.
  bool lookAtSource = true;
  // A map already there is written anew (the network task's own map, from
  // an earlier stop of the same copy), else kept.
  bool replace = false;
};
void SaveIncompleteMap(RunWorker& w, FileRecord& rec, const std::string& copy, IncompleteMapFrom from = {});

// Renames a copy to "!_" + its name, or the next free marked name (logged),
// its map with it; returns the name it has now (the old one when the rename
// failed, logged).
std::string MarkCopyName(RunWorker& w, const std::string& copy, const std::string& sourceName);

// The copy in progress when the process ends without its worker (held in a
// read that does not come back): marked "!_" like any incomplete copy, with
// a map that vouches for nothing (what the worker held in memory goes with
// the process); a map it has already stays true and follows it. Its
// journal still names it by its inode: a resume goes on in it. Returns the
// marked path, or "" when nothing was marked.
std::string MarkCopyLeftInARead(FileLayer& files, const FileRecord& rec, bool mark, bool keepMap);

}  // namespace gleaner
