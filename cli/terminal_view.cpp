/*
 * Prints a run's events and its progress line from one output thread. Publish, AddEvent and Notice
 * queue finished lines under mutex_ or update the figures; Run swaps the queues out, writes them
 * with that lock released, then has Tick sample the meters and redraw the progress line. The draw_
 * mutex covers that line, which is cleared before other text is written over it. Nothing queued is
 * printed until StartOutput has run, and StopOutput returns once the thread has emptied the
 * queues.
 */
#include "cli/terminal_view.h"

#include <sys/ioctl.h>

#include "cli/progress_line.h"
#include "engine/run_log.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner::cli {

std::string EventTimeText() { return RunLog::DateText() + " " + RunLog::TimeText(); }

TerminalView::TerminalView(RunState& state, RunMode mode, std::FILE* events, std::FILE* progressOut)
    : state_(state), mode_(mode), events_(events), progress_(progressOut) {}

TerminalView::~TerminalView() { StopOutput(); }

void TerminalView::StartOutput() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  // Reset so that output can be started again after a StopOutput.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TerminalView::StopOutput() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  // Joined with mutex_ released, because Run needs that lock to see stop_. A second call finds
  // nothing to join, so the destructor may follow an explicit stop.
  if (thread_.joinable()) thread_.join();
}

void TerminalView::Publish(RunEvent e) {
  switch (e.Kind()) {
    case RunEventKind::Note: {
      const auto& note = e.As<ev::Note>();
      if (note.error && errorsToStderr_) {
        std::lock_guard lock(mutex_);
        errors_.push_back("gleaner-cli: " + EscapeControls(note.text) + "\n");
        cv_.notify_all();
      }
      AddEvent(note.text, note.withTime);
      break;
    }
    case RunEventKind::BytesPassed:
      // A negative percentage leaves the last known one standing.
      if (const int64_t run = e.As<ev::BytesPassed>().runPercent; run >= 0) percent_ = run;
      break;
    case RunEventKind::RunFinished: percent_ = 100; break;
    case RunEventKind::RunStarted: StartMeters(); break;
    case RunEventKind::RunEnded: StopMeters(); break;
    case RunEventKind::PassStarted: {
      const auto& pass = e.As<ev::PassStarted>();
      std::lock_guard lock(stallMutex_);
      pass_ = FormatText(msg::PassShort, pass.pass, pass.passes);
      break;
    }
    case RunEventKind::ReadStalled: {
      auto& stall = e.As<ev::ReadStalled>();
      std::lock_guard lock(stallMutex_);
      // An event with zero seconds ends the stall and clears its text.
      stalled_ = stall.seconds > 0 ? std::move(stall.text) : std::string();
      break;
    }
    default: break;
  }
}

void TerminalView::AddEvent(const std::string& text, bool withTime) {
  if (!events_) return;
  // Time column, a tab, the event text: one row per line, easy to cut apart.
  // Names in the text never reach the terminal as control characters.
  std::string row = (withTime ? EventTimeText() : std::string(" ")) + "\t" + EscapeControls(text) + "\n";
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(row));
  cv_.notify_all();
}

void TerminalView::Notice(const std::string& text) {
  std::lock_guard lock(mutex_);
  notices_.push_back(EscapeControls(text) + "\n");
  cv_.notify_all();
}

void TerminalView::StartMeters() {
  restartMeters_ = true;
  metering_ = true;
}

void TerminalView::StopMeters() { metering_ = false; }

void TerminalView::SetPromptActive(bool active) {
  // Waits for a drawing in progress to end, so no progress line appears after this returns with
  // active set.
  std::lock_guard lock(draw_);
  promptActive_ = active;
  if (active) ClearProgressLocked();
}

void TerminalView::ClearProgressLocked() {
  if (progress_ && lineShown_) {
    std::fputs("\r\033[K", progress_);
    std::fflush(progress_);
    lineShown_ = false;
  }
}

void TerminalView::Tick(bool draw) {
  auto now = Clock::now();
  if (restartMeters_.exchange(false)) meter_.Restart(now, state_);
  if (!meter_.Started() || !metering_.load()) return;
  // Sampled even when no line is drawn, since the elapsed time and average speed go into state_
  // either way.
  ProgressFigures f = meter_.Sample(now, state_);
  f.mode = mode_;
  f.percent = percent_.load();
  {
    std::lock_guard lock(stallMutex_);
    f.stalled = stalled_;
    f.pass = pass_;
  }
  // The worker reads these two when the run ends (its closing time and speed).
  state_.SetElapsedText(DurationText(f.elapsedMs / 1000));
  state_.AverageSpeed = f.averageSpeed;
  std::lock_guard drawLock(draw_);
  // Run calls this after every wake, and a burst of rows wakes it far more often than the line
  // needs redrawing.
  if (draw && progress_ && !promptActive_ && now - lastDraw_ >= std::chrono::milliseconds(200)) {
    lastDraw_ = now;
    std::string line = ProgressLine(f);
    // A line wider than the terminal would wrap, and "\r" could not redraw it.
    struct winsize ws {};
    if (ioctl(fileno(progress_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && line.size() >= ws.ws_col) {
      // With 80 columns the cut starts at byte 79. If a three-byte character fills bytes 77 to 79,
      // it steps back to 77 and drops that character whole.
      size_t cut = ws.ws_col - 1u;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
      line.resize(cut);
    }
    std::fputs(("\r" + line + "\033[K").c_str(), progress_);
    std::fflush(progress_);
    lineShown_ = true;
  }
}

void TerminalView::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The timeout keeps the meters moving while no event arrives.
    cv_.wait_for(lock, std::chrono::milliseconds(250),
                 [&] { return stop_ || !rows_.empty() || !notices_.empty() || !errors_.empty(); });
    std::deque<std::string> rows, notices, errors;
    rows.swap(rows_);
    notices.swap(notices_);
    errors.swap(errors_);
    // Read under the same lock as the swap, so rows queued before the stop are in this last batch.
    bool stopping = stop_;
    lock.unlock();
    if (!rows.empty() || !notices.empty() || !errors.empty()) {
      std::lock_guard drawLock(draw_);
      ClearProgressLocked();
      // AddEvent queues nothing when events_ is null, so this loop then has no rows to write.
      for (const auto& r : rows) std::fputs(r.c_str(), events_);
      if (events_) std::fflush(events_);
      for (const auto& n : notices) std::fputs(n.c_str(), progress_ ? progress_ : stderr);
      for (const auto& e : errors) std::fputs(e.c_str(), stderr);
      if (!errors.empty()) std::fflush(stderr);
    }
    if (stopping) {
      std::lock_guard drawLock(draw_);
      ClearProgressLocked();
      return;
    }
    Tick(true);
    lock.lock();
  }
}

}  // namespace gleaner::cli
