// One error value for the copies: the run log's line for each failed step,
// and the one errno-to-text helper.
#include "engine/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/file_layer.h"

namespace gleaner {
namespace {

TEST(FileError, EachStepGivesItsLogLine) {
  struct Case {
    FileError error;
    std::string want;
  };
  const Case cases[] = {
      {{FileStep::OpenSource, EACCES, "/src/a.bin"}, "Error: the file \"/src/a.bin\" cannot be opened: Permission denied"},
      {{FileStep::OpenDestination, EROFS, "/dst/a.bin"},
       "Error: the copy \"/dst/a.bin\" cannot be created or opened: Read-only file system"},
      {{FileStep::WriteDestination, ENOSPC, "/dst/a.bin"},
       "Error: writing the copy \"/dst/a.bin\" failed: No space left on device"},
      {{FileStep::Flush, EIO, "/dst/a.bin"}, "Error: writing the copy \"/dst/a.bin\" failed: Input/output error"},
      // A folder is named without its trailing "/".
      {{FileStep::MakeFolder, ENOTDIR, "/dst/sub/"}, "Error: the folder \"/dst/sub\" cannot be created: Not a directory"},
      {{FileStep::Refused, 0, "/dst/a.bin", "Destination is longer"}, "Destination is longer"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileErrorMessage(c.error), c.want);
}

TEST(FileError, ErrnoTextNamesEveryFailure) {
  EXPECT_EQ(ErrnoText(ENOSPC), "No space left on device");
  // A failure without a number is still one: never "Success".
  EXPECT_EQ(ErrnoText(0), "Input/output error");
  EXPECT_EQ(ErrnoText(kErrNotRegularFile), "not a regular file");
  EXPECT_EQ((FileError{FileStep::WriteDestination, ENOSPC, "/x"}.Reason()), "No space left on device");
  EXPECT_FALSE(FileError{}.Failed());
}

}  // namespace
}  // namespace gleaner
