#pragma once
// A translatable text: its key in the "Misc" section of a language file and
// the built-in English default, kept together so a call site cannot pair a key
// with the wrong default.
#include <string_view>

namespace gleaner {

struct Message {
  std::string_view key;
  std::string_view text;  // built-in English default
};

}  // namespace gleaner
