#pragma once
// The program's icon: the installed theme icon of the package when there is one,
// else a drawn one (a sheaf on the product's blue), so the window always has one.
#include <QIcon>

namespace gleaner {
QIcon AppIcon();
}  // namespace gleaner
