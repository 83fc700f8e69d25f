/*
 * Starts the fault file system as a detached process, waits until the kernel lists its mount, and
 * steers it afterwards by signals to the pid kept from the start. A failed step leaves its reason
 * in problem_, and no signal is sent while the pid is not positive. The destructor unmounts first
 * and kills the process only if it outlives that.
 */
#include "fault_share.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace gleaner::test {

namespace {
bool Mounted(const QString& mountPoint) {
  QFile mounts("/proc/self/mounts");
  if (!mounts.open(QIODevice::ReadOnly)) return false;
  // The spaces on both sides make the path match a whole field: /tmp/a is not found in a line for
  // /tmp/ab.
  const QByteArray needle = " " + QFile::encodeName(QFileInfo(mountPoint).absoluteFilePath()) + " ";
  return mounts.readAll().contains(needle);
}
}  // namespace

FaultShare::FaultShare(const QString& program, const QString& mirror, const QString& mountPoint, const QString& config)
    : mountPoint_(mountPoint) {
  if (::geteuid() != 0 || !QFileInfo::exists("/dev/fuse") || !QFileInfo::exists("/usr/bin/fusermount3")) {
    problem_ = "needs root, /dev/fuse and fusermount3";
    return;
  }
  QDir().mkpath(mountPoint);
  const QString cfg = mountPoint + ".cfg";
  QFile f(cfg);
  if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
    problem_ = "cannot write " + cfg;
    return;
  }
  f.close();
  QProcess fs;
  fs.setProgram(program);
  fs.setArguments({"--config", cfg, mirror, mountPoint, "-f"});
  // Not the test's own output: a file system left behind would hold it open.
  fs.setStandardOutputFile(mountPoint + ".out");
  fs.setStandardErrorFile(mountPoint + ".err");
  if (!fs.startDetached(&pid_)) {
    problem_ = "cannot start " + program;
    return;
  }
  // startDetached returns before the mount exists, so this polls up to 1000 times 10 ms, about ten
  // seconds.
  for (int i = 0; i < 1000 && !Mounted(mountPoint); ++i) QThread::msleep(10);
  if (!Mounted(mountPoint)) problem_ = "the fault file system did not mount";
}

FaultShare::~FaultShare() {
  if (pid_ <= 0) return;
  BringBack();
  if (Mounted(mountPoint_) && QProcess::execute("/usr/bin/fusermount3", {"-u", mountPoint_}) != 0)
    QProcess::execute("/usr/bin/fusermount3", {"-uz", mountPoint_});
  // Signal 0 only asks whether the process exists; 500 rounds of 10 ms give it about five seconds
  // to end.
  for (int i = 0; i < 500 && ::kill(static_cast<pid_t>(pid_), 0) == 0; ++i) {
    ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG);
    QThread::msleep(10);
  }
  if (::kill(static_cast<pid_t>(pid_), 0) == 0) ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

void FaultShare::TakeAway() const {
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGUSR1);
}

void FaultShare::BringBack() const {
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGUSR2);
}

}  // namespace gleaner::test
