#pragma once
// Texts cross between the portable layers (UTF-8 byte strings) and Qt (UTF-16).
#include <QString>

#include <string>
#include <string_view>

namespace gleaner {

// UTF-8 -> UTF-16. Bytes that are not valid UTF-8 become U+FFFD: use this for
// display, never to rebuild a path (paths stay byte strings).
QString ToWideText(std::string_view text);

}  // namespace gleaner
