// The rescue report and the block map: the map's columns and its feed from
// the map the engine holds in memory, the summary's panel, and the report files.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "engine/rescue_map.h"
#include "engine/run_report.h"
#include "ui/block_map.h"
#include "ui/rescue_report.h"
#include "util/utils.h"

using namespace gleaner;

namespace {

std::vector<MapRange> Ranges(const RescueMap& m) { return m.Ranges(); }

QByteArray Read(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

RunReport Sample(const std::string& folder) {
  RunReport r;
  r.program = "gleaner 2.0.0.1";
  r.task = "copy";
  r.started = "2027-01-02T21:41:40+01:00";
  r.ended = "2027-01-02T22:41:40+01:00";
  r.log = folder + "/log_02.01.2027.txt";
  r.files = {{"/src/a.jpg", folder + "/a.jpg", "", ReportStatus::Clean, 1000, 1000, 0, 0},
             {"/src/b<i>.jpg", folder + "/!_b<i>.jpg", folder + "/!_b<i>.jpg.map", ReportStatus::Damaged, 1000, 990, 10, 2},
             {"/src/c.jpg", "", "", ReportStatus::Failed, 500, 0, 500, 0}};
  r.leftOut = {{"/src/pipe", LeftOutReason::Special, ""}};
  r.totals.files = 3;
  r.totals.clean = 1;
  r.totals.damaged = 1;
  r.totals.failed = 1;
  r.totals.leftOut = 1;
  r.totals.bytes = 2500;
  r.totals.bytesSaved = 1990;
  r.totals.bytesLost = 510;
  r.totals.badRanges = 2;
  return r;
}

}  // namespace

class RescueReportTest : public QObject {
  Q_OBJECT
 private slots:
  // Each pixel column shows the worst state of the bytes it covers: one bad
  // sector in a column of good data makes it red.
  void columnsShowTheirWorstState() {
    RescueMap m(1000);
    m.Mark(0, 1000, RescueMap::kGood);
    m.Mark(150, 1, RescueMap::kBad);
    m.Mark(500, 100, RescueMap::kNotTrimmed);
    m.Mark(800, 200, RescueMap::kUntried);
    const std::vector<MapRange> r = Ranges(m);
    const char want[] = {'+', '-', '+', '+', '+', '*', '+', '+', '?', '?'};
    for (int x = 0; x < 10; ++x) QCOMPARE(BlockMap::ColumnState(r, 1000, x, 10), want[x]);
    // Wider than the file: every column still covers a byte.
    QCOMPARE(BlockMap::ColumnState(r, 1000, 1999, 2000), '?');
    QCOMPARE(BlockMap::ColumnState(r, 0, 0, 10), '\0');
  }

  // The map drawn is the one the engine holds of the file being read (its
  // live picture), state by state with the reading position; a file that
  // showed none draws what the run has read; the picture drawn last stays
  // while the same file is read, never an all-read one.
  void feedDrawsTheMapInMemory() {
    RunState state;
    FileRecord rec, other;
    rec.Size = other.Size = 1 << 20;
    state.CurrentRecord = &rec;
    BlockMap map;
    map.resize(400, 20);
    std::shared_ptr<const LiveMap> live;
    BlockMapFeed feed(&map, state, [&] { return live; });

    rec.DoneCounted = 300000;
    feed.Tick();
    QCOMPARE(map.BytesWith(RescueMap::kGood), int64_t(300000));
    QCOMPARE(map.BytesWith(RescueMap::kUntried), int64_t((1 << 20) - 300000));

    RescueMap m(1 << 20);
    m.Mark(0, 600000, RescueMap::kGood);
    m.Mark(600000, 5120, RescueMap::kBad);
    m.Mark(605120, 20480, RescueMap::kNotScraped);
    live = std::make_shared<const LiveMap>(LiveMap{m.Ranges(), m.Size(), 625600});
    feed.Tick();
    for (char s : {RescueMap::kGood, RescueMap::kBad, RescueMap::kNotScraped, RescueMap::kUntried})
      QCOMPARE(map.BytesWith(s), m.BytesWith(s));
    QVERIFY2(map.Summary().contains("1 bad ranges (5.00 KB)"), qPrintable(map.Summary()));
    QCOMPARE(map.accessibleDescription(), map.Summary());
    // No newer picture of the same file: the last one stays.
    live.reset();
    rec.DoneCounted = rec.Size;
    feed.Tick();
    QCOMPARE(map.BytesWith(RescueMap::kBad), int64_t(5120));
    // The next file has shown none yet: what the run read of it.
    state.CurrentRecord = &other;
    other.DoneCounted = 1000;
    feed.Tick();
    QCOMPARE(map.BytesWith(RescueMap::kBad), int64_t(0));
    QCOMPARE(map.BytesWith(RescueMap::kGood), int64_t(1000));
    // A retry that made its copy whole before any picture of it has counted
    // only what it read again: the finished copy is whole, not mostly not tried.
    FileRecord retried;
    retried.Size = 500000;
    retried.DoneCounted = 6656;
    retried.Status = FileStatus::Complete;
    state.CurrentRecord = &retried;
    feed.Tick();
    QCOMPARE(map.BytesWith(RescueMap::kGood), int64_t(500000));
    QImage shot = map.grab().toImage();
    QVERIFY(!shot.isNull());
  }

  // The panel lists what needs a look (damaged, failed, left out) with the
  // share saved and the bytes lost; the buttons act on the row chosen.
  void panelListsTheTroubledFiles() {
    QTemporaryDir dir;
    const RunReport r = Sample(dir.path().toStdString());
    ReportPanel panel(nullptr);
    std::vector<std::string> opened, retried;
    panel.open = [&](const std::string& p) { opened.push_back(p); };
    panel.retry = [&](const std::string& c) { retried.push_back(c); };
    const SavedReport saved = SaveReport(r, dir.path().toStdString());
    // The damaged file's map on disk: the list draws it as a strip.
    RescueMap m(1000);
    m.Mark(0, 1000, RescueMap::kGood);
    m.Mark(400, 10, RescueMap::kBad);
    auto files = MakePosixFileLayer();
    int err = 0;
    QVERIFY(SaveRescueMap(*files, r.files[1].map, m, &err));
    panel.Show(r, saved);
    QCOMPARE(panel.StripOf(0).size, int64_t(1000));
    QCOMPARE(panel.StripOf(0).ranges, m.Ranges());
    QCOMPARE(panel.StripOf(1).size, int64_t(0));  // a failed file has no map
    QTreeWidget* list = panel.List();
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QString::fromStdString(dir.path().toStdString() + "/!_b<i>.jpg"));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("99 %"));
    QCOMPARE(list->topLevelItem(0)->text(3), QString::fromStdString(FormatSize(10)));
    QCOMPARE(list->topLevelItem(1)->text(1), QString("Error"));
    QCOMPARE(list->topLevelItem(2)->text(0), QString("/src/pipe"));
    QVERIFY(panel.CountsLabel()->text().startsWith("Clean 1, damaged 1, unchanged 0, skipped 0, left out 1, failed 1"));
    QVERIFY(panel.RetryButton()->isEnabled() && panel.OpenFolderButton()->isEnabled());
    panel.RetryButton()->click();
    panel.OpenFolderButton()->click();
    QCOMPARE(retried, std::vector<std::string>{dir.path().toStdString() + "/!_b<i>.jpg"});
    QCOMPARE(opened, std::vector<std::string>{dir.path().toStdString()});
    list->setCurrentItem(list->topLevelItem(1));  // a failed file has no copy to open or retry
    QVERIFY(!panel.RetryButton()->isEnabled() && !panel.OpenFolderButton()->isEnabled());
    QVERIFY(panel.WhereLabel()->text().contains(QString::fromStdString(saved.json)));
  }

  // The files beside the log: the JSON is the command line's, the HTML escapes names.
  void reportFiles() {
    QTemporaryDir dir;
    const RunReport r = Sample(dir.path().toStdString());
    const SavedReport saved = SaveReport(r, dir.path().toStdString());
    QCOMPARE(QString::fromStdString(saved.json), dir.path() + "/report_2027-01-02_21.41.40.json");
    QCOMPARE(Read(saved.json), QByteArray::fromStdString(ReportJson(r)));
    const QByteArray html = Read(saved.html);
    QVERIFY(html.contains("!_b&lt;i&gt;.jpg"));
    QVERIFY(!html.contains("<i>"));
    QVERIFY(html.contains("/src/pipe"));
    QVERIFY(!html.contains("/src/a.jpg"));  // a clean copy needs no look
  }
};

QTEST_MAIN(RescueReportTest)
#include "rescue_report_test.moc"
