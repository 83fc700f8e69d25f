#pragma once
// The "File Exists" question: seven buttons, no close command. Escape and the
// window manager's close do nothing; only the buttons end it.
#include <QDialog>
#include <QString>

#include "engine/job_model.h"

class QLabel;
class QPushButton;

namespace gleaner {

// path with break opportunities after "/" and inside long runs, so a label can
// wrap a path that has no blanks.
QString BreakablePath(const QString& path);

class ConfirmationDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConfirmationDialog(QWidget* parent = nullptr);
  void SetPaths(const QString& destination, const QString& source);
  // The size and modification time of each file, once they are known (empty
  // while they are looked up: a share may be slow to answer).
  void SetDetails(const QString& destination, const QString& source);
  QString Destination() const { return destination_; }
  QString Source() const { return source_; }
  QPushButton* Button(const char* objectName) const;

  // Closes the window (the buttons never close it themselves).
  void Dismiss();

 signals:
  void answered(gleaner::ConflictAnswer answer);  // Overwrite, Overwrite all, Skip, Skip all, Append
  void renameRequested();
  void cancelRequested();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 public slots:
  void reject() override {}  // no close command

 private:
  QLabel* destLabel_ = nullptr;
  QLabel* sourceLabel_ = nullptr;
  QLabel* destDetails_ = nullptr;
  QLabel* sourceDetails_ = nullptr;
  QString destination_;
  QString source_;
  bool dismissing_ = false;
};

}  // namespace gleaner
