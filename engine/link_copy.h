#pragma once
// A symbolic link of the sources copied as a link: made anew at the
// destination with the same target text, never followed (a link to nothing
// too), in the copy and the network task alike.
#include <string>

namespace gleaner {

struct FileCopyContext;

// Copies the context's record, a link, as row `record` to dest, asking the
// conflict question when something is there already. Returns false when the
// run was cancelled.
bool CopyLinkRecord(const FileCopyContext& c, int record, std::string dest);

}  // namespace gleaner
