#pragma once
// The window's part in the desktop session, over D-Bus: while a run reads, a
// logind inhibitor keeps the machine from sleeping or going idle (an
// hours-long read of a dying disk must not be cut by suspend); when a long
// run ends, a desktop notification says what it saved. Without a bus, or
// without those services, both do nothing and say nothing. No call waits on
// the UI thread: every D-Bus call is asynchronous.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

#include "engine/job_model.h"

namespace gleaner {

// What the notification at the end of a run says: its title, and what the
// run saved (files copied and damaged; network errors; the merged bytes).
QString RunEndTitle();
QString RunEndBody(RunMode mode, const RunState& state);

class DesktopSession : public QObject {
  Q_OBJECT
 public:
  // The buses to use: the system bus for logind, the session bus for the
  // notifications (tests give private ones).
  using BusFn = std::function<QDBusConnection()>;
  explicit DesktopSession(QObject* parent = nullptr, BusFn systemBus = {}, BusFn sessionBus = {});
  ~DesktopSession() override;

  // A run starts or stops reading: the inhibitor is taken or let go. When a
  // run stops, how long it read (ms); 0 otherwise (also for a second stop).
  qint64 Reading(bool on);
  // True while logind holds our inhibitor (its lock descriptor is open).
  bool Inhibiting() const { return lock_.isValid(); }
  // Sends a notification; false when no session bus is there to take it.
  bool Notify(const QString& summary, const QString& body);

  // A run that read at least this long is worth a notification at its end.
  static constexpr qint64 kNotifyAfterMs = 60 * 1000;

 private:
  QDBusConnection System() const;
  QDBusConnection Session() const;
  BusFn systemBus_;
  BusFn sessionBus_;
  bool wanted_ = false;   // a run reads: the inhibitor is wanted
  bool asking_ = false;   // an Inhibit call is under way
  QDBusUnixFileDescriptor lock_;
  QElapsedTimer clock_;
};

}  // namespace gleaner
