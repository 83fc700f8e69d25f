// Stand-ins until the network and merge walks land; they run nothing.
#include "engine/worker.h"

namespace gleaner {
void NetworkWalk(copier&) {}
void MergeWalk(copier&) {}
}  // namespace gleaner
