// The elapsed clock and the speed and remaining-time sampler.
#include <QTest>

#include <map>

#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "ui/run_meters.h"
#include "util/utils.h"

using namespace gleaner;

namespace {
// Holds a RunMeters together with the state it reads and the lines it writes, so the tests can run
// it without windows or real timers. A test sets byte counts in the state, calls ClockTick() or
// SamplerTick() once for each simulated second, and then checks the formatted texts and the
// captured lines. The two ticks are separate: the clock advances the elapsed time, while the
// sampler works out speeds and remaining time. The table-driven tests check the formatting
// functions on their own.
struct Meters {
  Meters() : meters(state) {
    // The callbacks capture this, so a Meters object must stay where it was built; a copy would
    // still write into the original.
    meters.mode = [this] { return mode; };
    meters.onTimeLine = [this](RunMode m, const QString& t) { time[m] = t; };
    meters.onSpeedLine = [this](RunMode m, const QString& t) { speed[m] = t; };
  }
  // Declared before meters because members are initialised in declaration order and meters is
  // constructed from it.
  RunState state;
  RunMode mode = RunMode::Copy;
  RunMeters meters;
  // Holds the latest line for each mode. A missing key means that no line was written, but
  // operator[] would create one, so absence is tested with empty() or count().
  std::map<RunMode, QString> time, speed;
};
}  // namespace

class ProgressMetersTest : public QObject {
  Q_OBJECT
 private slots:
  void elapsedText_data() {
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0 << 0 << 0 << 0 << "0:00:00";
    QTest::newRow("61 s") << 0 << 0 << 1 << 1 << "0:01:01";
    QTest::newRow("5 min 9 s") << 0 << 0 << 5 << 9 << "0:05:09";
    QTest::newRow("23:59:59") << 0 << 23 << 59 << 59 << "23:59:59";
    // Days appear only when there are some, and the hours after them are not padded: 1 day, 1 hour
    // and 3 seconds read "1:1:00:03".
    QTest::newRow("25 h 3 s") << 1 << 1 << 0 << 3 << "1:1:00:03";
    QTest::newRow("1 d 2 h 3 min 4 s") << 1 << 2 << 3 << 4 << "1:2:03:04";
  }
  void elapsedText() {
    QFETCH(int, d);
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(int, s);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatElapsed(d, h, m, s)), text);
  }

  void remainingText_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << "0:00:00";
    QTest::newRow("3723") << qint64(3723) << "1:02:03";
    QTest::newRow("one hour") << qint64(3600) << "1:00:00";
    QTest::newRow("24:59:00") << qint64(24 * 3600 + 59 * 60) << "24:59:00";
    QTest::newRow("24:59:59") << qint64(25 * 3600 - 1) << "24:59:59";
    QTest::newRow("25 h") << qint64(25 * 3600) << "???";
    QTest::newRow("years") << qint64(1) * 1000000000000 << "???";
  }
  void remainingText() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatRemaining(seconds)), text);
  }

  // The clock itself rolls seconds, minutes, hours and days over.
  void clockTicksRollOver() {
    Meters t;
    for (int i = 0; i < 61; ++i) t.meters.ClockTick();
    QCOMPARE(QString::fromStdString(t.state.ElapsedText()), QString("0:01:01"));
    // Remain is still zero because no SamplerTick() has run; the clock does not work it out.
    QCOMPARE(t.time[RunMode::Copy], QString("Passed 0:01:01 / Remain 0:00:00"));
    // Continues from the 61 ticks already made to 90003 in total, which is 86400 + 3600 + 3
    // seconds, or 1 day, 1 hour and 3 seconds.
    for (int i = 61; i < 25 * 3600 + 3; ++i) t.meters.ClockTick();
    QCOMPARE(QString::fromStdString(t.meters.ElapsedText()), QString("1:1:00:03"));
    t.meters.Reset();
    // After a reset the text is empty, not "0:00:00", until the next tick.
    QCOMPARE(QString::fromStdString(t.state.ElapsedText()), QString());
    t.meters.ClockTick();
    QCOMPARE(QString::fromStdString(t.meters.ElapsedText()), QString("0:00:01"));
  }

  // done: how far the copies are; moved: what the run read itself (less
  // after a resume: the continued copy's first bytes, the completed files).
  void samplerRemainingTime_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("moved");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<qint64>("average");
    QTest::newRow("3600 B left at 1 B/s") << qint64(3601) << qint64(1) << qint64(1) << true << "1:00:00" << qint64(1);
    QTest::newRow("nothing done: 25 h - 1 s") << qint64(25 * 3600 - 1) << qint64(0) << qint64(0) << true
                                             << "24:59:59" << qint64(0);
    QTest::newRow("nothing done: 25 h") << qint64(25 * 3600) << qint64(0) << qint64(0) << true << "???" << qint64(0);
    QTest::newRow("24:59:00 left") << qint64(24 * 3600 + 59 * 60) << qint64(0) << qint64(0) << true << "24:59:00"
                                   << qint64(0);
    QTest::newRow("run ended, bytes left") << qint64(1000000) << qint64(10) << qint64(10) << false << "0:00:00"
                                           << qint64(10);
    QTest::newRow("4 GiB sizes") << qint64(8) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024
                                 << qint64(4) * 1024 * 1024 * 1024 << true << "0:00:01"
                                 << qint64(4) * 1024 * 1024 * 1024;
    // 9 MB of 10 were in place: 1 MB left at the 1000 B/s read, not at 9 MB/s.
    QTest::newRow("resumed, 1 MB left") << qint64(10000000) << qint64(9001000) << qint64(1000) << true
                                        << "0:16:39" << qint64(1000);
    QTest::newRow("resumed, nothing read yet") << qint64(10000000) << qint64(9000000) << qint64(0) << true
                                               << "???" << qint64(0);
  }
  void samplerRemainingTime() {
    QFETCH(qint64, total);
    QFETCH(qint64, done);
    QFETCH(qint64, moved);
    QFETCH(bool, running);
    QFETCH(QString, remaining);
    QFETCH(qint64, average);
    Meters t;
    t.state.BytesTotal = total;
    t.state.BytesDone = done;
    t.state.BytesMoved = moved;
    t.state.JobRunning = running;
    t.meters.SamplerTick();
    QCOMPARE(QString::fromStdString(t.meters.RemainingText()), remaining);
    QCOMPARE(t.state.AverageSpeed.load(), average);
    QCOMPARE(QString::fromStdString(t.state.ElapsedText()), QString("0:00:00"));
  }

  // The speed line every second, the time line on the sixth tick (copy), on
  // every tick (network); the merge page shows no speed.
  void samplerLinesPerMode() {
    const QString zero = QString::fromStdString(FormatSize(0));
    Meters t;
    t.state.JobRunning = true;
    t.state.BytesTotal = 100000;
    t.state.AddMoved(1);  // one byte in the first second: "current" 1 is shown as 0
    t.meters.SamplerTick();
    QCOMPARE(t.speed[RunMode::Copy], QString("Average %1/sec, Current %2/sec")
                                  .arg(QString::fromStdString(FormatSize(1)), zero));
    QVERIFY(t.time.empty());
    t.state.AddMoved(5000);
    t.meters.SamplerTick();  // 5000 bytes this second, 5001 in 2 s on average
    QCOMPARE(t.speed[RunMode::Copy], QString("Average %1/sec, Current %2/sec")
                                  .arg(QString::fromStdString(FormatSize(2500)),
                                       QString::fromStdString(FormatSize(5000))));
    for (int i = 0; i < 4; ++i) t.meters.SamplerTick();
    QCOMPARE(t.time[RunMode::Copy], QString("Passed 0:00:00 / Remain 0:01:54"));  // 94999 / (5001 / 6) s

    Meters lan;
    lan.mode = RunMode::Network;
    lan.state.JobRunning = true;
    lan.state.BytesTotal = 10;
    lan.meters.SamplerTick();
    QVERIFY(lan.time.count(RunMode::Network));
    QVERIFY(lan.speed.count(RunMode::Network));

    Meters merge;
    merge.mode = RunMode::Merge;
    merge.state.JobRunning = true;
    for (int i = 0; i < 5; ++i) merge.meters.SamplerTick();
    QVERIFY(merge.time.empty());
    merge.meters.SamplerTick();
    QVERIFY(merge.time.count(RunMode::Merge));
    QVERIFY(merge.speed.empty());
  }

  // A new task (fewer bytes moved than before) does not show a negative speed.
  void samplerFollowsANewRun() {
    Meters t;
    t.state.JobRunning = true;
    t.state.BytesTotal = 1000000;
    t.state.AddMoved(500000);
    t.meters.SamplerTick();
    t.state.ResetRunFigures();
    t.state.AddMoved(1000);
    t.meters.SamplerTick();
    QVERIFY(!t.speed[RunMode::Copy].contains('-'));
  }

  // A resumed copy goes on at 8 MB: those bytes are done at once, in the
  // first second, but were not read now. The speed line shows what the
  // medium delivers (20000 bytes a second) from the first tick to the last,
  // and the time left is what is left at that speed.
  void speedOfAResumedCopyIsWhatItReads() {
    const auto line = [](int64_t average, int64_t current) {
      return QString::fromStdString(FormatText(msg::TransferSpeed, FormatSize(average), FormatSize(current)));
    };
    Meters t;
    t.state.JobRunning = true;
    t.state.BytesTotal = 8000000 + 100000;
    t.state.BytesDone = 8000000;  // the copy's resume point
    for (int second = 1; second <= 5; ++second) {
      t.state.AddMoved(20000);
      t.meters.SamplerTick();
      QCOMPARE(t.speed[RunMode::Copy], line(20000, 20000));
      QCOMPARE(t.state.AverageSpeed.load(), 20000);
      QCOMPARE(QString::fromStdString(t.meters.RemainingText()),
               QString::fromStdString(FormatRemaining(5 - second)));  // what is left, at that speed
    }
  }

  // Seconds on a conflict question read nothing: a copy that reads 20000
  // bytes a second, then waits 10 s on the question, still shows 20000 B/s.
  void questionTimeIsNoReadTime() {
    Meters t;
    t.state.JobRunning = true;
    t.state.BytesTotal = 1000000;
    for (int second = 1; second <= 3; ++second) {
      t.state.AddMoved(20000);
      t.meters.SamplerTick();
    }
    t.state.AwaitingAnswer = true;
    for (int second = 1; second <= 10; ++second) t.meters.SamplerTick();
    t.state.AwaitingAnswer = false;
    t.state.AddMoved(20000);
    t.meters.SamplerTick();
    QCOMPARE(t.state.AverageSpeed.load(), 20000);
  }
};

QTEST_MAIN(ProgressMetersTest)
#include "progress_meters_test.moc"
