#pragma once
// Merges one damaged copy into the output file: every zero byte of the output
// takes the copy's byte at the same position, so the first copy that offers a
// non-zero byte at a position supplies it.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/file_copy_context.h"
#include "engine/file_error.h"

namespace gleaner {

enum class MergeResult {
  Done,   // merged to the end, paused (ResumeOffset holds the position) or cancelled
  Error,  // the copy or the output could not be opened, read or written (ErrorText())
};

class MergeCopy {
 public:
  static constexpr int64_t kBlock = 65535;
  static constexpr int64_t kBuffer = 65536;

  // Merges the context's record (a copy) as row `row`; the context's books
  // are the merge task's.
  MergeCopy(const FileCopyContext& c, int row);
  MergeResult Run(const std::string& copyPath, const std::string& outputPath);

  const FileError& Error() const { return error_; }
  std::string ErrorText() const { return error_.Reason(); }
  int64_t Exported() const { return exported_; }

 private:
  void Publish(RunEvent e);  // of this copy's row, in merge mode
  MergeResult Fail(std::string reason);  // refused, with the engine's reason
  MergeResult Fail(FileStep step, int err, const std::string& path);
  // A block whose read failed, merged sector by sector: sectors that read
  // are merged, the others are skipped, logged and counted.
  MergeResult MergeBySectors(SourceFile& copy, DestFile& output, int64_t position, int64_t len, int64_t o,
                             int64_t sector, unsigned char* out, unsigned char* data, int64_t* outputSize);
  const FileCopyContext& c_;
  FileRecord& record_;
  int row_;
  RunBooks& books_;
  FileError error_;
  int64_t exported_ = 0;
  int lastErr_ = 0;
};

// The per-byte rule over one block, in place on `out` (o bytes read from the
// output, c bytes from the copy; both buffers hold at least max(o, c) bytes):
// a position takes the copy's byte where the output has none (i >= o) or has a
// zero and the copy a non-zero byte. Returns the number of bytes taken.
int64_t MergeBlock(unsigned char* out, int64_t o, const unsigned char* copy, int64_t c);

}  // namespace gleaner
