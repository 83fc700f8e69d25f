// The share that goes away when Next is pressed: how long the window's UI
// thread stops answering. A timer on the UI thread ticks every 5 ms; the
// longest gap between two ticks is the longest stall a user meets. Measured
// on the network task through the real window (offscreen), from Next on the
// options page to the summary, beside the old way measured in the same run
// on the same share: the checked item looked at and the list built on the
// UI thread, events pumped between entries.
//
//   bench_share_stall FAULTFS SCRATCH_DIR [STALL_MS]     (root and /dev/fuse)
//
// FAULTFS is tests/faultfs's gleaner-faultfs; its offline=all mode makes
// every request of the share wait STALL_MS (default 5000, a share client
// waiting for its server) and then fail with an I/O error.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/job_list_builder.h"
#include "bench/window/wait_for.h"
#include "settings/settings.h"
#include "tests/ui/fault_share.h"
#include "ui/main_window.h"
#include "ui/message_service.h"
#include "ui/object_names.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"
#include "ui/wizard_navigator.h"

using namespace gleaner;

namespace {

class FailingMessages : public MessageService {
 public:
  FailingMessages() { SetMessageService(this); }
  ~FailingMessages() override { SetMessageService(nullptr); }
  bool Show(QWidget*, const QString& title, const QString& text, Buttons, Icon) override { return Fail(title, text); }
  int Choose(QWidget*, const QString& title, const QString& text, const QStringList&, Icon) override {
    return Fail(title, text);
  }

 private:
  static bool Fail(const QString& title, const QString& text) {
    std::fprintf(stderr, "share_stall_bench: a message box appeared: %s: %s\n", qPrintable(title), qPrintable(text));
    std::exit(3);
  }
};

// The longest gap between ticks of a 5 ms timer on the UI thread.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart());
    });
  }
  void Start() {
    longest_ = 0;
    since_.start();
    tick_.start(5);
  }
  qint64 Stop() {
    longest_ = std::max(longest_, since_.elapsed());
    tick_.stop();
    return longest_;
  }

 private:
  QTimer tick_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};


template <typename T = QWidget>
T* Child(QObject* root, const char* name) {
  T* w = root->findChild<T*>(name);
  if (!w) {
    std::fprintf(stderr, "share_stall_bench: no widget %s\n", name);
    std::exit(3);
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_share_stall FAULTFS SCRATCH_DIR [STALL_MS]\n");
    return 2;
  }
  const QString faultfs = QString::fromLocal8Bit(argv[1]);
  const QString scratch = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  const int stallMs = argc > 3 ? std::atoi(argv[3]) : 5000;
  QDir().mkpath(scratch + "/mirror");
  QFile doc(scratch + "/mirror/doc.bin");
  if (!doc.open(QIODevice::WriteOnly) || doc.write(QByteArray(1 << 20, 'd')) < 0) return 3;
  doc.close();
  test::FaultShare share(faultfs, scratch + "/mirror", scratch + "/share",
                         QString("offline=all stall=%1\n").arg(stallMs));
  if (!share.Problem().isEmpty()) {
    std::fprintf(stderr, "share_stall_bench: %s\n", qPrintable(share.Problem()));
    return 3;
  }
  const QString ticked = scratch + "/share/doc.bin";
  FailingMessages messages;
  Settings = SettingsRec{};
  Settings.lan_directory = (scratch + "/out").toStdString();
  Settings.ShutDown = false;
  StallMeter meter;
  qint64 now = -1, before = -1, total = -1;
  int leftOut = -1;
  {
    MainWindow form;
    form.LoadOptionsFromSettings();
    form.Log().Open((scratch + "/log.txt").toStdString(), "bench");
    form.show();
    auto next = [&] { Child<QPushButton>(&form, objname::window::NextButton)->click(); };
    auto page = [&] { return form.Wizard()->currentWidget()->objectName(); };
    next();
    Child<QRadioButton>(&form, objname::welcome::NetworkTask)->click();
    next();
    if (!form.Source().Tree()->CheckPath(ticked)) {
      std::fprintf(stderr, "share_stall_bench: the source tree has no %s\n", qPrintable(ticked));
      return 3;
    }
    next();
    WaitFor([&] { return page() == objname::lanopts::Page; });
    share.TakeAway();
    QElapsedTimer clock;
    clock.start();
    meter.Start();
    next();  // the list is built while the share is gone
    WaitFor([&] {
      return page() == objname::progress::NetworkPage && !form.State().JobRunning.load() &&
             Child<QPushButton>(&form, objname::window::NextButton)->isEnabled();
    });
    next();  // the summary, with the rescue report
    WaitFor([&] { return page() == objname::summary::NetworkPage && !form.WorkerBusy(); });
    now = meter.Stop();
    total = clock.elapsed();
    leftOut = Child<QLabel>(&form, objname::summary::NetworkLeftOut)->text().toInt();
  }
  {
    // The old way: the checked item looked at on the UI thread, then the list
    // built there with the window's events pumped between entries.
    MainWindow form;
    form.show();
    JobList jobs;
    JobListHooks hooks;
    hooks.progress = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    QTimer::singleShot(0, [&] {
      if (QFileInfo::exists(ticked))
        BuildCopyJobList({QFile::encodeName(ticked).toStdString()}, RunMode::Network, SourceList::CheckedTree, jobs, hooks);
    });
    meter.Start();
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    before = meter.Stop();
  }
  share.BringBack();
  std::printf("share gone at Next (each request of the share waits %d ms, then fails)\n", stallMs);
  std::printf("%-44s %10s\n", "window", "longest UI-thread stall");
  std::printf("%-44s %10lld ms\n", "now: list built off the UI thread", static_cast<long long>(now));
  std::printf("%-44s %10lld ms\n", "before: item looked at, list built on it", static_cast<long long>(before));
  std::printf("ratio before/now %.1fx; goal: under 100 ms; Next to summary %lld ms; left out %d\n",
              now > 0 ? static_cast<double>(before) / static_cast<double>(now) : 0.0, static_cast<long long>(total),
              leftOut);
  return now < 100 ? 0 : 1;
}
