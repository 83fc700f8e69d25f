// The window's job-list build: breadth-first folder expansion, the rule that
// skips a checked folder followed by its checked contents, path
// normalisation, links and special files, rows, and a build given up while
// its thread is held (it never touches the list of the next one).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "fakes/gated_file_layer.h"
#include "fakes/recording_run_view.h"
#include "ui/job_list_builder.h"
#include "wizard_support.h"

using namespace gleaner;
using gleaner::test::MakeFile;

namespace {
std::string B(const QString& s) { return QFile::encodeName(s).toStdString(); }
std::vector<std::string> Paths(const JobList& jobs) {
  std::vector<std::string> out;
  for (int i = 0; i < jobs.Count(); ++i) out.push_back(jobs.At(i).SourcePath);
  return out;
}
int Depth(const std::string& p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

// Starts a build and waits for its end on the UI thread, adopting what it
// made; true when it ran to its end.
bool Built(JobListBuilder& b, const std::function<void(JobListBuilder::Done)>& start) {
  bool ended = false, finished = false;
  start([&](BuiltList& built) {
    ended = true;
    finished = built.finished;
    if (finished) b.Adopt(built);
  });
  return QTest::qWaitFor([&] { return ended; }, 30000) && finished;
}
bool BuildCopy(JobListBuilder& b, RunMode mode, const std::vector<std::string>& paths) {
  return Built(b, [&](JobListBuilder::Done done) { b.StartCopy(mode, paths, SourceList::CheckedTree, std::move(done)); });
}
}  // namespace

class SourceJobListTest : public QObject {
  Q_OBJECT
 private slots:
  void breadthFirstWithHiddenFiles();
  void skipRuleAndVanishedItems_data();
  void skipRuleAndVanishedItems();
  void normalisesPaths_data();
  void normalisesPaths();
  void specialFilesAndLinkLoops();
  void abandonedBuildNeverTouchesTheList();
  void mergeListKeepsDuplicatesInRowOrder();
};

void SourceJobListTest::breadthFirstWithHiddenFiles() {
  QTemporaryDir tmp;
  const QString r = tmp.path() + "/Root";
  MakeFile(r + "/top.txt", "12345");
  MakeFile(r + "/.hidden", "");
  MakeFile(r + "/d1/g1.bin");
  MakeFile(r + "/d1/e1/h1.bin");
  MakeFile(r + "/d1/e1/f1/deep.bin");
  MakeFile(r + "/d2/g2.bin");
  MakeFile(r + "/d2/.cache/c.bin");
  QDir().mkpath(r + "/empty");

  JobList jobs;
  fakes::RecordingRunView view;
  JobListBuilder b(jobs, view);
  QVERIFY(BuildCopy(b, RunMode::Copy, {B(r)}));
  const auto paths = Paths(jobs);
  const std::set<std::string> expected = {B(r + "/top.txt"),       B(r + "/.hidden"),       B(r + "/d1/g1.bin"),
                                          B(r + "/d1/e1/h1.bin"), B(r + "/d1/e1/f1/deep.bin"), B(r + "/d2/g2.bin"),
                                          B(r + "/d2/.cache/c.bin")};
  QCOMPARE(std::set<std::string>(paths.begin(), paths.end()), expected);
  QCOMPARE(paths.size(), expected.size());
  // Level by level: no file comes before a file nearer to the checked folder.
  for (size_t i = 1; i < paths.size(); ++i) QVERIFY2(Depth(paths[i - 1]) <= Depth(paths[i]), paths[i].c_str());
  // One row per record, in the same order, with the record's size and mode.
  const auto rows = view.ListedRows();
  QCOMPARE(rows.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    QCOMPARE(rows[i].name, paths[i]);
    QCOMPARE(rows[i].size, jobs.At(static_cast<int>(i)).Size);
    QCOMPARE(jobs.At(static_cast<int>(i)).Status.load(), FileStatus::Waiting);
  }
  const auto top = std::find(paths.begin(), paths.end(), B(r + "/top.txt")) - paths.begin();
  QCOMPARE(jobs.At(static_cast<int>(top)).Size, int64_t{5});
}

void SourceJobListTest::skipRuleAndVanishedItems_data() {
  QTest::addColumn<QStringList>("checked");
  // Pairs of checked items in tree order and the files the build must list, all relative to the
  // temporary folder.
  QTest::addColumn<QStringList>("expected");
  // Fixture: Data/{a.txt}, Data2/{notes.txt}, Folder/{x.txt, y.txt, sub/z.txt}
  QTest::newRow("folder followed by its contents is not scanned")
      << QStringList{"Folder", "Folder/x.txt"} << QStringList{"Folder/x.txt"};
  // "Data" is a plain text prefix of "Data2/notes.txt" but not its parent. A prefix test that
  // ignored the separator would skip the folder and lose Data/a.txt.
  QTest::newRow("folder whose name only occurs in the next entry is scanned")
      << QStringList{"Data", "Data2/notes.txt"} << QStringList{"Data/a.txt", "Data2/notes.txt"};
  QTest::newRow("last folder is scanned")
      << QStringList{"Data2/notes.txt", "Data"} << QStringList{"Data2/notes.txt", "Data/a.txt"};
  // Folder itself is skipped, so x.txt and y.txt stay out, while Folder/sub has no entry after it
  // and is expanded to z.txt.
  QTest::newRow("folder followed by a subfolder takes the subfolder only")
      << QStringList{"Folder", "Folder/sub"} << QStringList{"Folder/sub/z.txt"};
  QTest::newRow("vanished item yields nothing")
      << QStringList{"gone", "Data"} << QStringList{"Data/a.txt"};
  // The .bak file is not in the fixture and adds nothing; its name only tests that the skip rule
  // leaves the file before it alone.
  QTest::newRow("a file before a name containing it is still taken")
      << QStringList{"Folder/x.txt", "Folder/x.txt.bak"} << QStringList{"Folder/x.txt"};
}

void SourceJobListTest::skipRuleAndVanishedItems() {
  QFETCH(QStringList, checked);
  QFETCH(QStringList, expected);
  QTemporaryDir tmp;
  const QString r = tmp.path();
  MakeFile(r + "/Data/a.txt");
  MakeFile(r + "/Data2/notes.txt");
  MakeFile(r + "/Folder/x.txt");
  MakeFile(r + "/Folder/y.txt");
  MakeFile(r + "/Folder/sub/z.txt");
  std::vector<std::string> in, want;
  for (const QString& c : checked) in.push_back(B(r + "/" + c));
  for (const QString& e : expected) want.push_back(B(r + "/" + e));
  JobList jobs;
  fakes::RecordingRunView view;
  JobListBuilder b(jobs, view);
  QVERIFY(BuildCopy(b, RunMode::Network, in));
  QCOMPARE(Paths(jobs), want);
}

void SourceJobListTest::normalisesPaths_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");
  // The single dot is dropped, ".." takes b away and the trailing separator goes, which leaves
  // /a/c.
  QTest::newRow("dot and dot-dot") << "/a/./b/../c/" << "/a/c";
  QTest::newRow("doubled separators") << "//a///b" << "/a/b";
  // Going up from the root stays at the root, so both ".." parts vanish.
  QTest::newRow("above the root") << "/../../a" << "/a";
  QTest::newRow("root") << "/" << "/";
  // A relative path is completed with the current folder, read at run time so the test can start
  // anywhere; x and ".." cancel out.
  QTest::newRow("relative") << "x/../y" << QDir::currentPath() + "/y";
}

void SourceJobListTest::normalisesPaths() {
  QFETCH(QString, input);
  QFETCH(QString, expected);
  QCOMPARE(QString::fromStdString(NormalisePath(B(input))), expected);
}

void SourceJobListTest::specialFilesAndLinkLoops() {
  QTemporaryDir tmp;
  const QString r = tmp.path() + "/S";
  MakeFile(r + "/real.txt");
  MakeFile(r + "/inner/deep.txt");
  QVERIFY(::mkfifo(B(r + "/pipe").c_str(), 0600) == 0);
  QVERIFY(::symlink("..", B(r + "/inner/up").c_str()) == 0);          // a loop back up
  QVERIFY(::symlink("real.txt", B(r + "/link.txt").c_str()) == 0);    // a link to a file
  QVERIFY(::symlink("missing", B(r + "/dangling").c_str()) == 0);
  JobList jobs;
  fakes::RecordingRunView view;
  JobListBuilder b(jobs, view);
  QVERIFY(BuildCopy(b, RunMode::Copy, {B(r)}));
  const auto paths = Paths(jobs);
  const std::set<std::string> got(paths.begin(), paths.end());
  // Links are rows of their own, copied as links and never entered; the pipe
  // would block a copy forever and is left out with a line of the run.
  const std::set<std::string> expected = {B(r + "/real.txt"), B(r + "/link.txt"), B(r + "/dangling"),
                                          B(r + "/inner/deep.txt"), B(r + "/inner/up")};
  QCOMPARE(got, expected);
  QCOMPARE(paths.size(), expected.size());
  QCOMPARE(view.ListedRows().size(), paths.size());
  QCOMPARE(jobs.LeftOutEntries().size(), size_t{1});
  QCOMPARE(jobs.LeftOutEntries()[0].path, B(r + "/pipe"));
}

void SourceJobListTest::abandonedBuildNeverTouchesTheList() {
  QTemporaryDir tmp;
  for (int d = 0; d < 5; ++d)
    for (int f = 0; f < 100; ++f) MakeFile(QString("%1/T/d%2/f%3").arg(tmp.path()).arg(d).arg(f));
  JobList jobs;
  fakes::RecordingRunView view;
  JobListBuilder b(jobs, view);
  fakes::ReadGate gate;  // holds the first build's thread as a hung share would
  b.onBuildThread = [&gate] { gate.Block(); };
  bool called = false;
  b.StartCopy(RunMode::Copy, {B(tmp.path() + "/T/d0")}, SourceList::CheckedTree, [&](BuiltList&) { called = true; });
  QVERIFY(gate.WaitArrived());
  QVERIFY(b.Busy());
  b.Abandon();
  QVERIFY(!b.Busy());
  // The next build runs to its end while the abandoned one is still held.
  b.onBuildThread = nullptr;
  QVERIFY(BuildCopy(b, RunMode::Copy, {B(tmp.path() + "/T")}));
  QCOMPARE(jobs.Count(), 500);
  gate.Open();
  QTRY_COMPARE(gate.Released(), 1);
  QTest::qWait(200);  // time for its end to reach the UI thread, were it to be said
  QVERIFY(!called);
  QCOMPARE(jobs.Count(), 500);
  QCOMPARE(view.ListedRows().size(), size_t{500});
}

void SourceJobListTest::mergeListKeepsDuplicatesInRowOrder() {
  QTemporaryDir tmp;
  MakeFile(tmp.path() + "/a.bin", "abc");
  JobList jobs;
  fakes::RecordingRunView view;
  JobListBuilder b(jobs, view);
  QVERIFY(Built(b, [&](JobListBuilder::Done done) {
    b.StartMerge({B(tmp.path() + "/a.bin"), B(tmp.path() + "/./a.bin"), B(tmp.path() + "/gone.bin")}, std::move(done));
  }));
  QCOMPARE(jobs.Count(), 3);
  QCOMPARE(jobs.At(0).SourcePath, B(tmp.path() + "/a.bin"));
  QCOMPARE(jobs.At(1).SourcePath, B(tmp.path() + "/a.bin"));
  QCOMPARE(jobs.At(0).Size, int64_t{3});
  QCOMPARE(jobs.At(2).Size, int64_t{0});
  const auto rows = view.ListedRows();
  QCOMPARE(rows.size(), size_t{3});
  QCOMPARE(rows[0].mode, RunMode::Merge);
}

// Supplies main() and runs the private slots as tests. The moc output is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(SourceJobListTest)
#include "source_joblist_test.moc"
