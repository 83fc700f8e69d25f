// One copy task through the real window, driven as a user would drive it
// (task page, source tree, options, run, summary), timed. Prints the time to
// build the job list (the wait screen), the run itself, both together, and
// the CPU time of the UI thread;
// bench/window/run.sh sets it against gleaner-cli on the same files.
//
//   bench_window SOURCE DEST LOG
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <cstdlib>

#include "engine/job_model.h"
#include "bench/window/wait_for.h"
#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/object_names.h"
#include "ui/message_service.h"
#include "ui/source_page.h"
#include "ui/source_tree.h"

using namespace gleaner;

namespace {

// A box would wait for a person: the measurement is void, so say what it was.
class FailingMessages : public MessageService {
 public:
  FailingMessages() { SetMessageService(this); }
  ~FailingMessages() override { SetMessageService(nullptr); }
  bool Show(QWidget*, const QString& title, const QString& text, Buttons, Icon) override { Fail(title, text); return false; }
  int Choose(QWidget*, const QString& title, const QString& text, const QStringList&, Icon) override {
    Fail(title, text);
    return -1;
  }

 private:
  static void Fail(const QString& title, const QString& text) {
    std::fprintf(stderr, "window_bench: a message box appeared: %s: %s\n", qPrintable(title), qPrintable(text));
    std::exit(3);
  }
};

template <typename T = QWidget>
T* Child(QObject* root, const char* name) {
  T* w = root->findChild<T*>(name);
  if (!w) {
    std::fprintf(stderr, "window_bench: no widget %s\n", name);
    std::exit(3);
  }
  return w;
}


}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_window SOURCE DEST LOG\n");
    return 2;
  }
  const QString source = QString::fromLocal8Bit(argv[1]);
  FailingMessages messages;
  Settings = SettingsRec{};
  Settings.copy_directory = argv[2];
  MainWindow form;
  form.LoadOptionsFromSettings();
  form.Log().Open(argv[3], "bench");
  form.show();
  auto next = [&] { Child<QPushButton>(&form, objname::window::NextButton)->click(); };
  auto page = [&] { return form.Wizard()->currentWidget()->objectName(); };

  next();
  Child<QRadioButton>(&form, objname::welcome::CopyTask)->click();
  next();
  if (!form.Source().Tree()->CheckPath(source)) {
    std::fprintf(stderr, "window_bench: the source tree has no %s\n", argv[1]);
    return 3;
  }
  QElapsedTimer clock;
  clock.start();
  next();  // builds the job list behind the wait screen
  WaitFor([&] { return page() == objname::copyopts::Page; });
  const double listed = clock.nsecsElapsed() / 1e9;
  next();  // starts the run
  WaitFor([&] { return page() == objname::progress::CopyPage; });
  // GLEANER_BENCH_SHOT=FILE.png keeps a picture of the window 3 s into the
  // run, to look at what a user sees of a long run.
  const QString shot = qEnvironmentVariable("GLEANER_BENCH_SHOT");
  QElapsedTimer running;
  running.start();
  bool shotTaken = shot.isEmpty();
  WaitFor([&] {
    if (!shotTaken && running.elapsed() > 3000) {
      form.grab().save(shot);
      shotTaken = true;
    }
    return !form.State().JobRunning.load() && Child<QPushButton>(&form, objname::window::NextButton)->isEnabled();
  });
  const double total = clock.nsecsElapsed() / 1e9;
  // What the window itself costs, apart from the copy: the UI thread's CPU time.
  timespec ui{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ui);
  std::printf("files %d list %.3f run %.3f total %.3f ui_cpu %.3f\n", form.Jobs().Count(), listed, total - listed, total,
              static_cast<double>(ui.tv_sec) + ui.tv_nsec / 1e9);
  return 0;
}
