#pragma once
// The run side of the main window: the three progress pages, the Qt run view
// (requests from the worker applied on the UI thread in issue order), the
// meters, and the destination-conflict dialogs. The wizard places the pages
// into its page stack and hands the view and the presenter to the engine.
#include <QObject>

#include <functional>
#include <memory>

#include "engine/job_model.h"
#include "engine/run_control.h"
#include "engine/services.h"
#include "ui/qt_run_view.h"

class QWidget;

namespace gleaner {

class ConflictFlow;
class QtRunView;
class RunMeters;

class RunPages : public QObject {
  Q_OBJECT
 public:
  // mainWindow gets the caption updates and parents the dialogs.
  RunPages(QWidget* mainWindow, RunState& state, JobList& jobs);
  ~RunPages() override;

  // The progress page of mode (objectName "TabSheet7", "TabSheet8", "TabSheet9"),
  // created on first call and owned by the caller's page stack once inserted.
  QWidget* Page(RunMode mode);

  // Posted to by the worker; applied on the UI thread.
  RunEvents& View();
  ConflictPresenter& Presenter();
  // The controller whose handshake the conflict dialog answers and whose
  // Cancel the page's Cancel button calls.
  void AttachController(RunController* controller);
  // Only the handshake (when no controller runs the task, as in tests).
  void AttachHandshake(ConflictHandshake* handshake);

  // Which list row requests address (the current RunMode of the wizard).
  void SetMode(RunMode mode);
  // Clears the pages for a new task (the view side of ResetRunView).
  void ResetRunView(RunMode mode);
  // The task's bad ranges so far, as "sectors (bytes)" (what the summary shows).
  QString BadSectorsOfTask();
  // Applies every request posted so far (tests; the view also drains on a timer).
  void Drain();

  // The parts behind the pages, for the wizard and for tests.
  QtRunView& Queue();
  RunMeters& Meters();
  ConflictFlow& Conflicts();
  RunMode Mode() const;

  // The wizard's Next and Back buttons belong to the main window.
  std::function<void(RunButton, bool)> onButton;
  // Caption and application title ("Gleaner 2   [42%]"). Without it the
  // main window's title is set. Where only the caption changes (a cancel in
  // the conflict dialog) the main window's title is set directly.
  std::function<void(const QString&)> onCaption;
  // A run starts reading (true) or stops: it ended, or was cancelled.
  std::function<void(bool reading)> onReading;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace gleaner
