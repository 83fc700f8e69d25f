#pragma once
// The UI side of the destination-conflict question: shows ConfirmationDialog
// for one request at a time, runs the Rename dialog and the cancel question,
// and answers through the engine's ConflictHandshake.
#include <QObject>

#include <deque>
#include <functional>
#include <cstdint>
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
// The first of "name (2).ext", "name (3).ext", ... that does not exist in
// folder (exists tells); name itself when none of the first 9999 is free.
std::string FreeName(const std::string& folder, const std::string& name,
                     const std::function<bool(const std::string& path)>& exists);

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
  // Looks at both files off the UI thread (either may lie on a share that
  // hangs) and fills the dialog's details and the free name when it answers.
  void LookUp();

  QWidget* dialogParent_;
  ConflictHandshake* handshake_ = nullptr;
  ConfirmationDialog* form_ = nullptr;
  RenameDialog* rename_ = nullptr;
  std::deque<std::pair<std::string, std::string>> pending_;
  bool open_ = false;
  std::string destination_;
  std::string source_;
  QString shownName_;  // the name part as the Rename field first shows it
  std::string freeName_;  // a name free beside the destination, once known
  uint64_t question_ = 0;  // counts the questions shown, so a late answer of a look-up is told apart
};

}  // namespace gleaner
