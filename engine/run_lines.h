#pragma once
// Lines every task's run says the same way, made once here for the walks and
// for both front ends: the totals line, the lines that end a run in the run
// log, and what a cancel leaves there.
#include <array>
#include <string>

#include "engine/job_model.h"

namespace gleaner {

class RunLog;

// "Total N (size) / Left M (size)" of the task's figures (the merge's counts
// copies left, without a size).
std::string TotalsLine(RunMode mode, const RunState& s);

// What follows a run's last line in the run log: a blank line, the separator,
// two blank lines.
const std::array<std::string, 4>& RunEndLines();

// A run's time passed as its closing line shows it: "0:05:07", "1:02:00:09" past a day.
std::string ElapsedClockText(int64_t seconds);

// The text of a cancel ("Canceled"), as the event lists show it.
std::string CancelText();
// The cancel's lines in the run log: the cancel text, then RunEndLines (after
// a blank line in the copy task, whose walk leaves none).
void WriteCancelLines(RunLog& log, RunMode mode);

}  // namespace gleaner
