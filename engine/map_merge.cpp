// The merge of copies that have rescue maps.
#include "engine/map_merge.h"

#include <algorithm>
#include <array>
#include <memory>

#include "engine/file_error.h"
#include "engine/network_copy.h"
#include "i18n/catalogue.h"
#include "i18n/translate.h"
#include "util/utils.h"

namespace gleaner {

namespace {

std::string NameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The status of each mapped copy over [pos, pos + len), walked run by run.
struct MapCursor {
  std::vector<MapRange> ranges;
  // Index of the first range not yet passed. It only moves forward, so the positions given to At()
  // must not decrease, and the ranges must be in ascending order.
  size_t i = 0;
  // Status at pos and how far it lasts.
  char At(int64_t pos, int64_t* until) {
    while (i < ranges.size() && ranges[i].pos + ranges[i].size <= pos) ++i;
    // A gap lasts until the next range starts. With ranges 0-512 and 1024-1536, position 600 is
    // untried until 1024, and position 2000 is untried without end.
    if (i == ranges.size() || ranges[i].pos > pos) {
      *until = i == ranges.size() ? INT64_MAX : ranges[i].pos;
      return RescueMap::kUntried;  // beyond the map: not read
    }
    *until = ranges[i].pos + ranges[i].size;
    return ranges[i].status;
  }
};

}  // namespace

// Gives one entry per copy in the order of the list, with or without a map; *anyMap tells whether
// at least one map was loaded. A map that exists but does not load counts as no map.
std::vector<MapMergeCopy> FindMergeMaps(FileLayer& files, const std::vector<std::string>& copies, bool* anyMap) {
  std::vector<MapMergeCopy> out;
  *anyMap = false;
  for (const std::string& c : copies) {
    MapMergeCopy m{c, std::nullopt};
    const std::string mp = MapPathFor(c);
    RescueMap map;
    if (files.Exists(mp) && LoadRescueMap(files, mp, &map, nullptr)) {
      m.map = std::move(map);
      *anyMap = true;
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool MapMerge::Run(const std::vector<MapMergeCopy>& copies, const std::string& output, bool* cancelled) {
  *cancelled = false;
  const size_t n = copies.size();
  supplied_.assign(n, 0);
  badBytes_ = missingBytes_ = 0;
  auto fail = [&](std::string why) {
    error_ = std::move(why);
    return false;
  };

  std::vector<std::unique_ptr<SourceFile>> files(n);
  std::vector<int64_t> sizes(n, 0);
  std::vector<MapCursor> cursors(n);
  int64_t length = 0;
  for (size_t k = 0; k < n; ++k) {
    int err = 0;
    files[k] = env_.files.OpenSource(copies[k].path, false, &err);
    if (!files[k]) return fail(NameOf(copies[k].path) + ": " + ErrnoText(err));
    sizes[k] = files[k]->Size(&err);
    if (sizes[k] < 0) return fail(NameOf(copies[k].path) + ": " + ErrnoText(err));
    if (copies[k].map) cursors[k].ranges = copies[k].map->Ranges();
    // Never past what the copies hold: a map longer than its copy offers nothing there.
    length = std::max(length, sizes[k]);
  }
  const int64_t copiesLength = length;
  int err = 0;
  const bool existed = env_.files.Exists(output);
  std::unique_ptr<DestFile> out = env_.files.OpenDest(output, DestOpen::OpenOrCreate, &err);
  if (!out) return fail(ErrnoText(err));
  auto failClosing = [&](int e) {
    int ignored = 0;
    out->Close(&ignored);
    return fail(ErrnoText(e));
  };
  // An existing output's own map: what it calls read counts as a copy's
  // bytes, never replaced (zeros too) and known in the merged map.
  int64_t have = 0;
  bool ownMap = false;
  MapCursor own;
  if (existed) {
    have = out->Size(&err);
    if (have < 0) return failClosing(err);
    length = std::max(length, have);
    RescueMap m;
    if (env_.files.Exists(MapPathFor(output)) && LoadRescueMap(env_.files, MapPathFor(output), &m, nullptr)) {
      own.ranges = m.Ranges();
      ownMap = true;
    }
  }

  RescueMap outMap(length);
  // An existing output's own bytes past the copies are left as they are
  // (what its own map says of them, when it has one).
  if (length > copiesLength) outMap.Mark(copiesLength, length - copiesLength, RescueMap::kGood);
  for (int64_t a = copiesLength; ownMap && a < length;) {
    int64_t until = 0;
    const char st = own.At(a, &until);
    const int64_t b = std::min(length, until);
    if (st != RescueMap::kGood || a >= have) {
      outMap.Mark(a, b - a, st == RescueMap::kGood ? RescueMap::kUntried : st);
      badBytes_ += b - a;
    }
    a = b;
  }
  own.i = 0;
  outMap.source = copies.empty() ? std::string() : copies.front().path;
  std::vector<std::string> blocks(n, std::string(static_cast<size_t>(kBlock), '\0'));
  std::vector<int64_t> got(n, 0);
  std::string result(static_cast<size_t>(kBlock), '\0');

  // A disagreement is logged once for a stretch with the same outvoted copies.
  int64_t disagreeFrom = -1, disagreeTo = -1;
  std::string disagreeWho;
  auto flushDisagreement = [&] {
    if (disagreeFrom >= 0 && env_.logDetail)
      env_.logDetail(FormatText(msg::MergeDisagree, std::to_string(disagreeFrom),
                                FormatSize(disagreeTo - disagreeFrom), disagreeWho));
    disagreeFrom = -1;
  };
  auto noteDisagreement = [&](int64_t from, int64_t to, const std::string& who) {
    if (disagreeFrom >= 0 && disagreeTo == from && disagreeWho == who) {
      disagreeTo = to;
      return;
    }
    flushDisagreement();
    disagreeFrom = from;
    disagreeTo = to;
    disagreeWho = who;
  };

  // Ties are logged once for a stretch of them.
  int64_t tieFrom = -1, tieTo = -1;
  auto flushTie = [&] {
    if (tieFrom >= 0 && env_.logDetail)
      env_.logDetail(FormatText(msg::MergeTie, FormatSize(tieTo - tieFrom), std::to_string(tieFrom)));
    tieFrom = -1;
  };
  auto noteTie = [&](int64_t from, int64_t to) {
    if (tieFrom >= 0 && tieTo == from) {
      tieTo = to;
      return;
    }
    flushTie();
    tieFrom = from;
    tieTo = to;
  };

  std::vector<size_t> good;
  good.reserve(n);
  for (int64_t pos = 0; pos < copiesLength; pos += kBlock) {
    if (env_.cancelled && env_.cancelled()) {
      int ignored = 0;
      out->Close(&ignored);
      *cancelled = true;
      return true;
    }
    const int64_t len = std::min<int64_t>(kBlock, copiesLength - pos);
    for (size_t k = 0; k < n; ++k) {
      int rerr = 0;
      got[k] = pos < sizes[k] ? files[k]->ReadAt(pos, blocks[k].data(), len, &rerr) : 0;
      if (got[k] < 0 || rerr != 0) got[k] = 0;  // an unreadable block of a copy offers nothing
    }
    int64_t o = 0;
    if (existed) {
      o = out->ReadAt(pos, result.data(), len, &err);
      if (o < 0 || err != 0) return failClosing(err);
    }
    std::fill(result.begin() + o, result.begin() + len, '\0');

    // Runs inside the block where the set of copies holding the bytes stays the same.
    for (int64_t a = pos; a < pos + len;) {
      int64_t b = pos + len;
      good.clear();
      for (size_t k = 0; k < n; ++k) {
        if (!copies[k].map) continue;
        int64_t until = 0;
        const char st = cursors[k].At(a, &until);
        b = std::min(b, until);
        if (st == RescueMap::kGood) good.push_back(k);
      }
      for (size_t k = 0; k < n; ++k)
        if (got[k] > a - pos && pos + got[k] < b) b = std::max(a + 1, pos + got[k]);
      bool ownGood = false;
      if (ownMap && a < have) {
        int64_t until = 0;
        ownGood = own.At(a, &until) == RescueMap::kGood;
        b = std::min({b, until, have});
      }
      // A copy shorter than its map offers nothing past its end.
      good.erase(std::remove_if(good.begin(), good.end(), [&](size_t k) { return pos + got[k] < b; }),
                 good.end());
      if (ownGood) {
        // The output read these itself: they stay, and are known.
        outMap.Mark(a, b - a, RescueMap::kGood);
        a = b;
        continue;
      }
      const size_t off = static_cast<size_t>(a - pos), cnt = static_cast<size_t>(b - a);
      if (good.size() == 1 || (good.size() > 1 && std::all_of(good.begin() + 1, good.end(), [&](size_t k) {
                                 return std::equal(blocks[k].begin() + off, blocks[k].begin() + off + cnt,
                                                   blocks[good[0]].begin() + off);
                               }))) {
        if (!existed) {
          std::copy_n(blocks[good[0]].begin() + off, cnt, result.begin() + off);
          supplied_[good[0]] += static_cast<int64_t>(cnt);
        } else {
          // The existing output's non-zero bytes are never replaced.
          for (size_t i = off; i < off + cnt; ++i)
            if (result[i] == 0 && blocks[good[0]][i] != 0) {
              result[i] = blocks[good[0]][i];
              supplied_[good[0]] += 1;
            }
        }
        outMap.Mark(a, b - a, RescueMap::kGood);
      } else if (good.size() > 1) {
        // Byte by byte, the value most copies hold. A tie has no answer: the
        // first copy's byte is written, but the map says it is not known.
        outMap.Mark(a, b - a, RescueMap::kGood);
        for (size_t i = off; i < off + cnt; ++i) {
          size_t best = good[0];
          int bestVotes = 0;
          bool tie = false;
          for (size_t x = 0; x < good.size(); ++x) {
            int votes = 0;
            for (size_t y = 0; y < good.size(); ++y) votes += blocks[good[y]][i] == blocks[good[x]][i];
            if (votes > bestVotes) {
              bestVotes = votes;
              best = good[x];
              tie = false;
            } else if (votes == bestVotes && blocks[good[x]][i] != blocks[best][i]) {
              tie = true;
            }
          }
          if (!existed || result[i] == 0) {
            result[i] = blocks[best][i];
            supplied_[best] += 1;
          }
          if (bestVotes == static_cast<int>(good.size())) continue;
          if (tie) {
            outMap.Mark(pos + static_cast<int64_t>(i), 1, RescueMap::kUntried);
            badBytes_ += 1;  // not known: the merge is not whole
            noteTie(pos + static_cast<int64_t>(i), pos + static_cast<int64_t>(i) + 1);
            continue;
          }
          std::string who;
          for (size_t k : good)
            if (blocks[k][i] != blocks[best][i]) who += (who.empty() ? "" : ", ") + NameOf(copies[k].path);
          noteDisagreement(pos + static_cast<int64_t>(i), pos + static_cast<int64_t>(i) + 1, who);
        }
      } else {
        // No mapped copy read it: copies without a map, first non-zero byte.
        bool any = false;
        for (size_t i = off; i < off + cnt; ++i) {
          for (size_t k = 0; k < n; ++k) {
            if (copies[k].map || got[k] <= static_cast<int64_t>(i)) continue;
            any = true;
            if (result[i] == 0 && blocks[k][i] != 0) {
              result[i] = blocks[k][i];
              supplied_[k] += 1;
            }
          }
        }
        if (any) {
          outMap.Mark(a, b - a, RescueMap::kGood);
        } else {
          outMap.Mark(a, b - a, RescueMap::kBad);
          badBytes_ += b - a;
          missingBytes_ += b - a;
        }
      }
      a = b;
    }
    if (!out->WriteAt(pos, result.data(), len, &err)) return failClosing(err);
    if (env_.passed) env_.passed(len * static_cast<int64_t>(n));
  }
  flushDisagreement();
  flushTie();
  if (!out->Close(&err)) return fail(ErrnoText(err));

  // Each stretch no copy holds is named once.
  if (env_.logDetail)
    for (const MapRange& r : outMap.RangesWith(RescueMap::kBad))
      env_.logDetail(FormatText(existed ? msg::MergeMissingKept : msg::MergeMissing, std::to_string(r.pos),
                                std::to_string(r.pos + r.size)));
  const std::string mapPath = MapPathFor(output);
  if (badBytes_ > 0 && env_.keepMap) {
    outMap.currentPos = length;
    outMap.currentStatus = RescueMap::kGood;
    if (!SaveRescueMap(env_.files, mapPath, outMap, &err) && env_.logDetail)
      env_.logDetail(FormatText(msg::MapSaveFailed, mapPath, ErrnoText(err)));
  } else if (env_.keepMap && env_.files.Exists(mapPath)) {
    env_.files.Remove(mapPath);
  }
  return true;
}

}  // namespace gleaner
