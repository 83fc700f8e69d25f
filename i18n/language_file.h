#pragma once
// A parsed language file: INI text with sections and "key=value" entries.
// Built completely when read and never changed afterwards, so any thread may
// look texts up without a lock.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gleaner {

class LanguageFile {
 public:
  // Files larger than this are not language files; they are not read.
  static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

  // Parses the bytes of a language file:
  // - lines end with CR LF, LF or CR; blanks and control characters are
  //   trimmed from both ends of every line;
  // - empty lines and lines starting with ';' are ignored;
  // - "[name]" opens a section (name trimmed); a later section of the same
  //   name replaces the earlier one;
  // - other lines are split at their first '=' into key and value (both
  //   trimmed); a line without '=' or before the first section is skipped;
  //   a later entry of the same key wins;
  // - section and key names match without regard to case;
  // - no byte-order mark is recognised.
  static LanguageFile Parse(std::string_view text);

  // Reads and parses the regular file at path; nullptr when it cannot be read.
  static std::unique_ptr<const LanguageFile> Load(const std::string& path);

  // The value of key in section; nullopt when the section or key is missing.
  std::optional<std::string_view> Lookup(std::string_view section, std::string_view key) const;

 private:
  struct Section {
    std::vector<std::pair<std::string, std::string>> entries;  // file order
    std::unordered_map<std::string, std::size_t> byKey;        // folded key -> last entry
  };
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> byName_;  // folded name -> section
};

// The path of the file named fileName in folder, the name compared without
// regard to case (an exact match is preferred); empty when there is none. Only
// names of regular files in folder itself are matched: a name holding a '/' or
// naming a subfolder never is.
std::string FindLanguageFile(const std::string& folder, std::string_view fileName);

}  // namespace gleaner
