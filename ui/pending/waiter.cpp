// Stand-in until the engine's waiter lands (the stand-in controller never waits).
#include "engine/run_control.h"

namespace gleaner {
std::unique_ptr<Waiter> MakeRealWaiter() { return nullptr; }
}  // namespace gleaner
