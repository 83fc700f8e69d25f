#pragma once
// The version line of the log header and the About texts:
// "<version> (build <n>), released on <short date>", translated.
#include <string>

namespace gleaner {

std::string VersionLine();

}  // namespace gleaner
