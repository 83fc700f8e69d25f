#pragma once
// Whether a journal may be used at all. A journal says which files to read,
// where to write and what to skip: one the running user did not write (a
// shared or inherited state folder, a restored backup, a file handed over)
// could make a resume read or overwrite anything the user may. Only a
// journal that is the running user's, in a folder of theirs, and that no one
// else can write is read; any other is refused with the reason and left where
// it is.
#include <optional>
#include <string>

#include <vector>

#include "engine/file_layer.h"
#include "engine/run_journal.h"

namespace gleaner {

// The translated reason the journal at path is not used, or nothing.
std::optional<std::string> JournalTrustProblem(FileLayer& files, const std::string& path);

// The sentence that says so ("The journal ... is not used: ...").
std::string JournalRefusedText(const std::string& path, const std::string& why);

// The source (a folder) that holds folder, or folder itself, or nothing: a
// copy there would write into the medium it reads. Compared after resolving
// links, for the part of folder that exists already. The command line
// refuses such a destination too.
std::optional<std::string> SourceHolding(const std::string& folder, const std::vector<std::string>& sources);

// Why the window's task a journal keeps would not be taken as the command
// line's (a destination missing or inside a source, no sources, an option
// out of the command line's range), or nothing.
std::optional<std::string> JournalTaskProblem(const JournalTask& task);

}  // namespace gleaner
