#include "cli/conflict_prompt.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace gleaner::cli {
namespace {

TEST(ConflictPrompt, SevenChoicesAndTheRenameRules) {
  const std::string dest = "/out/dir/name.txt";
  struct Case {
    const char* input;
    bool cancel;
    ConflictAnswer answer;
    const char* newDestination;
  } cases[] = {
      {"1\n", false, caOverwrite, ""},
      {"2\n", false, caSkip, ""},
      {"4\n", false, caOverwriteAll, ""},
      {"5\n", false, caSkipAll, ""},
      {"6\n", false, caAppend, ""},
      {"  6 \r\n", false, caAppend, ""},                      // blanks and CR tolerated
      {"x\n9\n2\n", false, caSkip, ""},                       // not a choice: asked again
      {"3\nnew.txt\n", false, caRename, "/out/dir/new.txt"},
      {"3\n\n5\n", false, caSkipAll, ""},                     // empty name: back to the question
      {"3\nsub/new.txt\n3\n..\n3\nok\n", false, caRename, "/out/dir/ok"},  // a path is refused
      {"3\nname.txt\nn\n6\n", false, caAppend, ""},           // same name, overwrite declined
      {"3\nname.txt\ny\n", false, caRename, "/out/dir/name.txt"},
      {"7\nn\n1\n", false, caOverwrite, ""},                  // cancel not confirmed
      {"7\ny\n", true, caOverwrite, ""},
      {"", true, caOverwrite, ""},                            // nobody there: cancel, never guess
      {"3\n", true, caOverwrite, ""},
      {"7\n", true, caOverwrite, ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    PromptResult r = PromptConflict(in, out, dest, "/src/name.txt");
    EXPECT_EQ(r.cancel, c.cancel) << c.input;
    if (!c.cancel) {
      EXPECT_EQ(r.answer, c.answer) << c.input;
      EXPECT_EQ(r.newDestination, c.newDestination) << c.input;
    }
    EXPECT_NE(out.str().find(dest), std::string::npos);
    EXPECT_NE(out.str().find("/src/name.txt"), std::string::npos);
  }
}

TEST(ConflictPrompt, PoliciesAnswerWithoutAsking) {
  std::set<std::string> taken = {"/o/a.txt", "/o/a (2).txt", "/o/.rc", "/o/x.tar.gz"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(PolicyAnswer(OnExists::Overwrite, "/o/a.txt", exists).answer, caOverwriteAll);
  EXPECT_EQ(PolicyAnswer(OnExists::Skip, "/o/a.txt", exists).answer, caSkipAll);
  EXPECT_EQ(PolicyAnswer(OnExists::Append, "/o/a.txt", exists).answer, caAppend);
  PromptResult r = PolicyAnswer(OnExists::Rename, "/o/a.txt", exists);
  EXPECT_EQ(r.answer, caRename);
  EXPECT_EQ(r.newDestination, "/o/a (3).txt");
  EXPECT_EQ(FreeName("/o/.rc", exists), "/o/.rc (2)");
  EXPECT_EQ(FreeName("/o/x.tar.gz", exists), "/o/x.tar (2).gz");
}

}  // namespace
}  // namespace gleaner::cli
