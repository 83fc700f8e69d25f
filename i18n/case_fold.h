#pragma once
// Case-insensitive names: section and key names of language files and the
// names of the language files themselves.
#include <string>
#include <string_view>

namespace gleaner {

// Upper-cases the letters of UTF-8 text: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic (the letters of the usual European code pages). Other
// bytes, including ones that are not valid UTF-8, are kept as they are.
std::string FoldCase(std::string_view text);

}  // namespace gleaner
