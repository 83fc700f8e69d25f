/*
 * Keeps the computer awake while files are read and sends desktop notifications, both over D-Bus
 * without waiting for the reply. Reading works with three fields: wanted_ is the caller's latest
 * wish, asking_ marks a request still unanswered, and lock_ holds the descriptor that keeps the
 * inhibitor alive.
 */
#include "ui/desktop_session.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

QString RunEndTitle() { return QString::fromStdString(TranslatedText(msg::RunEndTitle)); }

QString RunEndBody(RunMode mode, const RunState& s) {
  std::string body;
  switch (mode) {
    case RunMode::Merge: body = FormatText(msg::ExportData, FormatSize(s.ExportBytes.load())); break;
    case RunMode::Network:
      body = FormatText(msg::LanFilesCopied, s.FilesCopied.load()) + "\n" + FormatText(msg::LanErrors, s.NetworkErrors.load());
      break;
    // The modes without a case of their own report copied files and files with bad sectors.
    default:
      body = FormatText(msg::FilesCopied, s.FilesCopied.load()) + "\n" +
             FormatText(msg::FileWithBadSectors, s.FilesWithBadSectors.load());
      break;
  }
  return QString::fromStdString(body);
}

namespace {
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
}  // namespace

DesktopSession::DesktopSession(QObject* parent, BusFn systemBus, BusFn sessionBus)
    : QObject(parent), systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {}

DesktopSession::~DesktopSession() = default;  // the lock descriptor closes with its holder

QDBusConnection DesktopSession::System() const { return systemBus_ ? systemBus_() : QDBusConnection::systemBus(); }
QDBusConnection DesktopSession::Session() const { return sessionBus_ ? sessionBus_() : QDBusConnection::sessionBus(); }

// Returns the milliseconds since reading began when it ends, otherwise 0. On, on again after 5 s
// and off at 20 s gives 20000, because a repeated on does not restart the clock; a second off
// gives 0.
qint64 DesktopSession::Reading(bool on) {
  const bool was = wanted_;
  if (on && !was) clock_.start();
  wanted_ = on;
  if (!on) {
    lock_ = QDBusUnixFileDescriptor();  // closing our copy of the descriptor lets the inhibitor go
    return was ? clock_.elapsed() : 0;
  }
  // One request at a time. If reading stops and restarts before the answer, that answer finds
  // wanted_ true again and its lock is kept.
  if (lock_.isValid() || asking_) return 0;
  QDBusConnection bus = System();
  if (!bus.isConnected()) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(kLogind, "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "Inhibit");
  call << QStringLiteral("sleep:idle") << QStringLiteral("Gleaner 2")
       << QStringLiteral("Reading files from a damaged medium") << QStringLiteral("block");
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // Cleared before the error check, so after a refusal the next Reading(true) can ask again.
    asking_ = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    if (reply.isError()) return;  // no logind, or it refused: the run goes on without
    // The run may have ended while logind answered: then the lock goes at once.
    if (wanted_) lock_ = reply.value();
  });
  return 0;
}

// True means the message was handed to the bus, not that a notification appeared.
bool DesktopSession::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = Session();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, "/org/freedesktop/Notifications",
                                                     kNotifications, "Notify");
  // Order and types must match the Notify signature: 0u is an unsigned id that replaces no earlier
  // notification, and -1 leaves the display time to the server.
  call << QStringLiteral("Gleaner 2") << 0u << QStringLiteral("com.tidewell.Gleaner") << summary << body
       << QStringList() << QVariantMap() << -1;
  // Not waited for: a session without a notification daemon answers with an error nobody needs to see.
  bus.asyncCall(call);
  return true;
}

}  // namespace gleaner
