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

}  // namespace gleaner
