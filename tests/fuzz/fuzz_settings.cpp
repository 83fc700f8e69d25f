// Feeds arbitrary bytes to the settings file parser (the .reg text). Beyond
// the sanitizers: a file the parser takes is written back as text that parses
// to the same key tree, and writing that again gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  gleaner::RegKeyNode root;
  if (!gleaner::ParseRegText(text, root)) return 0;
  const std::string written = gleaner::FormatRegText(root);
  gleaner::RegKeyNode back;
  if (!gleaner::ParseRegText(written, back)) std::abort();
  if (gleaner::FormatRegText(back) != written) std::abort();
  return 0;
}
