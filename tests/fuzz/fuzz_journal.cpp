// Feeds arbitrary bytes to the journal reader as a journal file. Beyond the
// sanitizers: what it takes holds only indexes of its own job list, no path
// that a NUL byte would cut short, and completions vouched for only when done.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/run_journal.h"
#include "fakes/fake_file_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  gleaner::fakes::FakeFileLayer files;
  files.AddFile("/state/journals/x.journal", std::string(reinterpret_cast<const char*>(data), size));
  gleaner::JournalContents j;
  std::string error;
  if (!gleaner::ReadJournal(files, "/state/journals/x.journal", &j, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const gleaner::JournalRecord& r : j.records) {
    if (r.vouched && !r.done) std::abort();
    if (r.source.find('\0') != std::string::npos) std::abort();
  }
  for (const std::string& s : j.task.sources)
    if (s.find('\0') != std::string::npos) std::abort();
  if (j.task.settings.copy_directory.find('\0') != std::string::npos || j.cwd.find('\0') != std::string::npos)
    std::abort();
  if (j.DoneCount() > static_cast<int>(j.records.size())) std::abort();
  return 0;
}
