#pragma once
// Path text rules shared by the builders, the walks and both front ends: one
// normaliser and one destination mapping. Pure text: nothing is looked up.
#include <string>

namespace gleaner {

// The path made absolute against cwd (the working folder when cwd is empty),
// with no "." or ".." parts and no repeated or trailing "/". Symbolic links
// are kept as they are, never resolved.
std::string NormalisePath(const std::string& path, const std::string& cwd = {});

// Where the copy of `source` goes below `folder`: with keep, the source's path
// below `mountPoint` (the whole path when the mount point does not lead it on
// a "/" boundary, so "/media/u/USB2/x" is not cut by "/media/u/USB"); without
// keep, its name alone. The source is normalised first, so the result always
// lies inside the folder.
std::string DestinationFor(const std::string& source, const std::string& folder, bool keep,
                           const std::string& mountPoint);

}  // namespace gleaner
