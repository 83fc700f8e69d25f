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
void SaveIncompleteMap(RunWorker& w, FileRecord& rec, const std::string& copy);

// The copy in progress when the process ends without its worker (held in a
// read that does not come back): marked "!_" like any incomplete copy, with
// a map that vouches for nothing (what the worker held in memory goes with
// the process); a map it has already stays true and follows it. Its
// journal still names it by its inode: a resume goes on in it. Returns the
// marked path, or "" when nothing was marked.
std::string MarkCopyLeftInARead(FileLayer& files, const FileRecord& rec, bool mark, bool keepMap);

}  // namespace gleaner
