#pragma once
// The lines gleaner-cli prints once a run has ended, after the engine's own
// closing rows: how many files failed, were skipped or left out, and the
// name of every damaged and every failed copy (a script or a person sees at
// once what needs a look, without reading the rows above).
#include <string>

#include "engine/run_report.h"

namespace gleaner::cli {

// The lines, each ending in a newline; names with control characters escaped.
std::string ClosingLines(const RunReport& report);

}  // namespace gleaner::cli
