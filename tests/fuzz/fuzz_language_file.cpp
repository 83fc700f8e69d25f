// Feeds arbitrary bytes to the language-file parser as a language file, then
// looks texts up and formats them the way the program does. Beyond the
// sanitizers it checks that a formatted text never grows beyond what its
// arguments and three-digit widths allow.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "i18n/case_fold.h"
#include "i18n/catalogue.h"
#include "i18n/language_file.h"
#include "i18n/translate.h"

namespace {

using gleaner::LanguageFile;
using gleaner::Message;

// The longest a formatted text may be: the format itself plus, per
// conversion, at most a 999-wide field or the argument's own text.
void CheckBound(const std::string& out, std::string_view translated, std::string_view def) {
  const std::size_t bound = translated.size() + def.size() + 8 * 1024;
  if (out.size() > bound) std::abort();
}

template <typename... Args>
void FormatBoth(const LanguageFile& file, const Message& m, const Args&... args) {
  const std::string t = gleaner::TranslatedTextFrom(&file, m.key, m.text);
  CheckBound(gleaner::SafeSprintf(t, m.text, args...), t, m.text);
  // Any format the check accepts must also be safe with arguments that do not
  // fit it: use the translated text as its own (trusted) default.
  if (gleaner::FormatFits(t, t)) CheckBound(gleaner::SafeSprintf(t, t, args...), t, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LanguageFile file = LanguageFile::Parse(text);

  namespace msg = gleaner::msg;
  const std::string name = "a.bin", path = "/media/u/DISC/a.bin";
  FormatBoth(file, msg::CopyingFile, name, path, path);
  FormatBoth(file, msg::BadSector, int64_t{4096}, int64_t{512});
  FormatBoth(file, msg::TotalFilesProgress, 12, std::string("1.50 KB"), 3, std::string("0 Byte(s)"));
  FormatBoth(file, msg::FilesCopied, 7);
  FormatBoth(file, msg::WelcomeVersion, std::string("2.0"), std::string("123"), std::string("1/2/26"));
  FormatBoth(file, msg::DiscInfo, name, name, name, name, name);
  FormatBoth(file, msg::ProcessStart);
  const Message clock{"strClock", "%d:%2.2d:%2.2d"};
  FormatBoth(file, clock, 1, 2, 3);
  const Message ratio{"strRatio", "%.2f %s"};
  FormatBoth(file, ratio, 1.125, name);

  // Names taken from the input itself, so unusual bytes reach the case folding.
  const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 24));
  (void)file.Lookup(head, head);
  if (gleaner::FoldCase(head).size() > head.size()) std::abort();  // folding never grows a text
  (void)gleaner::ExpandLineBreaks(text);
  return 0;
}
