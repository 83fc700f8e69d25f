#pragma once
// The services through which the engine reaches the rest of the program. The
// engine never touches a window: what happens in a run is published as
// RunEvents (engine/run_events.h), which each front end shows its own way.
#include <string>

#include "engine/run_events.h"

namespace gleaner {

// Shows the destination-conflict question. Called on the worker thread; it
// must not block: the front end answers later through ConflictHandshake.
class ConflictPresenter {
 public:
  virtual ~ConflictPresenter() = default;
  virtual void PresentConflict(const std::string& destination, const std::string& source) = 0;
};

}  // namespace gleaner
