#pragma once
// The clean stretch of a copy: as long as the source lends what it read
// ahead, each piece goes into the copy, the map and the checks straight out
// of the buffer it was read into (no copy of it is made), a piece of up to
// one large read at a time. At the first range the source cannot lend (a
// large read failed there, the source ended early, a read far too slow)
// the stream stops, and the read core goes on from there with its blocks,
// sectors and passes: they loop only where reading failed.
//
// The stream passes whole units of the read core's grid only (its blocks,
// the first pass's large reads, counted from where both start), so the core
// goes on from a point of its own grid in the state a clean unit leaves it
// in: what it reads, gives up and reports is what it would have without the
// stream. Bytes lent past the last whole unit are left to the core.
#include <cstdint>

#include "engine/file_layer.h"
#include "engine/rescue_core.h"
#include "engine/rescue_map.h"

namespace gleaner {

// A host whose checks can keep lent bytes instead of copying them.
class StreamHost : public RescueHost {
 public:
  // As Passed with data, and the bytes may be kept by holding bytes.keep.
  virtual void PassedLent(int64_t pos, const LentBytes& bytes, bool fresh) {
    Passed(pos, bytes.data, bytes.len, fresh);
  }
};

struct StreamEnd {
  RescueCore::End end = RescueCore::End::Done;
  int64_t pos = 0;             // where the stream stopped: the read core goes on here
  bool deliveredMore = false;  // the source had bytes past `to` at the end
  int writeError = 0;          // with End::WriteFailed
};

// Streams the untried range [from, to) of map in whole units of `grid` from
// `from` (the last one may end short at `to`). rate (the first pass's): the
// medium's speed, fed with each large read's figures; a read far below it
// ends the stream before its bytes are used (the read core judges them).
StreamEnd StreamClean(SourceFile& src, DestFile& dst, RescueMap& map, StreamHost& host, int64_t from, int64_t to,
                      int64_t grid, ReadRate* rate);

}  // namespace gleaner
