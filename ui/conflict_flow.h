#pragma once
// The UI side of the destination-conflict question: shows ConfirmationDialog
// for one request at a time, runs the Rename dialog and the cancel question,
// and answers through the engine's ConflictHandshake.
#include <QObject>

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "engine/job_model.h"

class QWidget;

namespace gleaner {

class ConflictHandshake;
class ConfirmationDialog;
class RenameDialog;

// The folder part (with its trailing "/") and the name part of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path);

class ConflictFlow : public QObject {
  Q_OBJECT
 public:
  explicit ConflictFlow(QWidget* dialogParent, QObject* parent = nullptr);
  ~ConflictFlow() override;

  void AttachHandshake(ConflictHandshake* handshake) { handshake_ = handshake; }
  // The task being run (the cancel question differs between the tasks).
  std::function<RunMode()> mode;
  // After a confirmed cancel: the pages show the cancelled run.
  std::function<void(RunMode)> onCancelled;

  // UI thread; never blocks. A request that arrives while the dialog is open
  // waits for it to close.
  void Present(const std::string& destination, const std::string& source);

  bool IsOpen() const { return open_; }
  ConfirmationDialog* Form() const { return form_; }
  RenameDialog* RenameForm() const { return rename_; }

 private:
  void ShowNext();
  void Finish();
  void OnAnswer(ConflictAnswer answer);
  void OnRename();
  void OnRenameOk(const QString& text);
  void OnCancel();
  RunMode Mode() const;

  QWidget* dialogParent_;
  ConflictHandshake* handshake_ = nullptr;
  ConfirmationDialog* form_ = nullptr;
  RenameDialog* rename_ = nullptr;
  std::deque<std::pair<std::string, std::string>> pending_;
  bool open_ = false;
  std::string destination_;
  std::string source_;
  QString shownName_;  // the name part as the Rename field first shows it
};

}  // namespace gleaner
