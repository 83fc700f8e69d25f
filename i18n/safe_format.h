#pragma once
// Fills a translated printf-style format with arguments. Language files are
// untrusted input: a format whose conversions do not match the built-in
// default's (same conversions in the same order, width and precision of at
// most three digits, no %n, no '*' widths, no positional arguments) is not
// used; the default format is used instead.
#include <fmt/printf.h>

#include <string>
#include <string_view>

namespace gleaner {

// True when `format` may be given the arguments that `reference` takes.
bool FormatFits(std::string_view format, std::string_view reference);

// An empty translated text stays empty: a language file in use that lacks a
// key gives an empty text, formatted or not.
template <typename... Args>
std::string SafeSprintf(std::string_view translated, std::string_view def, const Args&... args) {
  if (translated.empty()) return {};
  if (FormatFits(translated, def)) {
    try {
      return fmt::sprintf(translated, args...);
    } catch (const fmt::format_error&) {
    }
  }
  try {
    return fmt::sprintf(def, args...);
  } catch (const fmt::format_error&) {
    return std::string(def);
  }
}

}  // namespace gleaner
