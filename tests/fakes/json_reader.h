/*
 * Parses by recursive descent over one string and a shared cursor `at`: Value calls itself for
 * members and items and String for keys and text, each moving the cursor past what it consumed. A
 * false return travels straight up to Parse, which drops the half-built tree and gives a null
 * value. Lookups in the finished tree answer a missing key or index with a null value too, so a
 * test can chain them without checking each step.
 */
#pragma once
// A small JSON reader for tests that check documents the program writes (the
// run report): objects, arrays, strings with their escapes, integers, true,
// false, null. Parse() gives null on any syntax error, so a broken document
// fails the test's first lookup.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gleaner::testing {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  int64_t number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  bool Has(const std::string& key) const { return members.count(key) > 0; }
  // A miss refers to a static null whose own lookups miss as well, so doc["a"]["b"][0] is valid
  // even when "a" is absent. Has() tells an absent key from a member that is null.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
  const Json& operator[](size_t i) const {
    static const Json none;
    return i < items.size() ? items[i] : none;
  }
  bool IsNull() const { return type == Type::Null; }

  static Json Parse(const std::string& s) {
    size_t at = 0;
    Json v;
    if (!Value(s, at, v)) return {};
    Space(s, at);
    // Only white space may follow the value: "{} x" stops at index 3 of 4 and gives null.
    return at == s.size() ? v : Json{};
  }

 private:
  static void Space(const std::string& s, size_t& at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
  }
  // Four hex digits reach at most 0xFFFF, so three bytes are the longest form. Example: 0xE9
  // becomes C3 A9.
  static void Utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Expects the cursor on the opening quote and leaves it one past the closing one. Text is
  // appended, so callers pass an empty string.
  static bool String(const std::string& s, size_t& at, std::string& out) {
    if (at >= s.size() || s[at] != '"') return false;
    for (++at; at < s.size(); ++at) {
      const char c = s[at];
      if (c == '"') {
        ++at;
        return true;
      }
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++at >= s.size()) return false;
      switch (s[at]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // The cursor is on the 'u', so the last digit sits at at + 4 and must exist. The loop's
          // own ++at then steps past it.
          if (at + 4 >= s.size()) return false;
          Utf8(static_cast<uint32_t>(std::stoul(s.substr(at + 1, 4), nullptr, 16)), out);
          at += 4;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  static bool Value(const std::string& s, size_t& at, Json& v) {
    Space(s, at);
    if (at >= s.size()) return false;
    const char c = s[at];
    if (c == '{') {
      v.type = Type::Object;
      ++at;
      Space(s, at);
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        std::string key;
        Space(s, at);
        if (!String(s, at, key)) return false;
        Space(s, at);
        if (at >= s.size() || s[at++] != ':') return false;
        Json member;
        if (!Value(s, at, member)) return false;
        // A repeated key keeps its last value.
        v.members[key] = std::move(member);
        Space(s, at);
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        // After a comma the loop demands another key, so a trailing comma as in {"a":1,} fails in
        // String.
        return at < s.size() && s[at++] == '}';
      }
    }
    if (c == '[') {
      v.type = Type::Array;
      ++at;
      Space(s, at);
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        Json item;
        if (!Value(s, at, item)) return false;
        v.items.push_back(std::move(item));
        Space(s, at);
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        return at < s.size() && s[at++] == ']';
      }
    }
    if (c == '"') {
      v.type = Type::String;
      return String(s, at, v.text);
    }
    // Only the word's length is compared: "nullx" gives null here and the leftover x makes the
    // caller fail.
    for (const char* word : {"true", "false", "null"}) {
      const std::string w = word;
      if (s.compare(at, w.size(), w) == 0) {
        at += w.size();
        v.type = w == "null" ? Type::Null : Type::Bool;
        v.boolean = w == "true";
        return true;
      }
    }
    size_t end = at;
    if (end < s.size() && s[end] == '-') ++end;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // No digits, or a lone minus, is an error; unknown characters end here too. Fractions are not
    // consumed: "1.5" stops at the dot, which the caller then rejects.
    if (end == at || (end == at + 1 && s[at] == '-')) return false;
    v.type = Type::Number;
    v.number = std::stoll(s.substr(at, end - at));
    at = end;
    return true;
  }
};

}  // namespace gleaner::testing
