#pragma once
// Where a window was, how large, whether maximized, and the column widths of
// its tree lists, kept under RootKey\<key name> from one run to the next.
// Key name: given by the window (the main window's is "TMainForm", which
// users' settings files hold).
//   "Show" 0 normal, 1 minimized, 2 maximized (top-level windows only)
//   "Left", "Top", "Right", "Bottom": the bounds in normal state (Right and
//   Bottom exclusive), the client area as QWidget::geometry() gives it
//   <Tree>\<i>\"Width": column i (logical index) of every QTreeView child whose
//   objectName is set
#include <QString>

class QWidget;

namespace gleaner {

void SaveWindowLayout(QWidget* window, const QString& keyName);
// With restoreSize the stored size is applied as well as the position. A
// stored maximized state is applied, a minimized one is not.
void RestoreWindowLayout(QWidget* window, bool restoreSize, const QString& keyName);

}  // namespace gleaner
