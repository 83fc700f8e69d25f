#pragma once
// The task the wizard walks: it picks the sequence of pages.
#include "engine/job_model.h"

namespace gleaner {

enum class WizardTask { Copy, Disc, Network, Merge, Retry };

WizardTask TaskOf(RunMode mode);
// What the run is given: the disc task shows RunMode::CD until its options page is
// left; a retry runs as a copy whose records name earlier copies.
RunMode ModeOf(WizardTask task);

}  // namespace gleaner
