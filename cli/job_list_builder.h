#pragma once
// Turns the source arguments into the job list: every path made absolute and
// normalised, a folder expanded breadth-first (the files directly in it in
// the order the file system lists them, then those of its subfolders level by
// level), hidden files included. Only regular files (or links to them) become
// records: a device node or a pipe would block or never end.
#include <string>
#include <vector>

#include "engine/job_model.h"

namespace gleaner::cli {

// Absolute, with no "." or ".." parts, no doubled or trailing "/". Relative
// paths are taken from cwd. Symbolic links are kept as they are.
std::string NormalisePath(const std::string& path, const std::string& cwd);

struct BuildResult {
  std::vector<std::string> missing;  // arguments that name nothing
  std::vector<std::string> skipped;  // entries that are neither file nor folder
};

// Appends one record per file of the sources (each already normalised).
// Subfolders reached through symbolic links are not entered, so a link loop
// cannot make the list endless.
BuildResult BuildCopyJobList(const std::vector<std::string>& sources, RunMode mode, JobList* jobs);

// One record per copy, in order (the same path twice gives two records).
void BuildMergeJobList(const std::vector<std::string>& copies, JobList* jobs);

}  // namespace gleaner::cli
