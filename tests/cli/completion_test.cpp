// The bash completion made from the option table offers, for each command,
// exactly the options the parser takes for it (the table is checked against
// the parser in cli_options_test), and the values of the options with a set.
#include "cli/completion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "cli/cli_options.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner::cli {
namespace {

using gleaner::testing::TempDir;

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    gleaner::testing::WriteWholeFile(script_, BashCompletionText());
  }
  // What the completion offers for the words (the last one the word being completed).
  std::set<std::string> Offered(const std::vector<std::string>& words) {
    std::string cmd = "cd '" + dir_.path() + "' && bash -c 'source \"$1\" || exit 9; shift; COMP_WORDS=(\"$@\"); "
                      "COMP_CWORD=$(($# - 1)); _gleaner_cli; printf \"%s\\n\" \"${COMPREPLY[@]}\"' _ '" + script_ + "' gleaner-cli";
    for (const std::string& w : words) cmd += " '" + w + "'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    return Words(out);
  }
  TempDir dir_;
  std::string script_ = dir_.path() + "/gleaner-cli";
};

TEST_F(CompletionTest, EachCommandIsOfferedTheOptionsItTakes) {
  EXPECT_EQ(std::system(("bash -n '" + script_ + "'").c_str()), 0);
  for (size_t c = 0; c < CommandNames().size(); ++c) {
    std::set<std::string> want;
    for (const OptionSpec& o : OptionTable())
      if ((o.commands >> c) & 1u)
        for (const std::string& n : o.names)
          if (n.rfind("--", 0) == 0) want.insert(n);
    EXPECT_EQ(Offered({CommandNames()[c], "--"}), want) << CommandNames()[c];
  }
  std::set<std::string> first(CommandNames().begin(), CommandNames().end());
  first.insert({"--help", "--version"});
  EXPECT_EQ(Offered({""}), first);
}

TEST_F(CompletionTest, ValuesFollowWhatTheOptionTakes) {
  for (const char* opt : {"--on-exists", "--damage"}) {
    const std::vector<std::string> values = OptionValues(opt);
    EXPECT_EQ(Offered({"copy", opt, ""}), std::set<std::string>(values.begin(), values.end())) << opt;
    EXPECT_EQ(Offered({"copy", std::string(opt) + "="}), std::set<std::string>(values.begin(), values.end())) << opt;
  }
  ::mkdir((dir_.path() + "/destination").c_str(), 0755);
  gleaner::testing::WriteWholeFile(dir_.path() + "/destfile", "");
  EXPECT_EQ(Offered({"copy", "a", "--to", "dest"}), std::set<std::string>{"destination"});
  EXPECT_EQ(Offered({"copy", "a", "--report", "dest"}), (std::set<std::string>{"destination", "destfile"}));
  EXPECT_TRUE(Offered({"copy", "--attempts", ""}).empty());  // a number
  // After "--" every word is a name, also one that looks like an option.
  gleaner::testing::WriteWholeFile(dir_.path() + "/--odd", "");
  EXPECT_EQ(Offered({"copy", "--to", "d", "--", "--o"}), std::set<std::string>{"--odd"});
}

}  // namespace
}  // namespace gleaner::cli
