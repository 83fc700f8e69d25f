#pragma once
// The "SHA256SUMS" list of a destination folder, as sha256sum -c reads it.
// A list there may be anyone's and of any size: it is read in pieces, line
// by line, never whole into memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_layer.h"

namespace gleaner {

// A list larger than this is no list this program keeps: it is left alone
// and the run says so.
inline constexpr int64_t kMaxChecksumListBytes = int64_t{1} << 30;

// Writes (or updates) "SHA256SUMS" in folder: entries are (path below
// folder, hex SHA-256); lines of other files already listed are kept. New
// entries are appended to a list of the running user's own that names none
// of them; otherwise the list is written anew beside it and renamed over it.
// Returns an error text or nothing.
std::optional<std::string> WriteChecksumList(FileLayer& files, const std::string& folder,
                                             const std::vector<std::pair<std::string, std::string>>& entries);
// The same with the entries given by a walk that calls its argument once per
// entry (name below folder, hex SHA-256), the same entries in the same order
// each time it is called: the list is streamed to its file, so a run of
// millions of files never holds its lines, or its names, in memory.
using ChecksumEntries = std::function<void(const std::function<void(const std::string&, const std::string&)>&)>;
// expected: about how many entries there are (room made at once), 0: unknown.
std::optional<std::string> WriteChecksumList(FileLayer& files, const std::string& folder, const ChecksumEntries& each,
                                             std::size_t expected = 0);

// The SHA-256 (hex) of the file at path as it is now, read whole; nothing
// when it does not read.
std::optional<std::string> FileSha256(FileLayer& files, const std::string& path);
// Lists the file at path (a copy made whole after its run, by a retry) in
// the nearest "SHA256SUMS" of a folder above it, else in one of its own
// folder. Returns an error text or nothing.
std::optional<std::string> ListCopy(FileLayer& files, const std::string& path, const std::string& sha256);

}  // namespace gleaner
