/*
 * Checks the two ways of answering for a destination that already exists: questions put to a user,
 * and a fixed policy. The prompt reads scripted lines from a string stream and writes to another,
 * and the policy asks a predicate over a set of names, so neither test needs a terminal or real
 * files.
 */
#include "cli/conflict_prompt.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace gleaner::cli {
namespace {

TEST(ConflictPrompt, SevenChoicesAndTheRenameRules) {
  const std::string dest = "/out/dir/name.txt";
  struct Case {
    // The whole script of typed lines. When it runs out before a choice is complete, the expected
    // result is a cancel.
    const char* input;
    bool cancel;
    // Not compared in rows that cancel; Overwrite only fills the place there.
    ConflictAnswer answer;
    // A new name replaces just the last part of the destination: "new.txt" gives
    // "/out/dir/new.txt". After a refused name the main question returns, so those scripts type 3
    // again.
    const char* newDestination;
  } cases[] = {
      {"1\n", false, ConflictAnswer::Overwrite, ""},
      {"2\n", false, ConflictAnswer::Skip, ""},
      {"4\n", false, ConflictAnswer::OverwriteAll, ""},
      {"5\n", false, ConflictAnswer::SkipAll, ""},
      {"6\n", false, ConflictAnswer::Append, ""},
      {"  6 \r\n", false, ConflictAnswer::Append, ""},                      // blanks and CR tolerated
      {"x\n9\n2\n", false, ConflictAnswer::Skip, ""},                       // not a choice: asked again
      {"3\nnew.txt\n", false, ConflictAnswer::Rename, "/out/dir/new.txt"},
      {"3\n\n5\n", false, ConflictAnswer::SkipAll, ""},                     // empty name: back to the question
      {"3\nsub/new.txt\n3\n..\n3\nok\n", false, ConflictAnswer::Rename, "/out/dir/ok"},  // a path is refused
      {"3\nname.txt\nn\n6\n", false, ConflictAnswer::Append, ""},           // same name, overwrite declined
      {"3\nname.txt\ny\n", false, ConflictAnswer::Rename, "/out/dir/name.txt"},
      {"7\nn\n1\n", false, ConflictAnswer::Overwrite, ""},                  // cancel not confirmed
      {"7\ny\n", true, ConflictAnswer::Overwrite, ""},
      {"", true, ConflictAnswer::Overwrite, ""},                            // nobody there: cancel, never guess
      {"3\n", true, ConflictAnswer::Overwrite, ""},
      {"7\n", true, ConflictAnswer::Overwrite, ""},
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
    // Holds for the empty script too, so both paths have to be written even when no answer can be
    // read.
    EXPECT_NE(out.str().find(dest), std::string::npos);
    EXPECT_NE(out.str().find("/src/name.txt"), std::string::npos);
  }
}

TEST(ConflictPrompt, PoliciesAnswerWithoutAsking) {
  std::set<std::string> taken = {"/o/a.txt", "/o/a (2).txt", "/o/.rc", "/o/x.tar.gz"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(PolicyAnswer(OnExists::Overwrite, "/o/a.txt", exists).answer, ConflictAnswer::OverwriteAll);
  EXPECT_EQ(PolicyAnswer(OnExists::Skip, "/o/a.txt", exists).answer, ConflictAnswer::SkipAll);
  EXPECT_EQ(PolicyAnswer(OnExists::Append, "/o/a.txt", exists).answer, ConflictAnswer::Append);
  // "a.txt" and "a (2).txt" are both taken, so the count goes on to 3.
  PromptResult r = PolicyAnswer(OnExists::Rename, "/o/a.txt", exists);
  EXPECT_EQ(r.answer, ConflictAnswer::Rename);
  EXPECT_EQ(r.newDestination, "/o/a (3).txt");
  // A leading dot starts no extension, so the number goes at the end; with "x.tar.gz" only ".gz"
  // counts as one.
  EXPECT_EQ(FreeName("/o/.rc", exists), "/o/.rc (2)");
  EXPECT_EQ(FreeName("/o/x.tar.gz", exists), "/o/x.tar (2).gz");
}

}  // namespace
}  // namespace gleaner::cli
