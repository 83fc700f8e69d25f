#pragma once
#include <QWidget>

namespace gleaner {

// The wizard's main window (filled in by the wizard work).
class TMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace gleaner
