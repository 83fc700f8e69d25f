#pragma once
// The "language" setting as the settings file holds it, read without
// touching the file: a front end that only reads the store (the command
// line) must never set aside or rewrite the window's settings.
#include <optional>
#include <string>

namespace gleaner {

// The stored value: nullopt when the file, the key or the value is missing,
// or the file does not parse; "default" when no language was chosen yet; ""
// for the built-in English chosen in the picker; else a file name.
std::optional<std::string> ReadStoredLanguage(const std::string& storePath);

}  // namespace gleaner
