#pragma once
// The program's command line: `gleaner PATH...`, every argument one source
// item (the file-manager entries pass the picked items this way).
#include <QStringList>

#include <vector>

#include "engine/job_model.h"
#include "util/mounts.h"

namespace gleaner {

struct CommandLineItems {
  // RunMode::Network when an item starts with "//" or lies on a network mount.
  RunMode mode = RunMode::Copy;
  // The items that name something that exists, made absolute, in order.
  QStringList paths;
};

// args: the arguments after the program name. A "file:" address counts as
// its local path; anything else that names nothing is skipped.
CommandLineItems ParseCommandLineItems(const QStringList& args, const std::vector<MountEntry>& mounts);

}  // namespace gleaner
