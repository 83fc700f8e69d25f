#include "i18n/translate.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "i18n/catalogue.h"
#include "util/utils.h"

namespace gleaner {

namespace {

// Readers load a plain pointer: no lock, no reference count on the hot path.
// A file once published is kept until exit, so a reader that loaded it just
// before another file was opened never holds a dangling pointer.
std::atomic<const LanguageFile*> gCurrent{nullptr};

struct KeptFiles {
  std::mutex mutex;
  std::vector<std::unique_ptr<const LanguageFile>> files;
};
KeptFiles& Kept() {
  static auto* kept = new KeptFiles;  // never destroyed: a late reader at exit stays valid
  return *kept;
}

void Publish(std::unique_ptr<const LanguageFile> file) {
  auto& kept = Kept();
  std::lock_guard lock(kept.mutex);
  const LanguageFile* raw = file.get();
  if (file) kept.files.push_back(std::move(file));
  gCurrent.store(raw, std::memory_order_release);
}

constexpr std::string_view kLineBreakMark = "*|*";

// Sizes are written in the language's units; a unit the file leaves empty keeps the English one.
void PublishSizeUnits(const LanguageFile* file) {
  SizeUnits units;
  auto unit = [file](const Message& m, std::string& into) {
    const std::string t = TranslatedTextFrom(file, m.key, m.text);
    if (!t.empty()) into = " " + t;
  };
  if (file) {
    unit(msg::UnitBytes, units.bytes);
    unit(msg::UnitKB, units.kb);
    unit(msg::UnitMB, units.mb);
    unit(msg::UnitGB, units.gb);
  }
  SetSizeUnits(units);
}

}  // namespace

bool OpenLanguageFile(const std::string& folder, const std::string& fileName) {
  Publish(nullptr);
  PublishSizeUnits(nullptr);
  const std::string path = FindLanguageFile(folder, fileName);
  if (path.empty()) return false;
  auto file = LanguageFile::Load(path);
  if (!file) return false;
  PublishSizeUnits(file.get());
  Publish(std::move(file));
  return true;
}

bool OpenLanguageFile(const std::string& fileName) { return OpenLanguageFile(DataFolder(), fileName); }

void CloseLanguageFile() {
  Publish(nullptr);
  PublishSizeUnits(nullptr);
}

bool LanguageFileInUse() { return CurrentLanguageFile() != nullptr; }

const LanguageFile* CurrentLanguageFile() { return gCurrent.load(std::memory_order_acquire); }

std::string ExpandLineBreaks(std::string_view value) {
  std::size_t mark = value.find(kLineBreakMark);
  if (mark == std::string_view::npos) return std::string(value);
  // Leading empty parts collapse into the accumulator: '*|**|*B' gives one
  // empty line before B, like '*|*B'.
  std::string acc;
  while (mark != std::string_view::npos) {
    const std::string_view part = value.substr(0, mark);
    if (acc.empty()) {
      acc = part;
    } else {
      acc += "\r\n";
      acc += part;
    }
    value.remove_prefix(mark + kLineBreakMark.size());
    mark = value.find(kLineBreakMark);
  }
  acc += "\r\n";
  acc += value;
  return acc;
}

std::string TranslatedTextFrom(const LanguageFile* file, std::string_view key, std::string_view def) {
  if (!file) return std::string(def);
  const auto value = file->Lookup("Misc", key);
  return value ? ExpandLineBreaks(*value) : std::string();
}

std::string TranslatedText(std::string_view key, std::string_view def) {
  return TranslatedTextFrom(CurrentLanguageFile(), key, def);
}

}  // namespace gleaner
