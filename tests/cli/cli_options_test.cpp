/*
 * Checks ParseCommandLine from argument list to outcome, filled CliOptions and error text. Valid
 * lines go mostly through the Parse helper, which expects a run and hands back the options;
 * refused lines and help requests call the parser directly, since their outcome is the point. The
 * last test draws its inputs from CommandNames and OptionTable instead of fixed lines, so a new
 * option is tried with each command as soon as it is in the table.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <map>

namespace gleaner::cli {
namespace {

// EXPECT_EQ records a failed parse with the parser's message but does not stop the test: o is
// returned all the same, so checks after it may fail as a consequence.
CliOptions Parse(std::vector<std::string> args, bool tty = false) {
  CliOptions o;
  std::string err;
  EXPECT_EQ(ParseCommandLine(args, tty, &o, &err), ParseOutcome::Run) << err;
  return o;
}

TEST(CliOptions, DefaultsAreTheSettingsDefaults) {
  CliOptions o = Parse({"copy", "a", "b/", "--to", "out"});
  EXPECT_EQ(o.command, Command::Copy);
  EXPECT_EQ(o.sources, (std::vector<std::string>{"a", "b/"}));
  EXPECT_EQ(o.to, "out");
  const JobSettings d;
  EXPECT_EQ(o.settings.copy_count, 1);
  EXPECT_EQ(o.settings.copy_interval, 100);
  EXPECT_EQ(o.settings.lan_interval, 1000);
  EXPECT_TRUE(o.settings.copy_mode);  // as-is
  EXPECT_TRUE(o.settings.skipblock);  // fast
  EXPECT_EQ(o.settings.damages, 0);
  EXPECT_TRUE(o.settings.keep_copy);
  EXPECT_TRUE(o.settings.keep_lan);
  EXPECT_TRUE(o.settings.mark);
  EXPECT_EQ(o.onExists, OnExists::Skip);  // not a terminal
  EXPECT_FALSE(o.quiet);
  EXPECT_TRUE(o.logPath.empty());
  // The same absent option gives another default on a terminal, where there is someone to ask.
  EXPECT_EQ(Parse({"net", "a", "--to", "o"}, true).onExists, OnExists::Ask);
}

TEST(CliOptions, EveryOptionReachesItsSetting) {
  // Mixes both spellings of a value ("--attempts 7" and "--pause=0") and puts a source between
  // options. "--" ends the options, so "--odd-name" becomes the second source instead of an
  // unknown option.
  CliOptions o = Parse({"cd", "--attempts", "7", "--pause=0", "--zeroes", "--no-fast", "--damage", "5",
                        "--flat", "--no-mark", "--interval", "50", "--on-exists", "rename", "--log",
                        "l.txt", "--quiet", "src", "--to=out", "--", "--odd-name"});
  EXPECT_EQ(o.command, Command::Cd);
  EXPECT_EQ(RunModeOf(o.command), RunMode::Copy);
  EXPECT_EQ(o.settings.copy_count, 7);
  // Zero must arrive unchanged: KeepInControlRanges would raise a pause of 0 to 50, so the command
  // line accepts a value the settings window does not.
  EXPECT_EQ(o.settings.copy_interval, 0);
  EXPECT_FALSE(o.settings.copy_mode);
  EXPECT_FALSE(o.settings.skipblock);
  EXPECT_EQ(o.settings.damages, 5);
  // One option, --flat, clears both folder flags, whichever kind of job the command starts.
  EXPECT_FALSE(o.settings.keep_copy);
  EXPECT_FALSE(o.settings.keep_lan);
  EXPECT_FALSE(o.settings.mark);
  EXPECT_EQ(o.settings.lan_interval, 50);
  EXPECT_EQ(o.onExists, OnExists::Rename);
  EXPECT_EQ(o.logPath, "l.txt");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.sources, (std::vector<std::string>{"src", "--odd-name"}));
  EXPECT_EQ(o.to, "out");

  CliOptions m = Parse({"merge", "c1", "c2", "c3", "--output", "x.bin", "--append-existing"});
  EXPECT_EQ(RunModeOf(m.command), RunMode::Merge);
  EXPECT_EQ(m.sources.size(), 3u);
  EXPECT_EQ(m.output, "x.bin");
  EXPECT_TRUE(m.appendExisting);
}

// Each fragment in says has to occur somewhere in the error text, so wording around it may change
// freely. The numeric cases sit just outside their ranges: 0 attempts for 1 to 1000000, damage 6
// for 0 to 5, interval 3601 for 0 to 3600. "3x" shows that a number with trailing characters is
// refused as a whole.
TEST(CliOptions, BadUsageIsNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no command"},
      {{"salvage", "a", "--to", "o"}, "unknown command"},
      {{"copy", "a"}, "--to"},
      {{"copy", "--to", "o"}, "SOURCE"},
      {{"copy", "", "--to", "o"}, "an empty SOURCE is not a path"},
      {{"copy", "a", "--to", "o", "--", ""}, "an empty SOURCE is not a path"},
      {{"merge", "c1", "", "--output", "x"}, "an empty COPY is not a path"},
      {{"copy", "a", "--to"}, "--to needs"},
      {{"copy", "a", "--to", "o", "--attempts", "0"}, "1 to 1000000"},
      {{"copy", "a", "--to", "o", "--attempts", "3x"}, "--attempts"},
      {{"copy", "a", "--to", "o", "--damage", "6"}, "0 to 5"},
      {{"copy", "a", "--to", "o", "--interval", "3601"}, "0 to 3600"},
      {{"copy", "a", "--to", "o", "--pause"}, "--pause needs"},
      {{"copy", "a", "--to", "o", "--on-exists", "maybe"}, "maybe"},
      {{"copy", "a", "--to", "o", "--fast=no"}, "takes no value"},
      {{"copy", "a", "--to", "o", "--bogus"}, "--bogus"},
      {{"copy", "a", "--to", "o", "--append-existing"}, "merge only"},
      {{"copy", "a", "--output", "x"}, "merge only"},
      {{"merge", "c1", "--output", "x"}, "two copies"},
      {{"merge", "c1", "c2"}, "--output"},
      {{"merge", "c1", "c2", "--output", "x", "--to", "d"}, "not --to"},
      {{"merge", "c1", "c2", "--output", "x", "--attempts", "2"}, "does not apply"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a message left by an earlier one cannot satisfy the search below.
    CliOptions o;
    std::string err;
    EXPECT_EQ(ParseCommandLine(c.args, false, &o, &err), ParseOutcome::Error) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << "error was: " << err;
  }
}

TEST(CliOptions, HelpAndVersionWinAnywhereBeforeTheNames) {
  CliOptions o;
  std::string err;
  // Help wins even over an unknown option standing before it; without "--help" this line would be
  // an error.
  EXPECT_EQ(ParseCommandLine({"copy", "--bogus", "--help"}, false, &o, &err), ParseOutcome::Help);
  EXPECT_EQ(ParseCommandLine({"--version"}, false, &o, &err), ParseOutcome::Version);
  EXPECT_EQ(ParseCommandLine({"-V"}, false, &o, &err), ParseOutcome::Version);
  EXPECT_EQ(ParseCommandLine({"merge", "-h"}, false, &o, &err), ParseOutcome::Help);
  EXPECT_EQ(ParseCommandLine({"resume", "--help"}, false, &o, &err), ParseOutcome::Help);
  // After "--" every argument is a name, and the value of an option is its value.
  ASSERT_EQ(ParseCommandLine({"copy", "--log", "-h", "--to", "o", "--", "-h", "--help", "-V", "--to"}, false, &o, &err),
            ParseOutcome::Run)
      << err;
  // "-h" directly follows --log and is therefore taken as its file name, not as a request for
  // help.
  EXPECT_EQ(o.logPath, "-h");
  EXPECT_EQ(o.sources, (std::vector<std::string>{"-h", "--help", "-V", "--to"}));
  EXPECT_EQ(o.to, "o");
  ASSERT_EQ(ParseCommandLine({"resume", "-q", "--report", "r.json", "--", "--list"}, false, &o, &err),
            ParseOutcome::Run)
      << err;
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.list);
  EXPECT_EQ(o.reportPath, "r.json");
  // o still held four sources from the parse before last use, so a single name here also requires
  // each parse to start its list anew.
  EXPECT_EQ(o.sources, (std::vector<std::string>{"--list"}));
  ASSERT_EQ(ParseCommandLine({"copy", "a", "-q", "--report=r.json", "--to", "o"}, false, &o, &err), ParseOutcome::Run);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.reportPath, "r.json");
  for (const char* opt : {"--attempts", "--pause", "--zeroes", "--as-is", "--fast", "--no-fast", "--damage",
                          "--flat", "--no-mark", "--interval", "--on-exists", "--append-existing", "--log",
                          "--quiet", "--output", "--to"})
    EXPECT_NE(UsageText().find(opt), std::string::npos) << opt;
}

// The option table (the source of --help, the manual page and the shell
// completion) and the parser agree: each option is taken by exactly the
// commands the table gives it.
TEST(CliOptions, TheOptionTableIsWhatTheParserTakes) {
  // The shortest line each command accepts, to which one option at a time is appended. A new
  // command needs an entry, as at() throws for a missing key. Since copy already has "--to o",
  // appending "--to d" also requires that a repeated option is accepted.
  const std::map<std::string, std::vector<std::string>> base{
      {"copy", {"copy", "a", "--to", "o"}},   {"cd", {"cd", "a", "--to", "o"}},
      {"net", {"net", "a", "--to", "o"}},     {"merge", {"merge", "c1", "c2", "--output", "x"}},
      {"retry", {"retry", "c1"}},             {"resume", {"resume"}},
  };
  // Keyed by the placeholder in the option table. A sample has to be valid for every option
  // sharing that placeholder, or the parse fails for its value and not for the command.
  const std::map<std::string, std::string> sample{{"N", "1"},   {"MS", "0"},        {"S", "0"},
                                                  {"DIR", "d"}, {"FILE", "f"},      {"POLICY", "skip"},
                                                  {"LANGUAGE", "x.lng"}};
  for (size_t c = 0; c < CommandNames().size(); ++c) {
    const std::string& command = CommandNames()[c];
    for (const OptionSpec& option : OptionTable()) {
      for (const std::string& name : option.names) {
        std::vector<std::string> args = base.at(command);
        args.push_back(name);
        if (!option.value.empty()) args.push_back(sample.at(option.value));
        CliOptions o;
        std::string err;
        const ParseOutcome got = ParseCommandLine(args, false, &o, &err);
        // Bit c of the mask belongs to the command at index c of CommandNames, so the two orders
        // must change together. A mask of 5 (binary 101) applies to indexes 0 and 2: 5 >> 1 is 2,
        // whose lowest bit is clear.
        const bool applies = (option.commands >> c) & 1u;
        SCOPED_TRACE(command + " " + name);
        // Help and version are sorted out before the mask is consulted, because they end the parse
        // with their own outcome under every command.
        if (name == "--help" || name == "-h") EXPECT_EQ(got, ParseOutcome::Help);
        else if (name == "--version" || name == "-V") EXPECT_EQ(got, ParseOutcome::Version);
        else if (applies) EXPECT_EQ(got, ParseOutcome::Run) << err;
        else EXPECT_EQ(got, ParseOutcome::Error);
      }
    }
  }
  for (const OptionSpec& option : OptionTable())
    for (const std::string& name : option.names) EXPECT_NE(UsageText().find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace gleaner::cli
