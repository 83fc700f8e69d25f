#pragma once
// The shared row pictures of the file lists: 0 working, 1 complete, 2 waiting,
// 3 paused, 4 error or skipped, 5 complete with bad ranges (damaged). Drawn
// once, on the UI thread.
#include <QIcon>

namespace gleaner {

inline constexpr int kRowIconCount = 6;
// The picture for index; an empty icon for an index outside 0..5.
QIcon RowIcon(int index);

}  // namespace gleaner
