/*
 * Presents a run's report in two forms: an HTML page saved beside a JSON file, and a panel listing
 * the files that need attention. SaveReport writes both files and hands back the paths that
 * succeeded; the panel's Show takes that result with the report and enables its buttons from it.
 * The page and the panel share the helpers for status, percentage and counts, so they agree on
 * which files are listed and how. Show also loads each listed file's rescue map into strips_,
 * which the delegate later reads by row number while painting, so rows and strips must stay in
 * step.
 */
#include "ui/rescue_report.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/file_layer.h"
#include "i18n/catalogue.h"
#include "ui/block_map.h"
#include "i18n/translate.h"
#include "util/qt/text_conv.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// Zero-based, so the fifth header label. Show fills the cell text by position and sets the tooltip
// with a literal 4, so moving the column means changing those too.
constexpr int kMapColumn = 4;

// The map column of a listed file: its rescue map as a strip (worst state per
// pixel column, as the progress page's block map draws it), the file name where none.
class StripDelegate : public QStyledItemDelegate {
 public:
  StripDelegate(const ReportPanel* panel, QObject* parent) : QStyledItemDelegate(parent), panel_(panel) {}
  // A row without a usable strip falls through to the normal drawing, which shows the map's file
  // name. A strip cell skips the base painting entirely, so its name is then visible only in the
  // tooltip. The row number can serve as the strip index because the tree is flat: every item is
  // top level.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const ReportPanel::Strip& s = panel_->StripOf(index.row());
    if (index.column() != kMapColumn || s.size <= 0) return QStyledItemDelegate::paint(p, option, index);
    const QRect r = option.rect.adjusted(2, 3, -2, -3);
    const int w = r.width();
    p->fillRect(r, BlockMap::StateColor('\0'));
    // Neighbouring pixel columns of equal state are merged into one rectangle. With w = 6, columns
    // 0 to 3 in one state and 4 to 5 in another, x goes 0, 4, 6 and at most two rectangles are
    // drawn. State zero draws nothing, as the background already has its colour. A width of zero
    // or less skips the loop.
    for (int x = 0; x < w;) {
      const char st = BlockMap::ColumnState(s.ranges, s.size, x, w);
      int end = x + 1;
      while (end < w && BlockMap::ColumnState(s.ranges, s.size, end, w) == st) ++end;
      if (st) p->fillRect(QRect(r.left() + x, r.top(), end - x, r.height()), BlockMap::StateColor(st));
      x = end;
    }
  }

 private:
  const ReportPanel* panel_;
};

QString Tr(const Message& m) { return ToWideText(TranslatedText(m)); }

// Makes text fit for HTML content and double-quoted attributes. Control characters are escaped
// first, then each character is replaced once, so the ampersand of a new entity is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c".
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : EscapeControls(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The share of a file saved, in whole percent, rounded down: 99 % never reads as 100 %.
int64_t SavedPercent(const ReportFile& f) {
  // An empty file has no share to compute and would divide by zero, so the status decides: 0 if it
  // failed, otherwise 100.
  if (f.size <= 0) return f.status == ReportStatus::Failed ? 0 : 100;
  // Integer division does the rounding down: 1999 of 2000 bytes gives 199900 / 2000 = 99. The
  // clamp keeps a saved count above the size from showing more than 100.
  return std::clamp<int64_t>(f.bytesSaved * 100 / f.size, 0, 100);
}

std::string StatusText(ReportStatus s) {
  switch (s) {
    case ReportStatus::Damaged: return TranslatedText(msg::ReportDamaged);
    case ReportStatus::Failed: return TranslatedText(msg::FileError);
    case ReportStatus::NotDone: return TranslatedText(msg::ReportNotDone);
    case ReportStatus::Skipped: return TranslatedText(msg::FileSkipped);
    default: return TranslatedText(msg::FileComplete);
  }
}

// Decides which files get a row, both in the HTML table and in the panel; the others appear only
// in the counts.
bool Troubled(const ReportFile& f) {
  return f.status == ReportStatus::Damaged || f.status == ReportStatus::Failed || f.status == ReportStatus::NotDone;
}

std::string CountsText(const ReportTotals& t) {
  return FormatText(msg::ReportCounts, static_cast<int>(t.clean), static_cast<int>(t.damaged),
                    static_cast<int>(t.unchanged), static_cast<int>(t.skipped), static_cast<int>(t.leftOut),
                    static_cast<int>(t.failed), static_cast<int>(t.notDone));
}

// Makes a start time usable in a file name. Keeping 19 characters drops the zone offset, and
// colons go because some file systems refuse them. Two runs started in the same second get the
// same stamp.
std::string Stamp(const std::string& iso) {
  // "2027-01-02T21:41:40+01:00" -> "2027-01-02_21.41.40"
  std::string s = iso.substr(0, std::min<size_t>(iso.size(), 19));
  for (char& c : s) {
    if (c == 'T') c = '_';
    else if (c == ':') c = '.';
  }
  return s.empty() ? std::string("report") : s;
}

}  // namespace

// Builds the whole page as one string. Report values and translated texts pass through Escape
// after formatting, so paths inserted into a message are covered too; the literal entities such as
// &nbsp; stay outside it, or their ampersand would be escaped.
std::string ReportHtml(const RunReport& r) {
  std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Escape(TranslatedText(msg::ReportTitle)) +
                  "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}"
                  "td,th{border:1px solid #aaa;padding:3px 6px;text-align:left}.n{text-align:right}"
                  ".damaged{background:#fff2cc}.failed{background:#f8d0d0}</style></head>\n<body>\n";
  h += "<h1>" + Escape(TranslatedText(msg::ReportTitle)) + "</h1>\n<p>" + Escape(r.started) + " &ndash; " + Escape(r.ended) +
       (r.cancelled ? " (" + Escape(TranslatedText(msg::ProcessCancel)) + ")" : std::string()) + "</p>\n";
  h += "<p>" + Escape(CountsText(r.totals)) + "</p>\n<p>" +
       Escape(FormatText(msg::ReportBytes, FormatSize(r.totals.bytesSaved), FormatSize(r.totals.bytesLost))) + "</p>\n";
  h += "<table>\n<tr><th>" + Escape(TranslatedText(msg::ReportColCopy)) + "</th><th>" +
       Escape(TranslatedText(msg::CopyColStatus)) + "</th><th>" + Escape(TranslatedText(msg::ReportColSaved)) + "</th><th>" +
       Escape(TranslatedText(msg::ReportColLost)) + "</th><th>" + Escape(TranslatedText(msg::ReportColMap)) + "</th></tr>\n";
  for (const ReportFile& f : r.files) {
    if (!Troubled(f)) continue;
    // Failed and not-done rows share one style; only damaged ones have their own.
    const char* cls = f.status == ReportStatus::Damaged ? "damaged" : "failed";
    h += std::string("<tr class=\"") + cls + "\"><td>" + Escape(f.copy.empty() ? f.source : f.copy) + "</td><td>" +
         Escape(StatusText(f.status)) + "</td><td class=\"n\">" + std::to_string(SavedPercent(f)) + "&nbsp;%</td><td class=\"n\">" +
         Escape(FormatSize(f.bytesLost)) + "</td><td>" + Escape(f.map) + "</td></tr>\n";
  }
  h += "</table>\n";
  if (!r.leftOut.empty()) {
    h += "<h2>" + Escape(TranslatedText(msg::ReportLeftOut)) + "</h2>\n<ul>\n";
    for (const ReportLeftOut& l : r.leftOut)
      h += "<li>" + Escape(l.path) + (l.error.empty() ? std::string() : ": " + Escape(l.error)) + "</li>\n";
    h += "</ul>\n";
  }
  h += "<p>" + Escape(FormatText(msg::ReportLog, r.log)) + "</p>\n";
  if (!r.checksums.empty()) h += "<p>" + Escape(FormatText(msg::ReportSums, r.checksums)) + "</p>\n";
  h += "</body></html>\n";
  return h;
}

// The two files are written independently, so one can exist without the other. A path is set only
// after its save succeeded; an empty one tells the panel to leave out the "saved" line or to
// disable the open button. An empty folder gives a name relative to the working directory, and a
// trailing slash is not doubled.
SavedReport SaveReport(const RunReport& report, const std::string& folder) {
  SavedReport out;
  const std::string base = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + "report_" + Stamp(report.started);
  int err = 0;
  if (SaveReportFile(base + ".json", ReportJson(report), &err)) out.json = base + ".json";
  if (SaveReportFile(base + ".html", ReportHtml(report), &err)) out.html = base + ".html";
  return out;
}

ReportPanel::ReportPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("RescueReport");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  counts_ = new QLabel(this);
  counts_->setObjectName("ReportCounts");
  counts_->setWordWrap(true);
  lay->addWidget(counts_);
  list_ = new QTreeWidget(this);
  list_->setObjectName("ReportFiles");
  list_->setAccessibleName(Tr(msg::ReportFilesName));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setHeaderLabels({Tr(msg::ReportColCopy), Tr(msg::CopyColStatus), Tr(msg::ReportColSaved), Tr(msg::ReportColLost),
                          Tr(msg::ReportColMap)});
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < 5; ++c) list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  list_->setMinimumHeight(90);
  // The view does not take ownership of a delegate, so the list is passed as its parent to have it
  // deleted with the list.
  list_->setItemDelegate(new StripDelegate(this, list_));
  // Overrides the mode the loop above gave this column: a painted strip has no text width to fit,
  // and a fixed starting width only holds when the column is not sized to its contents.
  list_->header()->setSectionResizeMode(kMapColumn, QHeaderView::Interactive);
  list_->setColumnWidth(kMapColumn, 200);
  lay->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  openFolder_ = new QPushButton(Tr(msg::ReportOpenFolder), this);
  openFolder_->setObjectName("ReportOpenFolder");
  retry_ = new QPushButton(Tr(msg::ReportRetry), this);
  retry_->setObjectName("ReportRetry");
  openReport_ = new QPushButton(Tr(msg::ReportOpen), this);
  openReport_->setObjectName("ReportOpen");
  buttons->addWidget(openFolder_);
  buttons->addWidget(retry_);
  buttons->addStretch(1);
  buttons->addWidget(openReport_);
  lay->addLayout(buttons);
  where_ = new QLabel(this);
  where_->setObjectName("ReportWhere");
  where_->setWordWrap(true);
  where_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(where_);

  // Reads the data stored on the current row at the moment of the click; empty when no row is
  // current.
  auto selected = [this](int column) {
    const QTreeWidgetItem* it = list_->currentItem();
    return it ? it->data(column, Qt::UserRole).toString().toStdString() : std::string();
  };
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(openFolder_, &QPushButton::clicked, this, [this, selected] {
    const std::string copy = selected(0);
    const size_t slash = copy.rfind('/');
    // "/mnt/out/a.img" opens "/mnt/out", while "/a.img" opens "/", since cutting at slash 0 would
    // leave an empty path. A path without a slash opens nothing.
    if (open && slash != std::string::npos) open(slash == 0 ? "/" : copy.substr(0, slash));
  });
  connect(retry_, &QPushButton::clicked, this, [this, selected] {
    if (retry) retry(selected(0));
  });
  connect(openReport_, &QPushButton::clicked, this, [this] {
    if (open && !reportHtml_.empty()) open(reportHtml_);
  });
  // Must come last: it ends in UpdateButtons, which uses the list and all three buttons.
  Clear();
}

// Rows past the strips, such as the left-out ones, get a shared empty strip. It is static so that
// the returned reference stays valid.
const ReportPanel::Strip& ReportPanel::StripOf(int row) const {
  static const Strip none;
  return row >= 0 && row < static_cast<int>(strips_.size()) ? strips_[static_cast<size_t>(row)] : none;
}

void ReportPanel::Clear() {
  list_->clear();
  strips_.clear();
  counts_->clear();
  where_->clear();
  reportHtml_.clear();
  // Emptying the list can already trigger an update while reportHtml_ still holds the old path, so
  // the buttons are set again once everything is cleared.
  UpdateButtons();
}

void ReportPanel::Show(const RunReport& r, const SavedReport& saved) {
  Clear();
  auto files = MakePosixFileLayer();
  counts_->setText(ToWideText(CountsText(r.totals) + "\n" +
                              FormatText(msg::ReportBytes, FormatSize(r.totals.bytesSaved), FormatSize(r.totals.bytesLost))));
  for (const ReportFile& f : r.files) {
    if (!Troubled(f)) continue;
    const std::string shown = f.copy.empty() ? f.source : f.copy;
    // For the map's name, a path without a slash also works: rfind gives npos, and adding 1 wraps
    // to 0, which keeps the whole string.
    auto* it = new QTreeWidgetItem(list_, QStringList{ToWideText(EscapeControls(shown)), ToWideText(StatusText(f.status)),
                                                      QString("%1 %").arg(SavedPercent(f)), ToWideText(FormatSize(f.bytesLost)),
                                                      ToWideText(EscapeControls(f.map.substr(f.map.rfind('/') + 1)))});
    it->setToolTip(0, ToWideText(EscapeControls(shown)));
    it->setToolTip(4, ToWideText(EscapeControls(f.map)));
    // Stores the copy, not the shown path: a file without a copy displays its source, but its
    // empty value here keeps the folder and retry buttons disabled.
    it->setData(0, Qt::UserRole, QString::fromStdString(f.copy));  // the bytes kept, for opening
    it->setData(1, Qt::UserRole, f.status == ReportStatus::Damaged && !f.map.empty());
    Strip strip;
    RescueMap m;
    std::string error;
    if (!f.map.empty() && LoadRescueMap(*files, f.map, &m, &error)) strip = {m.Ranges(), m.Size()};
    // Added even when there is no map or it failed to load; skipping one would shift the strips of
    // all later rows.
    strips_.push_back(std::move(strip));
    it->setTextAlignment(2, Qt::AlignRight);
    it->setTextAlignment(3, Qt::AlignRight);
  }
  // These rows come after all the files, so they need no strips, and they carry no stored path, so
  // neither folder nor retry is offered for them.
  for (const ReportLeftOut& l : r.leftOut) {
    auto* it = new QTreeWidgetItem(list_, QStringList{ToWideText(EscapeControls(l.path)), Tr(msg::ReportLeftOut), "0 %", {}, {}});
    // Why it was left out, where the run log says it too.
    it->setToolTip(0, ToWideText(EscapeControls(l.error.empty() ? l.path : l.path + ": " + l.error)));
  }
  std::string where = FormatText(msg::ReportLog, r.log);
  if (!r.checksums.empty()) where += "\n" + FormatText(msg::ReportSums, r.checksums);
  if (!saved.json.empty()) where += "\n" + FormatText(msg::ReportSaved, saved.json);
  where_->setText(ToWideText(where));
  reportHtml_ = saved.html;
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
  // Needed when the list is empty: no row becomes current then, yet the saved page should still be
  // openable.
  UpdateButtons();
}

void ReportPanel::UpdateButtons() {
  const QTreeWidgetItem* it = list_->currentItem();
  const bool copy = it && !it->data(0, Qt::UserRole).toString().isEmpty();
  openFolder_->setEnabled(copy);
  retry_->setEnabled(copy && it->data(1, Qt::UserRole).toBool());  // a damaged copy with its map
  openReport_->setEnabled(!reportHtml_.empty());
}

}  // namespace gleaner
