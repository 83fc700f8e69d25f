#pragma once
// A symbolic link of the sources copied as a link: made anew at the
// destination with the same target text, never followed (a link to nothing
// too), in the copy and the network task alike.
#include <string>

#include "engine/job_model.h"

namespace gleaner {

class RunWorker;

// Copies the link record `record` to dest, asking the conflict question when
// something is there already. Returns false when the run was cancelled.
bool CopyLinkRecord(RunWorker& w, int record, FileRecord& rec, std::string dest);

}  // namespace gleaner
