/*
 * Gathers what became of each record of a task and turns it into a report that can be written as
 * JSON. During a run the collector notes copy locations, given-up ranges and merge output under
 * its mutex, then passes the event on. After the run, Build joins those notes to the job list by
 * record index and asks the disk about maps and existing copies, so an index must mean the same
 * record in both. ReportJson renders the result as text, and SaveReportFile can put such text in
 * place by renaming a finished temporary.
 */
#include "engine/run_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "engine/file_error.h"
#include "engine/rescue_map.h"

namespace gleaner {
namespace {

const char* LeftOutName(LeftOutReason r) {
  switch (r) {
    case LeftOutReason::Missing: return "missing";
    case LeftOutReason::Vanished: return "vanished";
    case LeftOutReason::Special: return "special";
    case LeftOutReason::Unlistable: return "unlistable";
    case LeftOutReason::TooLong: return "too_long";
    case LeftOutReason::Unreadable: return "unreadable";
    case LeftOutReason::LinkLoop: return "link_loop";
    case LeftOutReason::BrokeOff: return "broke_off";
  }
  return "unreadable";
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there
// starts none (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  // A plain char may be signed; a byte such as 0xC3 would then be negative and pass the test for
  // ASCII below.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Indexed by sequence length: the smallest code point that needs n bytes. The bytes C0 80 decode
  // to 0 with n = 2, which is below 0x80, so they are refused as overlong.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A JSON string literal of s; bytes that are not UTF-8 become U+FFFD.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8SequenceAt(s, i);
    // Moving on by a single byte lets decoding pick up again at the very next one: the bytes 61 FF
    // 62 become a, U+FFFD, b.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += 1;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

std::string Hex(const std::string& s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Builds one JSON object's members: "key": value pairs, comma-separated.
class Members {
 public:
  explicit Members(std::string indent) : indent_(std::move(indent)) {}
  // The value must already be valid JSON, since only the key is quoted here. An empty text_ marks
  // the first member, which takes no comma before it.
  void Raw(const char* key, const std::string& value) {
    text_ += (text_.empty() ? "" : ",\n") + indent_ + "\"" + key + "\": " + value;
  }
  void Number(const char* key, int64_t v) { Raw(key, std::to_string(v)); }
  // A path or text; omitted when empty and optional. Bytes that are not
  // UTF-8 get their exact form in "<key>_hex".
  void Text(const char* key, const std::string& v, bool optional = false) {
    if (optional && v.empty()) return;
    Raw(key, Quoted(v));
    if (!IsUtf8(v)) Raw((std::string(key) + "_hex").c_str(), Quoted(Hex(v)));
  }
  std::string Object(const std::string& closingIndent) const {
    return "{\n" + text_ + "\n" + closingIndent + "}";
  }

 private:
  std::string indent_;
  std::string text_;
};

// Bytes of [0, size) covered by the ranges (they may overlap or repeat).
int64_t CoveredBytes(std::vector<std::pair<int64_t, int64_t>> ranges, int64_t size) {
  // Sorting by start allows a single sweep, with reach as the end of what is already counted. For
  // size 100, the ranges (0,30), (20,30) and (90,20) add 30, then 50 - 30 = 20, then 100 - 90 =
  // 10, so 60 in all.
  std::sort(ranges.begin(), ranges.end());
  int64_t covered = 0, reach = 0;
  for (auto [start, len] : ranges) {
    int64_t end = std::min(size, start + len);
    start = std::max(start, reach);
    if (end > start) {
      covered += end - start;
      reach = end;
    }
  }
  return covered;
}

}  // namespace

const char* ReportStatusName(ReportStatus s) {
  switch (s) {
    case ReportStatus::Clean: return "clean";
    case ReportStatus::Damaged: return "damaged";
    case ReportStatus::Unchanged: return "unchanged";
    case ReportStatus::Skipped: return "skipped";
    case ReportStatus::Failed: return "failed";
    case ReportStatus::NotDone: return "not_done";
  }
  return "not_done";
}

// The pointers lead into files and hold only while that vector is neither changed nor destroyed.
// When the report was built without allFiles, asking for clean or unchanged files gives an empty
// list.
std::vector<const ReportFile*> RunReport::With(ReportStatus s) const {
  std::vector<const ReportFile*> out;
  for (const ReportFile& f : files)
    if (f.status == s) out.push_back(&f);
  return out;
}

// This also holds for a shortened list, because the files Build leaves out are clean or unchanged
// and would pass the test anyway. An empty list passes too.
bool RunReport::AllComplete() const {
  return !cancelled && leftOut.empty() &&
         std::all_of(files.begin(), files.end(), [](const ReportFile& f) {
           return f.status == ReportStatus::Clean || f.status == ReportStatus::Unchanged;
         });
}

void RunReportCollector::Publish(RunEvent e) {
  const RunEventKind kind = e.Kind();
  if ((kind == RunEventKind::BadRange || kind == RunEventKind::FileLeft || kind == RunEventKind::Exported) &&
      e.record >= 0) {
    std::lock_guard g(mutex_);
    if (const auto* left = std::get_if<ev::FileLeft>(&e.what)) {
      // Room for the whole list at once: what the run notes does not grow as it goes.
      const std::size_t want = std::max<std::size_t>(static_cast<std::size_t>(e.record) + 1,
                                                     jobs_ ? static_cast<std::size_t>(jobs_->Count()) : 0);
      if (left_.size() < want) {
        left_.resize(want);
        seen_.resize(want);
      }
      Left& l = left_[static_cast<std::size_t>(e.record)];
      seen_[static_cast<std::size_t>(e.record)] = true;
      if (!left->copy.empty()) {
        const std::size_t slash = left->copy.rfind('/') + 1;  // 0 when there is none
        const std::string_view folder(left->copy.data(), slash);
        if (!l.folder || *l.folder != folder) {
          // The folder of the record before, most of the time.
          const Left* prev = e.record > 0 && static_cast<std::size_t>(e.record) - 1 < left_.size()
                                 ? &left_[static_cast<std::size_t>(e.record) - 1] : nullptr;
          // Sharing the pointer keeps one string for a stretch of records in the same folder. Only
          // the direct neighbour is looked at, so a folder the run comes back to later may be held
          // twice.
          if (prev && prev->folder && *prev->folder == folder) l.folder = prev->folder;
          else l.folder = std::make_shared<const std::string>(folder);
        }
        const std::string name = left->copy.substr(slash);
        // An empty name stands for the source's own name, which CopyOf takes from the job list
        // again, so a record's source name must not change between here and Build.
        const bool sourceName = jobs_ && e.record < jobs_->Count() && jobs_->At(e.record).SourcePath.Name() == name;
        l.name = sourceName ? std::string() : name;
      }
    } else {
      Noted& n = noted_[e.record];
      if (const auto* bad = std::get_if<ev::BadRange>(&e.what)) {
        n.lostRanges.emplace_back(bad->start, bad->length);
        // This counts reports, not distinct areas: a range given twice counts 2 here, while
        // CoveredBytes counts its bytes once.
        n.ranges += 1;
      } else if (const auto* exported = std::get_if<ev::Exported>(&e.what)) {
        // The largest figure wins and nothing is summed, so reports of 100, 250 and 250 bytes give
        // 250.
        n.exported = std::max(n.exported, exported->bytes);
      }
    }
  }
  // Forwarded with the lock released, so a slow receiver does not hold up other publishers and may
  // itself call the collector. The move has to come last, as the pointers and views used above
  // lead into e.
  if (inner_) inner_->Publish(std::move(e));
}

// Puts together again the path that Publish split. The result is empty when no copy was noted for
// the record, or when its name should come from a job list that is absent or does not reach that
// far.
std::string RunReportCollector::CopyOf(int record) const {
  if (record < 0 || static_cast<std::size_t>(record) >= left_.size()) return {};
  const Left& l = left_[static_cast<std::size_t>(record)];
  if (!l.folder) return {};
  if (!l.name.empty()) return *l.folder + l.name.str();
  return jobs_ && record < jobs_->Count() ? *l.folder + jobs_->At(record).SourcePath.Name() : std::string();
}

bool QuickCheckSame(FileLayer& files, const std::string& source, const std::string& copy, RunMode mode) {
  if (copy.empty() || !files.IsRegularFile(source) || !files.IsRegularFile(copy)) return false;
  if (files.FileSize(source) != files.FileSize(copy) || files.Exists(MapPathFor(copy))) return false;
  std::time_t a = 0, b = 0;
  if (!files.ModificationTime(source, &a) || !files.ModificationTime(copy, &b)) return false;
  // Differences are in whole seconds and count in either direction: in Network mode 1 passes and 2
  // does not, in other modes only 0 passes.
  const std::time_t diff = a > b ? a - b : b - a;
  return diff == 0 || (mode == RunMode::Network && diff < 2);
}

void RunReportCollector::Clear() {
  std::lock_guard g(mutex_);
  noted_.clear();
}

RunReport RunReportCollector::Build(const ReportTask& task, const JobList& jobs, const RunState& state,
                                    bool cancelled, FileLayer& files) const {
  RunReport r;
  r.program = task.program;
  r.runId = task.runId;
  r.pid = task.pid;
  r.task = task.task;
  r.started = task.started;
  r.ended = IsoTimeNow();
  r.cancelled = cancelled;
  r.destination = task.destination;
  r.log = task.log;
  const bool merge = task.mode == RunMode::Merge;
  // Held to the end of the call, because noted_, left_ and seen_ are read throughout and CopyOf
  // relies on it. An event with a record to note would wait here while the disk is being asked.
  std::lock_guard g(mutex_);
  for (int i = 0; i < jobs.Count(); ++i) {
    const FileRecord& rec = jobs.At(i);
    ReportFile f;
    f.source = rec.SourcePath;
    f.size = rec.Size;
    const auto it = noted_.find(i);
    const Noted* n = it == noted_.end() ? nullptr : &it->second;
    const bool seen = static_cast<std::size_t>(i) < seen_.size() && seen_[static_cast<std::size_t>(i)];
    f.copy = CopyOf(i);
    if (merge) f.copy = task.destination;
    else if (f.copy.empty() && !rec.CopyPath.empty()) f.copy = rec.CopyPath;  // a retry works on its copy
    if (n) {
      f.badRanges = n->ranges;
      f.bytesLost = CoveredBytes(n->lostRanges, rec.Size);
    }
    // A copy this run completed clean, seen to the end, that the report does
    // not list needs no look for a map: nothing of it is told.
    const bool cleanUnlisted = !merge && !task.allFiles && rec.Status.load() == FileStatus::Complete && seen &&
                               f.badRanges == 0 && f.bytesLost == 0;
    if (!f.copy.empty() && !rec.IsLink && !cleanUnlisted && files.Exists(MapPathFor(f.copy))) f.map = MapPathFor(f.copy);
    switch (rec.Status.load()) {
      case FileStatus::Complete:
        if (merge) {
          // An input of a merge carries no loss of its own. What the output lacks is taken from
          // state after the loop, for the merge as a whole.
          f.status = ReportStatus::Clean;
          f.bytesSaved = n ? n->exported : 0;
          f.bytesLost = 0;
          break;
        }
        if (!f.map.empty() && (f.badRanges > 0 || !seen)) {
          // The map is the truth of every byte: a resume's file completed by an
          // earlier run, and a copy whose later passes read back sectors of
          // blocks given up whole before.
          RescueMap m;
          std::string ignored;
          // Every byte the map does not mark '+' counts as lost: size 1000 with 900 such bytes
          // gives 100. If the map cannot be loaded, the figure from this run's ranges stands.
          if (LoadRescueMap(files, f.map, &m, &ignored)) f.bytesLost = std::max<int64_t>(0, rec.Size - m.BytesWith('+'));
        }
        // Bad ranges alone make a file damaged, even when the map shows that each byte was
        // recovered in the end and bytesLost is 0.
        f.status = f.bytesLost > 0 || f.badRanges > 0 ? ReportStatus::Damaged : ReportStatus::Clean;
        f.bytesSaved = rec.Size - f.bytesLost;
        break;
      case FileStatus::Skipped:
        // A link is unchanged when both targets can be read and are the same text; if either read
        // fails it is reported as skipped.
        if (QuickCheckSame(files, rec.SourcePath, f.copy, task.mode) ||
            (rec.IsLink && !f.copy.empty() && [&] {
              std::string a, b;
              int e = 0;
              return files.ReadLink(rec.SourcePath, &a, &e) && files.ReadLink(f.copy, &b, &e) && a == b;
            }())) {
          f.status = ReportStatus::Unchanged;
          f.bytesSaved = rec.Size;
        } else {
          f.status = ReportStatus::Skipped;
        }
        f.bytesLost = 0;
        break;
      case FileStatus::Error:
        f.status = ReportStatus::Failed;
        f.bytesSaved = 0;
        f.bytesLost = rec.Size;
        break;
      default:
        f.status = ReportStatus::NotDone;
        f.bytesSaved = f.bytesLost = 0;
        break;
    }
    ReportTotals& t = r.totals;
    t.files += 1;
    t.bytes += f.size;
    t.bytesSaved += f.bytesSaved;
    t.bytesLost += f.bytesLost;
    t.badRanges += f.badRanges;
    switch (f.status) {
      case ReportStatus::Clean: t.clean += 1; break;
      case ReportStatus::Damaged: t.damaged += 1; break;
      case ReportStatus::Unchanged: t.unchanged += 1; break;
      case ReportStatus::Skipped: t.skipped += 1; break;
      case ReportStatus::Failed: t.failed += 1; break;
      case ReportStatus::NotDone: t.notDone += 1; break;
    }
    if (task.allFiles || (f.status != ReportStatus::Clean && f.status != ReportStatus::Unchanged))
      r.files.push_back(std::move(f));
  }
  // Replaces the sum from the loop, which for a merge holds just the sizes of the failed inputs.
  if (merge) r.totals.bytesLost = state.MergeSkippedBytes.load();
  for (const LeftOut& e : jobs.LeftOutEntries())
    r.leftOut.push_back({e.path, e.reason, e.err ? ErrnoText(e.err) : std::string()});
  r.totals.leftOut = static_cast<int64_t>(r.leftOut.size());
  if (task.checksums && !task.destination.empty()) {
    // Trailing slashes are cut so that "/out//" gives "/out/SHA256SUMS"; the root keeps its one
    // slash and gives "/SHA256SUMS".
    std::string sums = task.destination;
    while (sums.size() > 1 && sums.back() == '/') sums.pop_back();
    sums += sums == "/" ? "SHA256SUMS" : "/SHA256SUMS";
    if (files.Exists(sums)) r.checksums = sums;
  }
  return r;
}

std::string ReportJson(const RunReport& r) {
  Members top("  ");
  top.Text("schema", "gleaner-run-report");
  top.Number("version", kReportSchemaVersion);
  top.Text("program", r.program);
  top.Text("run_id", r.runId);
  top.Number("pid", r.pid);
  top.Text("task", r.task);
  top.Text("started", r.started);
  top.Text("ended", r.ended);
  top.Text("outcome", r.cancelled ? "cancelled" : "finished");
  if (r.exitStatus >= 0) top.Number("exit_status", r.exitStatus);
  top.Text("destination", r.destination, true);
  top.Text("log", r.log, true);
  top.Text("checksums", r.checksums, true);
  Members t("    ");
  const ReportTotals& tt = r.totals;
  t.Number("files", tt.files);
  t.Number("clean", tt.clean);
  t.Number("damaged", tt.damaged);
  t.Number("unchanged", tt.unchanged);
  t.Number("failed", tt.failed);
  t.Number("skipped", tt.skipped);
  t.Number("not_done", tt.notDone);
  t.Number("left_out", tt.leftOut);
  t.Number("bytes", tt.bytes);
  t.Number("bytes_saved", tt.bytesSaved);
  t.Number("bytes_lost", tt.bytesLost);
  t.Number("bad_ranges", tt.badRanges);
  top.Raw("totals", t.Object("  "));
  std::string list;
  for (const ReportFile& f : r.files) {
    Members m("      ");
    m.Text("source", f.source);
    m.Text("copy", f.copy, true);
    m.Text("map", f.map, true);
    m.Text("status", ReportStatusName(f.status));
    m.Number("size", f.size);
    m.Number("bytes_saved", f.bytesSaved);
    m.Number("bytes_lost", f.bytesLost);
    m.Number("bad_ranges", f.badRanges);
    list += (list.empty() ? "\n    " : ",\n    ") + m.Object("    ");
  }
  top.Raw("files", list.empty() ? "[]" : "[" + list + "\n  ]");
  list.clear();
  for (const ReportLeftOut& e : r.leftOut) {
    Members m("      ");
    m.Text("path", e.path);
    m.Text("reason", LeftOutName(e.reason));
    m.Text("error", e.error, true);
    list += (list.empty() ? "\n    " : ",\n    ") + m.Object("    ");
  }
  top.Raw("left_out", list.empty() ? "[]" : "[" + list + "\n  ]");
  return top.Object("") + "\n";
}

bool SaveReportFile(const std::string& path, const std::string& text, int* err) {
  const auto slash = path.rfind('/');
  // A bare file name belongs to ".", and "/r.json" to "/", where the part before the slash would
  // be empty.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string tmp = folder + "/.gleaner-report-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkostemp makes the file accessible to its owner alone, so the mode an ordinary new file would
  // get is set here: a umask of 022 gives 0644.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that a crash does not leave path naming a file whose
  // contents never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // errno is saved before close can overwrite it. The descriptor is closed even after a failure,
  // so it does not leak, and an error from close counts only when nothing failed earlier.
  int e = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, e = errno;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, e = errno;
  if (!ok) {
    ::unlink(tmp.c_str());
    *err = e ? e : EIO;
  }
  return ok;
}

std::string IsoTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s = buf;
  // "+0100" as ISO 8601 writes it: "+01:00".
  if (s.size() >= 5 && (s[s.size() - 5] == '+' || s[s.size() - 5] == '-'))
    return s.substr(0, s.size() - 2) + ":" + s.substr(s.size() - 2);
  // Reached when strftime wrote no offset: in "2027-01-02T21:41:40" the fifth character from the
  // end is a digit of the minutes, so the text is returned as it is.
  return s;
}

}  // namespace gleaner
