#pragma once
// The window benchmarks' wait: the event loop runs (idle, as it runs for a
// user) until done() holds, looking every 5 ms.
#include <QEventLoop>
#include <QObject>
#include <QTimer>

template <typename F>
void WaitFor(F done) {
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  look.start(5);
  if (!done()) loop.exec();
}
