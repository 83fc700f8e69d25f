#pragma once
// Files the program writes whole (rescue maps, SHA256SUMS, journal headers)
// go to a temporary beside them first. The temporary is always a new file
// of this run: created exclusively under a name nobody can guess, so a file
// or link planted at a fixed ".tmp" name is never written through.
#include <memory>
#include <string>
#include <vector>

#include "engine/file_layer.h"

namespace gleaner {

// Creates "<path>.tmp-XXXXXX" (a fresh random suffix until a free name is
// found) with DestOpen::CreateNew; *tmpPath gets its name. Null with *err set
// when the folder takes no new file.
std::unique_ptr<DestFile> CreateTemporaryBeside(FileLayer& files, const std::string& path, std::string* tmpPath,
                                                int* err);

// Writes text to such a temporary, forces it to the disk and renames it over
// path: the file is the old one or the new one, whole, and never a file that
// someone else prepared. On failure the temporary is gone and *err is set.
bool ReplaceFileWith(FileLayer& files, const std::string& path, const std::string& text, int* err);

// Removes what a run cut short (a crash, a power cut) left of its own
// temporaries for the given files: "<path>.tmp-XXXXXX" beside each of them,
// regular files of the running user. Each folder is listed once.
void RemoveLeftTemporaries(FileLayer& files, const std::vector<std::string>& paths);

}  // namespace gleaner
