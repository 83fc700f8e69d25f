#pragma once
// The job list of the retry task, for the window and the command line alike:
// one record per earlier copy (its source, the copy, the map's size). A copy
// is taken when it is a readable file with a readable rescue map beside it
// and a readable source that is not the copy itself: the source given for it,
// else the one its map names. The map's source is only a default: a copy or
// map of another user's (anyone may write a map that names any file) is
// retried only from a source given for it. Copy, map and source must be
// regular files themselves, not links.
#include <string>
#include <vector>

#include "engine/file_layer.h"
#include "engine/job_model.h"

namespace gleaner {

enum class RetryRefusal {
  None,
  CopyNotAFile,      // the copy is missing, not a regular file or unreadable
  NoMap,             // no "<copy>.map" beside it
  MapBroken,         // the map does not parse
  MapNamesNoSource,  // the map names no source and none was given
  SourceMissing,     // the source is missing, not a regular file or unreadable
  SourceIsCopy,      // the source is the copy itself
  NotOwned,          // the copy or its map is another user's and no source was given
  SourceNotAFile,    // the source is a link, a device or a file the kernel makes up (/proc)
  SourceElsewhere,   // the map's source is not on the file system the copy was made from
};

struct RetryCopy {
  std::string copy;
  std::string source;  // empty: the one the map names
};

struct RetryCopyCheck {
  RetryRefusal refusal = RetryRefusal::None;
  std::string copy;
  std::string mapPath;
  std::string source;  // what will be read (the given one or the map's)
  std::string why;     // MapBroken: what is wrong with the map; SourceElsewhere: the whole sentence
  int64_t size = 0;    // the map's size
  bool mapHasSource = false;
  uint64_t sourceDevice = 0, sourceInode = 0;  // of the source checked

  // The translated sentence that says why the copy cannot be retried ("" when it can).
  std::string Text() const;
};

RetryCopyCheck CheckRetryCopy(FileLayer& files, const RetryCopy& copy);

// Appends one record per copy, in order; stops at the first copy that cannot
// be retried and returns its check (refusal None when all were taken).
RetryCopyCheck BuildRetryJobList(FileLayer& files, const std::vector<RetryCopy>& copies, JobList& jobs);

}  // namespace gleaner
