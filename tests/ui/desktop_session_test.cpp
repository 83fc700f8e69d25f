// The desktop session over D-Bus: the logind inhibitor held while a run
// reads and let go when it stops, the notification at the end of a long run,
// both quiet without a bus or without the services. A private bus daemon
// carries fake logind and notification services of this process.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include "engine/job_model.h"
#include "ui/desktop_session.h"

using namespace gleaner;

class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  QStringList asked;  // what, who, why, mode of the last call
  int held = -1;      // the read end of the pipe whose write end logind handed out
  ~FakeLogind() override {
    if (held >= 0) ::close(held);
  }
  // True once every copy of the handed-out end is closed.
  bool Released() const {
    char c;
    return held >= 0 && ::read(held, &c, 1) == 0;
  }
 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    asked = {what, who, why, mode};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    held = fds[0];
    ::fcntl(held, F_SETFL, O_NONBLOCK);
    QDBusUnixFileDescriptor out(fds[1]);  // a copy goes with the reply
    ::close(fds[1]);
    return out;
  }
};

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList shown;  // "summary|body"
 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
              const QVariantMap&, int) {
    shown << summary + "|" + body;
    return static_cast<uint>(shown.size());
  }
};

class DesktopSessionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed");
    bus_.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY(bus_.waitForStarted());
    QTRY_VERIFY(bus_.canReadLine());
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
  }
  void cleanupTestCase() {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.kill();
      bus_.waitForFinished();
    }
  }

  void inhibitorHeldWhileReadingAndNotifiedAtTheEnd() {
    QDBusConnection services = QDBusConnection::connectToBus(address_, "services");
    FakeLogind logind;
    FakeNotifications notifications;
    QVERIFY(services.registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService("org.freedesktop.login1"));
    QVERIFY(services.registerObject("/org/freedesktop/Notifications", &notifications, QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService("org.freedesktop.Notifications"));

    const QString address = address_;
    auto client = [address] { return QDBusConnection::connectToBus(address, "client"); };
    DesktopSession session(nullptr, client, client);
    QCOMPARE(session.Reading(true), 0);
    QTRY_VERIFY(session.Inhibiting());
    QCOMPARE(logind.asked, (QStringList{"sleep:idle", "Gleaner 2", "Reading files from a damaged medium", "block"}));
    QVERIFY(!logind.Released());
    session.Reading(true);  // a second start asks nothing more
    QVERIFY(session.Reading(false) >= 0);
    QVERIFY(!session.Inhibiting());
    QTRY_VERIFY(logind.Released());
    QCOMPARE(session.Reading(false), 0);  // already stopped: no second run end

    QVERIFY(session.Notify("Title", "Files copied - 3"));
    QTRY_COMPARE(notifications.shown, QStringList{"Title|Files copied - 3"});

    // A run that stops before logind answers holds no lock afterwards.
    session.Reading(true);
    session.Reading(false);
    QTest::qWait(200);
    QVERIFY(!session.Inhibiting());
    services.unregisterService("org.freedesktop.login1");
    services.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("services");
    QDBusConnection::disconnectFromBus("client");
  }

  // No bus at all, or a bus without the services: nothing happens, nothing is said, nothing waits.
  void quietWithoutABusOrServices() {
    auto none = [] { return QDBusConnection::connectToBus(QString("unix:path=/nonexistent/gleaner-bus"), "none"); };
    DesktopSession lonely(nullptr, none, none);
    QCOMPARE(lonely.Reading(true), 0);
    QVERIFY(!lonely.Inhibiting());
    QVERIFY(!lonely.Notify("Title", "Body"));
    lonely.Reading(false);

    const QString address = address_;
    auto empty = [address] { return QDBusConnection::connectToBus(address, "empty"); };
    DesktopSession bare(nullptr, empty, empty);
    bare.Reading(true);
    QTest::qWait(300);  // logind's absence is an error reply: no lock, no message
    QVERIFY(!bare.Inhibiting());
    QVERIFY(bare.Notify("Title", "Body"));  // sent; nobody takes it, nobody is told
    bare.Reading(false);
    QDBusConnection::disconnectFromBus("none");
    QDBusConnection::disconnectFromBus("empty");
  }

  void whatTheNotificationSays() {
    RunState s;
    s.FilesCopied = 12;
    s.FilesWithBadSectors = 2;
    s.NetworkErrors = 5;
    s.ExportBytes = 2048;
    QCOMPARE(RunEndBody(RunMode::Copy, s), QString("Files copied - 12\nFiles with bad sectors - 2"));
    QCOMPARE(RunEndBody(RunMode::Network, s), QString("Files copied - 12\nErrors - 5"));
    QCOMPARE(RunEndBody(RunMode::Merge, s), QString("Export data - 2.00 KB"));
    QCOMPARE(RunEndTitle(), QString("Gleaner 2: the task has ended"));
  }

 private:
  QProcess bus_;
  QString address_;
};

QTEST_MAIN(DesktopSessionTest)
#include "desktop_session_test.moc"
