// Stand-in for the run controller until the engine lands: a run ends at once,
// leaving every file waiting, and enables Next as a finished run does.
#include "engine/run_control.h"

namespace gleaner {

RunController::RunController(EngineContext ctx) : ctx_(ctx), handshake_(*ctx.state) {}
RunController::~RunController() = default;

void RunController::Start(RunMode mode, const JobSettings& settings) {
  mode_ = mode;
  settings_ = settings;
  ctx_.state->CancelRequested = false;
  ctx_.state->JobRunning = false;
  if (ctx_.view) {
    ctx_.view->ShowRunFinished(mode);
    ctx_.view->EnableButton(RunButton::Next, true);
  }
}
bool RunController::Pause(int) { return false; }
bool RunController::Resume(int) { return false; }
void RunController::Cancel() { ctx_.state->CancelRequested = true; ctx_.state->JobRunning = false; }
void RunController::SetHold(bool) {}
void RunController::WaitIdle() {}
bool RunController::WorkerAlive() const { return false; }

void ConflictHandshake::Ask(ConflictPresenter&, const std::string&, const std::string&) {}
void ConflictHandshake::Answer(ConflictAnswer, const std::string&) {}
void ConflictHandshake::Cancel() {}
void ConflictHandshake::WakeAll() {}

}  // namespace gleaner
