#pragma once
// The in-memory key tree of a registry store and its text form, the ".reg"
// format ("Windows Registry Editor Version 5.00", one [key] section per key,
// "name"=value lines).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/registry_store.h"

namespace gleaner {

inline constexpr std::string_view kRegHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRegHive = "HKEY_CURRENT_USER";
// Limits of the registry itself; a file beyond them is not ours.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

bool SameName(std::string_view a, std::string_view b);

struct RegKeyNode {
  std::string name;
  std::vector<std::pair<std::string, RegValue>> values;  // in the order written
  std::vector<RegKeyNode> subkeys;                       // sorted by name, case ignored

  RegKeyNode* FindChild(std::string_view child);
  RegKeyNode& AddChild(std::string_view child);  // the existing one when present
  bool RemoveChild(std::string_view child);
  const RegValue* FindValue(std::string_view value) const;
  void SetValue(std::string_view value, const RegValue& v);  // replaces in place
  bool RemoveValue(std::string_view value);
  bool operator==(const RegKeyNode&) const = default;
};

// A key or value name the text form can hold: UTF-8 without control characters.
bool IsWritableName(std::string_view name);

// Splits "\A\B" (the leading backslash is optional) into its names. False for
// an empty or unwritable name inside the path, a name longer than a key name
// may be, or too deep a path. The empty path names the hive itself.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& names);

// Text conversions for REG_SZ/REG_EXPAND_SZ data. Bytes of the UTF-8 side that
// are not UTF-8 travel as the lone surrogates U+DC80..U+DCFF, so every byte
// string survives the round trip.
std::u16string Utf8ToUtf16Lossless(std::string_view s);
std::string Utf16ToUtf8Lossless(std::u16string_view s);

// Parses the whole file text (UTF-8 with or without a byte order mark, or
// UTF-16LE with one) into root, which stands for HKEY_CURRENT_USER. Section
// and value deletions ("[-key]", "name"=-) are applied as an import would.
// False, with root unspecified, for anything that is not such a file.
bool ParseRegText(std::string_view text, RegKeyNode& root);

// The text of the tree: keys depth first, a section for each key that holds
// values or has no subkeys.
std::string FormatRegText(const RegKeyNode& root);

}  // namespace gleaner
