#pragma once
// The two once-a-second meters of a run, on the UI thread: the elapsed clock
// and the speed and remaining-time sampler. They write ElapsedText and
// AverageSpeed into RunState, where the worker reads them for its last lines.
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/job_model.h"

namespace gleaner {

// "0:05:09"; with days "1:2:03:04".
std::string FormatElapsed(int32_t days, int32_t hours, int32_t minutes, int32_t seconds);
// "1:02:03" for 3723 seconds; "???" when more than 24 whole hours are left.
std::string FormatRemaining(int64_t seconds);

class RunMeters : public QObject {
  Q_OBJECT
 public:
  explicit RunMeters(RunState& state, QObject* parent = nullptr);

  // The page whose labels the meters write (RunMode::CD counts as RunMode::Copy).
  std::function<RunMode()> mode;
  std::function<void(RunMode, const QString&)> onTimeLine;
  std::function<void(RunMode, const QString&)> onSpeedLine;

  void Start();
  void Stop();
  bool Active() const { return timer_.isActive(); }
  // One second of both meters (what the timer does).
  void Tick();
  void ClockTick();
  void SamplerTick();
  // Zeroes the elapsed counters, the running seconds and the average speed.
  void Reset();

  std::string ElapsedText() const { return elapsed_; }
  std::string RemainingText() const { return remaining_; }

 private:
  RunMode CurrentMode() const;
  void EmitTimeLine(RunMode m);

  RunState& state_;
  QTimer timer_;
  int32_t days_ = 0, hours_ = 0, minutes_ = 0, seconds_ = 0;
  std::string elapsed_;
  std::string remaining_ = "0:00:00";
  int32_t ticks_ = 0;
  int64_t runningSeconds_ = 0;
  int64_t previousMoved_ = 0;  // BytesMoved at the last tick
};

}  // namespace gleaner
