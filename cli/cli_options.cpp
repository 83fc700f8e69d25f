/*
 * Turns the arguments of gleaner-cli into a CliOptions record, or into a help, version or error
 * outcome, and builds the usage text. One option table supplies the usage text and tells the early
 * scan for help and version which options take a value. The parser itself compares names in its
 * own chain of branches, so an option has to be added both to the table and to that chain. Parsing
 * scans for help and version first, then picks the command, reads options and names in any order,
 * and only at the end checks what the command requires. The result is built in a local record and
 * handed over on success alone.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace gleaner::cli {
namespace {

// Reads a whole decimal number and leaves *out alone on failure. The cast to 32 bits is sound only
// while lo and hi fit in int32_t, as the callers' limits do; the largest is 6000000.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int32_t* out) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer is compared too:
  // "12ms" converts to 12 with p at the "m" and is refused. It skips no blanks and takes no plus
  // sign, so " 5" and "+5" fail as well, and a number too large for int64_t comes back as an error
  // code.
  if (text.empty() || ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi)
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

struct Range {
  int64_t lo, hi;
};

}  // namespace

// Cd, Retry and Resume have no case of their own and fall to the default, so they get the mode of
// a plain copy.
RunMode RunModeOf(Command c) {
  switch (c) {
    case Command::Net: return RunMode::Network;
    case Command::Merge: return RunMode::Merge;
    default: return RunMode::Copy;
  }
}

// The list is built on the first call and kept until the program ends, so callers may hold on to
// the reference.
const std::vector<std::string>& CommandNames() {
  static const std::vector<std::string> names{"copy", "cd", "net", "merge", "retry", "resume"};
  return names;
}

// An empty value field means the option takes no value, and HelpOrVersion relies on that to know
// which arguments to step over. A newline inside a help text starts a new line in the help column
// of UsageText. The command masks are not consulted by ParseCommandLine, whose branches make their
// own checks, so a changed mask needs the matching change there.
const std::vector<OptionSpec>& OptionTable() {
  static const std::vector<OptionSpec> table{
      {{"--to"}, "DIR", kCopyLike, "the destination folder"},
      {{"--output"}, "FILE", kMerge, "merge: the merged file"},
      {{"--attempts"}, "N", kCopyLike | kRetry, "read attempts per sector, 1..1000000 (default 1)"},
      {{"--pause"}, "MS", kCopyLike | kRetry, "pause after a failed read, 0..6000000 ms (default 100)"},
      {{"--zeroes", "--as-is"}, "", kCopyLike | kRetry,
       "leave bad ranges as a gap that reads as zeroes / write them as\n"
       "read: a failed read delivers nothing, so zero bytes (default --as-is)"},
      {{"--fast", "--no-fast"}, "", kCopyLike | kRetry,
       "give up whole blocks / fall back to single sectors (default --fast)"},
      {{"--damage"}, "N", kCopyLike | kRetry,
       "degree of damage 0..5: 0 unknown, 1 very significant, 2 significant,\n"
       "3 moderate, 4 light, 5 practically none (default 0)"},
      {{"--flat"}, "", kCopyLike, "do not keep the folder structure (default: keep it)"},
      {{"--no-mark"}, "", kCopyLike | kRetry, "do not rename damaged copies to \"!_\" + name (default: mark)"},
      {{"--no-map"}, "", kCopyLike, "keep no rescue map \"<copy>.map\" beside damaged copies (default: keep)"},
      {{"--one-pass"}, "", kCopy | kCd,
       "each file to its end before the next, bad areas included (default:\n"
       "every file's easy data first, then the bad areas)"},
      {{"--source"}, "FILE", kRetry, "retry: the source of the one copy given (default: the one in its map)"},
      {{"--verify"}, "", kCopy | kCd, "read every finished copy back and compare it with what was read"},
      {{"--no-sums"}, "", kCopy | kCd, "write no SHA256SUMS list of the clean copies into the destination"},
      {{"--no-journal"}, "", kCopyLike, "keep no journal (the task cannot be resumed after a crash)"},
      {{"--interval"}, "MS", kCopyLike | kRetry, "pause between network attempts, 0..3600 ms (default 1000)"},
      {{"--read-timeout"}, "S", kCopyLike | kRetry,
       "a network read blocked this long fails its attempt, 0..86400 s\n(0: no limit; default 60)"},
      {{"--on-exists"}, "POLICY", kCopyLike,
       "ask | overwrite | skip | append | rename when a destination exists\n"
       "(default: ask when standard input is a terminal, skip otherwise)"},
      {{"--append-existing"}, "", kMerge,
       "merge: use an existing output file as the initial content\n(default: refuse an existing output)"},
      {{"--list"}, "", kResume, "resume: list the interrupted tasks"},
      {{"--log"}, "FILE", kAll & ~kResume, "write the run log there (default: the program's log folder)"},
      {{"--report"}, "FILE", kAll, "write the run report there as JSON (every file's status, bytes saved\n"
                                   "and lost, rescue map; the totals)"},
      {{"--language"}, "LANGUAGE", kAll & ~kResume,
       "take the texts from this language file (e.g. Russian.lng; English:\n"
       "the built-in ones; default: the language the window stored, else\n"
       "the one of LC_ALL, LC_MESSAGES or LANG, else English)"},
      {{"--quiet", "-q"}, "", kAll, "print only errors (no event rows, progress or closing lines)"},
      {{"--help", "-h"}, "", kAll, "show this help"},
      {{"--version", "-V"}, "", kAll, "show the version"},
  };
  return table;
}

// The fixed choices of an option; an empty list means it has none. They repeat what
// ParseCommandLine accepts for --on-exists and --damage, so the two must change together.
std::vector<std::string> OptionValues(const std::string& name) {
  if (name == "--on-exists") return {"ask", "overwrite", "skip", "append", "rename"};
  if (name == "--damage") return {"0", "1", "2", "3", "4", "5"};
  return {};
}

std::string UsageText() {
  std::string text =
      "Usage:\n"
      "  gleaner-cli copy  [OPTIONS] SOURCE... --to DIR     damaged drive (sector size probed)\n"
      "  gleaner-cli cd    [OPTIONS] SOURCE... --to DIR     CD/DVD (same engine, the disc's sectors)\n"
      "  gleaner-cli net   [OPTIONS] SOURCE... --to DIR     unstable network share\n"
      "  gleaner-cli merge [OPTIONS] COPY COPY [COPY...] --output FILE\n"
      "  gleaner-cli resume [--list | JOURNAL]              resume the latest interrupted copy task\n"
      "  gleaner-cli retry [OPTIONS] COPY... [--source FILE]\n"
      "                                                     read again the bad sectors of earlier\n"
      "                                                     copies (the source named in each map)\n"
      "\n"
      "Options (a value also after \"=\"; \"--\" ends the options: every argument after it is a name):\n";
  for (const OptionSpec& o : OptionTable()) {
    std::string left = "  ";
    // A two-character name is a short form and is joined with a comma, as in "--quiet, -q"; a
    // longer one is an alternative and is joined with a bar, as in "--zeroes | --as-is".
    for (size_t i = 0; i < o.names.size(); ++i) left += (i ? (o.names[i].size() == 2 ? ", " : " | ") : "") + o.names[i];
    if (!o.value.empty()) left += " " + o.value;
    std::string help = o.help;
    size_t from = 0;
    // Runs once per line of the help text. Only the first line carries the option names; the later
    // ones start with an empty pad and so are indented by the full 26 columns.
    for (bool first = true;; first = false) {
      const size_t nl = help.find('\n', from);
      const std::string line = help.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
      std::string pad = first ? left : std::string();
      // Names that fill the column go on a line of their own. Without this, 26 - pad.size() would
      // wrap round to a huge unsigned count for a longer pad. "  --zeroes | --as-is" is 20
      // characters wide, so it stays on the line and gets 6 spaces.
      if (pad.size() >= 26) {
        text += pad + "\n";
        pad.clear();
      }
      text += pad + std::string(26 - pad.size(), ' ') + line + "\n";
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
  }
  text +=
      "\n"
      "Exit status: 0 every file complete without bad ranges (also when every copy was already there,\n"
      "unchanged: same size and modification time); 1 every file complete, some with bad ranges\n"
      "(merge: some bytes of the copies unreadable); 2 bad usage; 3 some files failed, were skipped\n"
      "or were left out; 130 interrupted (Ctrl-C); 143 terminated (SIGTERM); 129 hung up (SIGHUP).\n";
  return text;
}

namespace {

// Help and version win wherever they stand among the options (before "--",
// and not as the value of an option that takes one).
ParseOutcome HelpOrVersion(const std::vector<std::string>& args) {
  // Names of options that take a value, gathered for all commands alike, since the command has not
  // been looked at yet.
  std::vector<std::string> valued;
  for (const OptionSpec& o : OptionTable())
    if (!o.value.empty()) valued.insert(valued.end(), o.names.begin(), o.names.end());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") return ParseOutcome::Help;
    if (a == "--version" || a == "-V") return ParseOutcome::Version;
    // Keeps this scan in step with the parser, which also takes the next argument whatever it
    // looks like: in "--log --help" the log file is named "--help". The form "--log=FILE" matches
    // no name here, so nothing is skipped after it.
    if (std::find(valued.begin(), valued.end(), a) != valued.end()) ++i;  // its value is no option
  }
  return ParseOutcome::Run;
}

}  // namespace

// *out is written only when the outcome is Run and *error only when it is Error; for Help and
// Version both stay as the caller left them.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args, bool stdinIsTerminal,
                              CliOptions* out, std::string* error) {
  CliOptions o;
  // Only the default depends on the terminal; an --on-exists given later replaces it, "ask"
  // included.
  o.onExists = stdinIsTerminal ? OnExists::Ask : OnExists::Skip;
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return ParseOutcome::Error;
  };
  // Comes before the check for a command so that "--help" alone is answered instead of being
  // reported as an unknown command.
  if (ParseOutcome first = HelpOrVersion(args); first != ParseOutcome::Run) return first;
  if (args.empty()) return fail("no command given (copy, cd, net, merge, retry or resume)");

  const std::string& cmd = args[0];
  if (cmd == "resume") {
    o.command = Command::Resume;
    // Becomes true at the first "--"; from then on even "--list" is read as the name of a journal.
    // Before it, anything starting with "-" that is not a listed option is refused, a lone "-"
    // included.
    bool names = false;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (!names && a == "--") names = true;
      else if (!names && a == "--list") o.list = true;
      else if (!names && (a == "--quiet" || a == "-q")) o.quiet = true;
      else if (!names && (a == "--report" || a.rfind("--report=", 0) == 0)) {
        if (a == "--report" && i + 1 >= args.size()) return fail("--report needs a file name");
        // The 9 is the length of "--report=". The separate form moves i on, so the file name is
        // not read again as a JOURNAL.
        o.reportPath = a == "--report" ? args[++i] : a.substr(9);
        if (o.reportPath.empty()) return fail("--report needs a file name");
      } else if (!a.empty() && (names || a[0] != '-') && o.sources.empty()) o.sources.push_back(a);
      else return fail("resume takes --list, --quiet, --report FILE or one JOURNAL file; \"" + a + "\" is none of them");
    }
    // Checked after the loop because --list and the journal may come in either order.
    if (o.list && !o.sources.empty()) return fail("resume --list takes no JOURNAL");
    // The arguments are kept as given, with the command name as the first element.
    o.args = args;
    *out = std::move(o);
    return ParseOutcome::Run;
  }
  if (cmd == "copy") o.command = Command::Copy;
  else if (cmd == "cd") o.command = Command::Cd;
  else if (cmd == "net") o.command = Command::Net;
  else if (cmd == "merge") o.command = Command::Merge;
  else if (cmd == "retry") o.command = Command::Retry;
  else return fail("unknown command \"" + cmd + "\" (copy, cd, net, merge, retry or resume)");
  const bool merge = o.command == Command::Merge;
  const bool retry = o.command == Command::Retry;

  // These record that --to and --output were given, for the checks after the loop.
  bool sawTo = false, sawOutput = false, endOfOptions = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument names no file: taken as the current folder it would
    // copy (or merge) something the user never named.
    if (a.empty()) return fail(std::string(merge ? "an empty COPY" : "an empty SOURCE") + " is not a path");
    // Reading a[0] relies on the refusal of empty arguments just above. A lone "-" counts as a
    // name, not as an option.
    if (endOfOptions || a[0] != '-' || a == "-") {
      o.sources.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    // "--name=value" and "--name value" both work.
    std::string name = a, inlineValue;
    bool hasInline = false;
    // Splits at the first "=" only, so "--to=a=b" gives the name "--to" and the value "a=b".
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    // Without an inline value this takes the next argument and moves the loop's own i past it, so
    // a branch may call it only once. It fails only when no argument is left; an empty value
    // passes, and callers that cannot use one test for it themselves.
    auto value = [&](std::string* v) {
      if (hasInline) {
        *v = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    // Sets the error text itself, so its callers return ParseOutcome::Error directly instead of
    // going through fail. "--attempts=" delivers an empty string, which ParseInt refuses.
    auto number = [&](int64_t lo, int64_t hi, int32_t* target) -> bool {
      std::string v;
      if (!value(&v)) {
        *error = name + " needs a value";
        return false;
      }
      if (!ParseInt(v, lo, hi, target)) {
        *error = name + ": \"" + v + "\" is not a whole number from " + std::to_string(lo) +
                 " to " + std::to_string(hi);
        return false;
      }
      return true;
    };
    // For options without a value: "--flat=1" is refused rather than having its "=1" dropped.
    auto flag = [&]() {
      if (hasInline) *error = name + " takes no value";
      return !hasInline;
    };
    // Refuses merge alone; retry passes, so options that do not suit retry need a further test in
    // their branch.
    auto copyOnly = [&]() {
      if (merge) *error = name + " does not apply to merge";
      return !merge;
    };

    if (name == "--to" || name == "--output") {
      std::string v;
      if (!value(&v) || v.empty()) return fail(name + " needs a path");
      if (name == "--to") {
        if (merge) return fail("merge takes --output FILE, not --to");
        if (retry) return fail("retry writes into the copies it is given; it takes no --to");
        o.to = v;
        sawTo = true;
      } else {
        if (!merge) return fail("--output applies to merge only; use --to DIR");
        o.output = v;
        sawOutput = true;
      }
    } else if (name == "--attempts") {
      // copyOnly stands first so that merge is told the option does not apply, before any
      // complaint about its value.
      if (!copyOnly() || !number(1, 1000000, &o.settings.copy_count)) return ParseOutcome::Error;
    } else if (name == "--pause") {
      if (!copyOnly() || !number(0, 6000000, &o.settings.copy_interval)) return ParseOutcome::Error;
    } else if (name == "--damage") {
      if (!copyOnly() || !number(0, 5, &o.settings.damages)) return ParseOutcome::Error;
    } else if (name == "--interval") {
      // Accepted for copy and cd as well as net; the value goes into the lan field whatever the
      // command is.
      if (!copyOnly() || !number(0, 3600, &o.settings.lan_interval)) return ParseOutcome::Error;
    } else if (name == "--read-timeout") {
      if (!copyOnly() || !number(0, 86400, &o.settings.lan_timeout)) return ParseOutcome::Error;
    } else if (name == "--zeroes" || name == "--as-is") {
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      // Both names of the pair write one field, so the last one given wins: "--zeroes --as-is"
      // leaves it true.
      o.settings.copy_mode = name == "--as-is";
    } else if (name == "--fast" || name == "--no-fast") {
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      o.settings.skipblock = name == "--fast";
    } else if (name == "--flat") {
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      if (retry) return fail("--flat does not apply to retry (it writes into the copies where they are)");
      // Clears the flag of the copy tasks and that of the network task together, so the branch
      // need not ask which command is running.
      o.settings.keep_copy = o.settings.keep_lan = false;
    } else if (name == "--no-map") {
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      if (retry) return fail("--no-map does not apply to retry");
      o.settings.rescue_map = false;
    } else if (name == "--one-pass") {
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      if (retry || o.command == Command::Net) return fail(name + " does not apply to " + cmd);
      o.settings.good_first = false;
    } else if (name == "--verify" || name == "--no-sums") {
      // Two switches of opposite sense share this branch: --verify sets its field to true,
      // --no-sums sets checksum_list to false.
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      if (retry || o.command == Command::Net) return fail(name + " does not apply to " + cmd);
      (name == "--verify" ? o.settings.verify : o.settings.checksum_list) = name == "--verify";
    } else if (name == "--no-journal") {
      // copyOnly is not needed here, since the next test names the commands that are allowed and
      // so turns merge away too.
      if (!flag()) return ParseOutcome::Error;
      if (o.command != Command::Copy && o.command != Command::Cd && o.command != Command::Net)
        return fail("--no-journal applies to copy, cd and net only");
      o.journal = false;
    } else if (name == "--source") {
      std::string v;
      if (!value(&v) || v.empty()) return fail("--source needs a file name");
      if (!retry) return fail("--source applies to retry only");
      o.retrySource = v;
    } else if (name == "--no-mark") {
      if (!flag() || !copyOnly()) return ParseOutcome::Error;
      o.settings.mark = false;
    } else if (name == "--append-existing") {
      if (!flag()) return ParseOutcome::Error;
      if (!merge) return fail("--append-existing applies to merge only");
      o.appendExisting = true;
    } else if (name == "--on-exists") {
      std::string v;
      // Only a missing argument is caught here; an empty policy, as in "--on-exists=", matches no
      // name below and is reported as not one of the choices.
      if (!value(&v)) return fail("--on-exists needs a policy");
      if (merge || retry) return fail("--on-exists does not apply to " + cmd);
      if (v == "ask") o.onExists = OnExists::Ask;
      else if (v == "overwrite") o.onExists = OnExists::Overwrite;
      else if (v == "skip") o.onExists = OnExists::Skip;
      else if (v == "append") o.onExists = OnExists::Append;
      else if (v == "rename") o.onExists = OnExists::Rename;
      else return fail("--on-exists: \"" + v + "\" is not one of ask, overwrite, skip, append, rename");
    } else if (name == "--log" || name == "--language" || name == "--report") {
      std::string v;
      if (!value(&v) || v.empty()) return fail(name + " needs a file name");
      (name == "--log" ? o.logPath : name == "--report" ? o.reportPath : o.language) = v;
    } else if (name == "--quiet" || name == "-q") {
      if (!flag()) return ParseOutcome::Error;
      o.quiet = true;
    } else {
      // Quotes the argument whole, with any "=value". Short options cannot be run together, so
      // "-qh" ends up here.
      return fail("unknown option \"" + a + "\"");
    }
  }

  // These checks wait until all arguments are read, because options and names may come in any
  // order.
  if (retry) {
    if (o.sources.empty()) return fail("retry needs at least one COPY");
    // One source path cannot stand for several copies, so it is accepted only beside a single
    // COPY.
    if (!o.retrySource.empty() && o.sources.size() != 1) return fail("--source goes with exactly one COPY");
  } else if (merge) {
    if (o.sources.size() < 2) return fail("merge needs at least two copies");
    if (!sawOutput) return fail("merge needs --output FILE");
  } else {
    if (o.sources.empty()) return fail(cmd + " needs at least one SOURCE");
    if (!sawTo) return fail(cmd + " needs --to DIR");
  }
  o.args = args;
  *out = std::move(o);
  return ParseOutcome::Run;
}

}  // namespace gleaner::cli
