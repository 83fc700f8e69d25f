/*
 * Turns the line-based fault rules into a Config. Each line loses its comment and is split into
 * key=value words; its first key, with the other keys present, picks the rule. The rules collect
 * in a local Config that is moved to the caller only after the last line has passed, so a false
 * return leaves *out as it was and *error tells of the first bad line.
 */
#include "fault_config.h"

#include <charconv>
#include <map>
#include <sstream>

namespace faultfs {
namespace {

// The whole string must be one number from 0 up: "12x" fails because parsing stops before the x,
// "-3" by its sign, and a value too big for int64_t by ec. *v may already be written when this
// returns false ("-3" stores -3), so callers must drop the target then.
bool ToInt(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && p == s.data() + s.size() && *v >= 0;
}

}  // namespace

bool ParseConfig(const std::string& text, Config* out, std::string* error) {
  Config cfg;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Cut before the split, so a line holding only a comment yields no words and is skipped like a
    // blank one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::map<std::string, std::string> kv;
    std::vector<std::string> order;
    std::string word;
    while (words >> word) {
      auto eq = word.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "line " + std::to_string(lineNo) + ": expected key=value, got \"" + word + "\"";
        return false;
      }
      // order keeps repeated keys while kv keeps the last value, so "delay=1 delay=2" has size 2
      // and does not match the single-word delay rule.
      order.push_back(word.substr(0, eq));
      kv[order.back()] = word.substr(eq + 1);
    }
    if (order.empty()) continue;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    auto num = [&](const char* key, int64_t* v) {
      auto it = kv.find(key);
      return it != kv.end() && ToInt(it->second, v);
    };
    const std::string& head = order.front();
    if (head == "delay" && order.size() == 1) {
      if (!num("delay", &cfg.delay_ms)) return fail("bad delay");
    } else if (head == "cached" && order.size() == 1) {
      if (kv["cached"] != "yes" && kv["cached"] != "no") return fail("cached wants yes or no");
      cfg.cached = kv["cached"] == "yes";
    } else if (head == "offline") {
      if (kv["offline"] == "empty") {
        cfg.offline_empty = true;
      } else {
        if (kv["offline"] != "all") return fail("offline wants all or empty");
        cfg.offline_all = true;
        if (kv.count("stall") && !num("stall", &cfg.offline_stall_ms)) return fail("bad stall");
      }
    } else if (head == "rate" && order.size() == 1) {
      // ToInt accepts 0, but a Config rate of 0 means unlimited, so it is refused here.
      if (!num("rate", &cfg.rate) || cfg.rate <= 0) return fail("bad rate");
    } else if (head == "file" && kv.count("eio")) {
      // Tested before the plain delay rule, since an eio line may carry its own delay=.
      EioRange r;
      r.file = kv["file"];
      const std::string& range = kv["eio"];
      auto plus = range.find('+');
      // "4096+512" splits at index 4 into offset 4096 and length 512; the npos test must come
      // first, as the substr calls rely on plus.
      if (plus == std::string::npos || !ToInt(range.substr(0, plus), &r.offset) ||
          !ToInt(range.substr(plus + 1), &r.length) || r.length == 0)
        return fail("eio wants OFFSET+LEN");
      if (kv.count("times") && !num("times", &r.times)) return fail("bad times");
      if (kv.count("delay") && !num("delay", &r.delay_ms)) return fail("bad delay");
      cfg.eio.push_back(r);
    } else if (head == "file" && kv.count("zeros")) {
      ZeroRange z;
      z.file = kv["file"];
      const std::string& range = kv["zeros"];
      auto plus = range.find('+');
      if (plus == std::string::npos || !ToInt(range.substr(0, plus), &z.offset) ||
          !ToInt(range.substr(plus + 1), &z.length) || z.length == 0)
        return fail("zeros wants OFFSET+LEN");
      cfg.zeros.push_back(z);
    } else if (head == "file" && kv.count("delay")) {
      FileDelay d;
      d.file = kv["file"];
      if (!num("delay", &d.ms)) return fail("bad delay");
      cfg.delays.push_back(d);
    } else if (head == "file" && (kv.count("size") || kv.count("endless"))) {
      SizeLie l;
      l.file = kv["file"];
      if (kv.count("size") && !num("size", &l.size)) return fail("bad size");
      l.endless = kv.count("endless") && kv["endless"] == "yes";
      cfg.lies.push_back(l);
    } else if (head == "drop") {
      Drop d;
      d.file = kv["drop"];
      if (!num("after", &d.after)) return fail("drop wants after=BYTES");
      bool ms = num("down_ms", &d.down_ms);
      bool opens = num("down_opens", &d.down_opens);
      // Equal flags mean that neither value parsed or both did.
      if (ms == opens) return fail("drop wants exactly one of down_ms= and down_opens=");
      d.repeat = kv.count("repeat") && kv["repeat"] == "yes";
      cfg.drops.push_back(d);
    } else {
      return fail("unknown rule \"" + head + "\"");
    }
  }
  *out = std::move(cfg);
  return true;
}

}  // namespace faultfs
