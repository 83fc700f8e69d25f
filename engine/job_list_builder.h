#pragma once
// Turns the picked sources into the JobList, for the window (behind its wait
// screen) and the command line alike: one record per file, folders expanded
// breadth-first (the entries directly in a folder in the order the file system
// lists them, then those of its subfolders level by level), hidden files
// included. Symbolic links become link records and are never followed, so a
// link on the medium cannot lead the list (or the copy) outside the sources.
// What cannot be taken (pipes, devices, vanished entries, unlistable folders,
// paths too long) is kept in the list's left-out entries, which the run says.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/job_model.h"

namespace gleaner {

struct JobListHooks {
  // Called at most every progressInterval while building (the window keeps
  // itself alive there and may raise its cancel flag).
  std::function<void()> progress;
  std::chrono::milliseconds progressInterval{20};
  // Looked at after every progress call; true ends the build.
  std::function<bool()> cancelled;
  // Each record as it is appended (the window adds its row).
  std::function<void(RunMode, const FileRecord&)> added;
};

// How the sources were picked.
enum class SourceList {
  Named,        // given one by one (command line): each is taken as it is
  CheckedTree,  // a tree's checked items in tree order: a checked folder directly
                // followed by an entry inside it is not scanned (its checked
                // contents follow one by one)
};

// Appends the records of the sources (normalised against the working folder)
// for RunMode::Copy or RunMode::Network. Returns false when the build was cancelled; the
// partial list is the caller's to clear.
bool BuildCopyJobList(const std::vector<std::string>& sources, RunMode mode, SourceList kind, JobList& jobs,
                      const JobListHooks& hooks = {});

// One record per copy, in order (the same path twice gives two records); a
// copy named through a link is recorded where the link leads; a copy that is
// not a regular file (any more) gets Size 0.
void BuildMergeJobList(const std::vector<std::string>& copies, JobList& jobs, const JobListHooks& hooks = {});

// The line that says why an entry was left out (run log and event list).
std::string LeftOutText(const LeftOut& entry);

// Sources the task could not look at: left out of the list as vanished or
// unreadable, folders that could not be listed (or only in part), and files
// whose look failed when their turn came.
int NotExaminedCount(const JobList& jobs, const RunState& state);

}  // namespace gleaner
