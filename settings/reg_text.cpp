/*
 * Turns ".reg" text into a key tree and a tree back into text. ParseRegText brings the text to
 * UTF-8, joins continued lines and applies them one by one to a tree of ParseNode, whose hash maps
 * make lookups cheap. MoveInto then hands the result over as RegKeyNode with sorted subkeys, the
 * order that the binary searches in FindChild and AddChild depend on. FormatRegText walks such a
 * tree and writes what the parser reads, so a change to quoting, escaping or hex data has to be
 * made on both sides.
 */
#include "settings/reg_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace gleaner {

namespace {

// Only A to Z are folded, whatever the locale, so names that differ in the case of a non-ASCII
// letter are different names. LessName, SameName and Folded all go through here and have to agree:
// a binary search finds its place with the first and confirms the match with the second.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessName(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        // Compared as unsigned, so bytes of 0x80 and above sort
                                        // after ASCII whether or not char is signed on the
                                        // platform.
                                        return static_cast<unsigned char>(LowerAscii(x)) <
                                               static_cast<unsigned char>(LowerAscii(y));
                                      });
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len;
  // The smallest code point that needs a sequence of this length. A lower result is an overlong
  // form: C0 80 decodes to 0, which is below 0x80, and is refused.
  char32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  // Has to come before the loop, which reads the continuation bytes without a check of its own.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Surrogates count as invalid too. Utf8ToUtf16Lossless relies on this: the bytes ED B2 80, which
  // would spell U+DC80, travel as three single bytes and cannot be mistaken for one escaped byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Does no checks: callers pass code points up to 0x10FFFF and sort out surrogates beforehand.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Strict UTF-16LE to UTF-8 for the file text itself: a broken pair is a broken file.
bool FileUtf16ToUtf8(std::string_view bytes, std::string& out) {
  // An odd number of bytes means that the last unit is cut in half.
  if (bytes.size() % 2 != 0) return false;
  out.clear();
  out.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  std::size_t n = bytes.size() / 2;
  for (std::size_t k = 0; k < n; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= n) return false;
      char16_t v = unit(k + 1);
      if (v < 0xDC00 || v > 0xDFFF) return false;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      AppendUtf8(out, u);
    }
  }
  return true;
}

// Takes the carriage return as well, which is how files with CRLF line ends are read although
// lines are split at the line feed alone.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// Reads a quoted string starting at s[0] == '"'; pos ends after the closing quote.
bool ParseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (std::size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') { pos = i + 1; return true; }
    // Only these two escapes exist. The text C:\\a\b between quotes is read as C:\a\b: the first
    // pair is one backslash, and the one before b is kept as it is.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out += s[i + 1];
      ++i;
    } else {
      out += c;  // a lone backslash stands for itself, as hand-written files have it
    }
  }
  // The text ended before a closing quote. pos has not moved, but out holds the part read so far.
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads pairs of hex digits separated by commas, with blanks allowed around each pair: "01, ff"
// gives 1 and 255. Empty text is valid and gives no bytes, which is how an empty binary value is
// written. A comma at the end is refused, because a pair has to follow it.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  s = TrimLeft(TrimRight(s));
  if (s.empty()) return true;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i + 2 > s.size()) return false;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

// Bytes are taken as little-endian units, and an odd last byte is dropped. One terminator at most
// is removed, so 41 00 00 00 gives "A", text without a terminator is kept whole, and further zeros
// stay part of the text.
std::string TextFromUtf16Bytes(const std::vector<uint8_t>& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
    units += static_cast<char16_t>(bytes[k] | (bytes[k + 1] << 8));
  if (!units.empty() && units.back() == u'\0') units.pop_back();  // the terminator
  return Utf16ToUtf8Lossless(units);
}

// The reverse of TextFromUtf16Bytes, with the terminator added: "A" becomes 41 00 00 00, and the
// empty text is two zero bytes.
std::vector<uint8_t> Utf16BytesFromText(std::string_view text) {
  std::u16string units = Utf8ToUtf16Lossless(text);
  std::vector<uint8_t> bytes;
  bytes.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Chooses the form by its first characters: a quote, "dword:", "hex:" or "hex(n):". The value is
// assigned only once the data has been read in full, so v is unchanged when the result is false.
bool ParseData(std::string_view data, RegValue& v) {
  data = TrimRight(data);
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    std::string text;
    // After the closing quote only blanks may follow, so "a"b is refused and not shortened to a.
    if (!ParseQuoted(data, pos, text) || !TrimLeft(data.substr(pos)).empty()) return false;
    v = RegValue::Sz(std::move(text));
    return true;
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = data.substr(6);
    // Always eight digits: a shorter number is a file cut short.
    if (digits.size() != 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint32_t>(d);
    }
    v = RegValue::Dword(n);
    return true;
  }
  // A plain "hex:" has no number and means type 3, the same as "hex(3):".
  uint32_t type = 3;
  std::string_view rest;
  if (StartsWithNoCase(data, "hex:")) {
    rest = data.substr(4);
  } else if (StartsWithNoCase(data, "hex(")) {
    std::size_t close = data.find(')');
    // The digits start at index 4, so close == 4 means there are none, and close > 12 means more
    // than eight, which would not fit the 32 bits of type. In "hex(2):" close is 5.
    if (close == std::string_view::npos || close == 4 || close > 12 || close + 1 >= data.size() ||
        data[close + 1] != ':')
      return false;
    type = 0;
    for (char c : data.substr(4, close - 4)) {
      int d = HexDigit(c);
      if (d < 0) return false;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    rest = data.substr(close + 2);
  } else {
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(rest, bytes)) return false;
  v = RegValue();
  // Both string types are decoded to text, so a string reads the same whether the file has it
  // quoted or as hex.
  if (type == static_cast<uint32_t>(RegType::Sz) || type == static_cast<uint32_t>(RegType::ExpandSz)) {
    v.type = static_cast<RegType>(type);
    v.text = TextFromUtf16Bytes(bytes);
  } else if (type == static_cast<uint32_t>(RegType::Dword) && bytes.size() == 4) {
    // Lowest byte first: 10 27 00 00 is 0x2710, or 10000. The last byte is widened to unsigned
    // before the shift, since 0x80 and above would not fit a signed int.
    v = RegValue::Dword(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24));
  } else {
    v.type = static_cast<RegType>(type);
    v.raw = std::move(bytes);
  }
  return true;
}

// Writes the two escapes that ParseQuoted undoes. Control characters pass through unchanged, so a
// text that may hold a line break has to be tested with QuotableText first.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A text that can stand between quotes: UTF-8 without control characters.
bool QuotableText(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return IsValidUtf8(s);
}

// Hex bytes wrapped the way regedit wraps them: lines of at most 80
// characters, continued with a backslash and two blanks.
void AppendHex(std::string& out, std::size_t lineStart, const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  // The name and the type prefix count too, so a long name leaves room for fewer bytes on the
  // first line.
  std::size_t col = out.size() - lineStart;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    out += digits[bytes[k] >> 4];
    out += digits[bytes[k] & 0xF];
    col += 2;
    // No comma and no line break after the last byte: the parser would look for another pair
    // there.
    if (k + 1 < bytes.size()) {
      out += ',';
      ++col;
      // At column 76 one more byte still fits: two digits and a comma reach 79, and the backslash
      // is the 80th character. From 77 on it would not.
      if (col >= 77) {
        out += "\\\n  ";
        col = 2;
      }
    }
  }
}

void FormatValue(std::string& out, std::string_view name, const RegValue& v) {
  std::size_t lineStart = out.size();
  // The sign @ stands for the empty name. The parser refuses a quoted empty name, so "" must not
  // be written in its place.
  if (name.empty()) out += '@';
  else AppendQuoted(out, name);
  out += '=';
  char buf[32];
  switch (v.type) {
    case RegType::Dword:
      std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
      out += buf;
      break;
    case RegType::Sz:
      // A line break inside the quotes would end the line for the parser, and bytes that are not
      // UTF-8 would make it refuse the whole file. Such text goes out as hex: a, line feed, b
      // becomes hex(1):61,00,0a,00,62,00,00,00.
      if (QuotableText(v.text)) {
        AppendQuoted(out, v.text);
      } else {
        out += "hex(1):";
        AppendHex(out, lineStart, Utf16BytesFromText(v.text));
      }
      break;
    case RegType::ExpandSz:
      out += "hex(2):";
      AppendHex(out, lineStart, Utf16BytesFromText(v.text));
      break;
    case RegType::Binary:
      out += "hex:";
      AppendHex(out, lineStart, v.raw);
      break;
    // Other types keep their number and their bytes, so a value this code has no use for survives
    // being read and written again.
    default:
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
      out += buf;
      AppendHex(out, lineStart, v.raw);
      break;
  }
  out += '\n';
}

void FormatKey(std::string& out, const RegKeyNode& key, std::string& path, bool isRoot) {
  // A key that has only subkeys needs no section, since reading a child's path creates the keys
  // above it. One with neither values nor subkeys gets an empty section, or it would be lost.
  if (!isRoot && (!key.values.empty() || key.subkeys.empty())) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [name, value] : key.values) FormatValue(out, name, value);
    out += '\n';
  }
  for (const RegKeyNode& child : key.subkeys) {
    // One path buffer serves the whole walk: each child appends its name and the old length is
    // restored afterwards, so path is unchanged when the call returns.
    std::size_t len = path.size();
    path += '\\';
    path += child.name;
    FormatKey(out, child, path, false);
    path.resize(len);
  }
}

std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// The tree while a file is parsed: every lookup is a hash lookup and every
// removal costs the same, so a file of any shape parses in linear time. Keys
// are sorted and removed values dropped once, when the tree is handed out.
struct ParseNode {
  std::string name;
  std::vector<std::pair<std::string, RegValue>> values;
  // Removal sets a flag here and does not erase the entry, which would shift the later values and
  // make the indexes in valueAt wrong.
  std::vector<bool> removed;                           // per value
  std::unordered_map<std::string, std::size_t> valueAt;  // folded name -> index of the live value
  std::vector<std::unique_ptr<ParseNode>> children;    // in no order
  std::unordered_map<std::string, std::size_t> childAt;  // folded name -> index

  ParseNode& Child(std::string_view n) {
    // The index is stored before the child exists, so the push_back below must follow directly. A
    // name met again in other case finds the same child, which keeps its first spelling.
    auto [it, added] = childAt.try_emplace(Folded(n), children.size());
    if (added) {
      children.push_back(std::make_unique<ParseNode>());
      children.back()->name = std::string(n);
    }
    return *children[it->second];
  }
  ParseNode* FindChild(std::string_view n) {
    auto it = childAt.find(Folded(n));
    return it == childAt.end() ? nullptr : children[it->second].get();
  }
  void RemoveChild(std::string_view n) {
    auto it = childAt.find(Folded(n));
    if (it == childAt.end()) return;
    const std::size_t i = it->second;
    childAt.erase(it);
    // The last child fills the gap, and its index is corrected. When the removed child is itself
    // the last, this must be skipped: the assignment to childAt would bring back the entry just
    // erased.
    if (i + 1 != children.size()) {
      children[i] = std::move(children.back());
      childAt[Folded(children[i]->name)] = i;
    }
    children.pop_back();
  }
  void SetValue(std::string_view n, RegValue v) {
    auto [it, added] = valueAt.try_emplace(Folded(n), values.size());
    if (added) {
      values.emplace_back(std::string(n), std::move(v));
      removed.push_back(false);
    } else {
      values[it->second].second = std::move(v);  // replaced in place, keeping its first name
    }
  }
  // The name is forgotten along with the value, so setting it again later adds a new entry at the
  // end and does not revive the old place.
  void RemoveValue(std::string_view n) {
    auto it = valueAt.find(Folded(n));
    if (it == valueAt.end()) return;
    removed[it->second] = true;
    valueAt.erase(it);
  }
  // Empties this node into out. Values keep the order in which they were added, and childAt has
  // already ruled out two children with the same folded name, so the sorted list has no
  // duplicates.
  void MoveInto(RegKeyNode& out) {
    out.name = std::move(name);
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!removed[i]) out.values.push_back(std::move(values[i]));
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return LessName(a->name, b->name); });
    out.subkeys.resize(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) children[i]->MoveInto(out.subkeys[i]);
  }
};

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Works only while subkeys is sorted by LessName. The pointer leads into the vector, so adding or
// removing a sibling makes it invalid.
RegKeyNode* RegKeyNode::FindChild(std::string_view child) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), child,
                             [](const RegKeyNode& k, std::string_view n) { return LessName(k.name, n); });
  return (it != subkeys.end() && SameName(it->name, child)) ? &*it : nullptr;
}

// Inserting at the lower bound keeps the list sorted without another pass. The reference holds
// only until the next change to this list, which may move all the nodes in it.
RegKeyNode& RegKeyNode::AddChild(std::string_view child) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), child,
                             [](const RegKeyNode& k, std::string_view n) { return LessName(k.name, n); });
  if (it != subkeys.end() && SameName(it->name, child)) return *it;
  RegKeyNode node;
  node.name = std::string(child);
  return *subkeys.insert(it, std::move(node));
}

// Removes the whole subtree, and the gap closes without disturbing the order of the rest.
bool RegKeyNode::RemoveChild(std::string_view child) {
  for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
    if (SameName(it->name, child)) {
      subkeys.erase(it);
      return true;
    }
  }
  return false;
}

// Values are in the order written, not sorted, so the search is linear. The pointer becomes
// invalid when a value is added or removed.
const RegValue* RegKeyNode::FindValue(std::string_view value) const {
  for (const auto& [name, v] : values)
    if (SameName(name, value)) return &v;
  return nullptr;
}

void RegKeyNode::SetValue(std::string_view value, const RegValue& v) {
  for (auto& [name, old] : values) {
    if (SameName(name, value)) {
      // The first spelling of the name stays, as in ParseNode::SetValue.
      old = v;
      return;
    }
  }
  values.emplace_back(std::string(value), v);
}

bool RegKeyNode::RemoveValue(std::string_view value) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (SameName(it->first, value)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

// The empty name passes, as it is the name of a key's default value. A backslash passes as well,
// since value names may hold one; SplitKeyPath has already cut key names at it.
bool IsWritableName(std::string_view name) {
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return IsValidUtf8(name);
}

// "\A\B" and "A\B" both give A and B. "A\\B" and "A\" are refused for the empty name in the middle
// or at the end. On false, names may hold the part split so far.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& names) {
  names.clear();
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (path.empty()) return true;
  while (true) {
    std::size_t slash = path.find('\\');
    std::string_view name = path.substr(0, slash);
    if (name.empty() || name.size() > kMaxKeyNameLength || names.size() >= kMaxKeyDepth || !IsWritableName(name))
      return false;
    names.emplace_back(name);
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::u16string Utf8ToUtf16Lossless(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) {
      // A single byte is escaped and decoding resumes at the next one, so one bad byte does not
      // take valid text with it. ASCII decodes in every case, so the byte is 0x80 or above and the
      // unit lies in U+DC80..U+DCFF: 0xFF becomes U+DCFF.
      out += static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8Lossless(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    char16_t u = s[k];
    // Proper pairs have to be tested before escaped bytes, as the second half of a pair can lie in
    // the same range: D83D DC80 is U+1F480, not a stray byte 0x80.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < s.size() && s[k + 1] >= 0xDC00 && s[k + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[k + 1]) - 0xDC00));
      ++k;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u & 0xFF);  // a byte that was not UTF-8
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A lone surrogate outside the escape range stands for no byte and becomes the replacement
      // character, so only text that began as bytes is sure to survive the round trip.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// Works in one pass over the lines. Sections and deletions take effect in file order, so a key
// deleted and then named again starts empty, and a value given twice keeps the later data.
bool ParseRegText(std::string_view raw, RegKeyNode& root) {
  root = RegKeyNode();
  std::string decoded;
  std::string_view text = raw;
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    if (!FileUtf16ToUtf8(raw.substr(2), decoded)) return false;
    text = decoded;
  } else {
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The UTF-16 branch needs no such check, because its conversion produces nothing but valid
    // UTF-8.
    if (!IsValidUtf8(text)) return false;
  }
  if (text.find('\0') != std::string_view::npos) return false;

  bool headerSeen = false;
  ParseNode tree;
  ParseNode* current = nullptr;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimRight(text.substr(pos, end - pos));
    pos = end + 1;
    std::string joined;
    // Hex data continues on the next line after a trailing backslash.
    while (!line.empty() && line.back() == '\\' && TrimLeft(line).substr(0, 1) != "[") {
      // The file ends right after a continuation mark, so the data is incomplete.
      if (pos >= text.size()) return false;
      // In the first round line points into the file text and is copied. In later rounds it
      // already views joined, which must not be assigned to itself.
      if (line.data() != joined.data()) joined.assign(line.data(), line.size());
      joined.pop_back();
      std::size_t e = text.find('\n', pos);
      if (e == std::string_view::npos) e = text.size();
      joined += TrimLeft(TrimRight(text.substr(pos, e - pos)));
      pos = e + 1;
      // Appending may have moved the buffer of joined, so the view is taken again.
      line = joined;
    }
    std::string_view t = TrimLeft(line);
    if (t.empty() || t.front() == ';') continue;
    if (!headerSeen) {
      // The first line that is neither blank nor a comment has to be the header, matched exactly
      // and with its case.
      if (t != kRegHeader) return false;
      headerSeen = true;
      continue;
    }
    if (t.front() == '[') {
      // A lone "[" fails here as well, so t has at least two characters when the brackets are cut
      // off. Only the last character counts as the end, so a key name may contain "]".
      if (t.back() != ']') return false;
      std::string_view path = t.substr(1, t.size() - 2);
      bool remove = !path.empty() && path.front() == '-';
      if (remove) path.remove_prefix(1);
      if (!StartsWithNoCase(path, kRegHive)) return false;
      path.remove_prefix(kRegHive.size());
      // Without this test a longer name such as HKEY_CURRENT_USERX would pass as the hive.
      if (!path.empty() && path.front() != '\\') return false;
      if (!SplitKeyPath(path, names)) return false;
      if (remove) {
        // current may point into the subtree about to be removed. Clearing it also means that a
        // value line directly after a deletion is refused.
        current = nullptr;
        ParseNode* parent = &tree;
        // The search stops at the first missing key without creating any, so deleting a key that
        // is not there changes nothing. A deletion that names the hive itself has no names and is
        // passed over.
        for (std::size_t k = 0; parent && k + 1 < names.size(); ++k) parent = parent->FindChild(names[k]);
        if (parent && !names.empty()) parent->RemoveChild(names.back());
        continue;
      }
      current = &tree;
      // Creates each missing key along the path. A section that appears twice leads to the same
      // node, and its values are merged.
      for (const std::string& n : names) current = &current->Child(n);
      continue;
    }
    // A value line needs an open section above it.
    if (!current) return false;
    std::string name;
    std::size_t p = 0;
    if (t.front() == '@') {
      p = 1;
    } else if (!ParseQuoted(t, p, name) || name.empty() || name.size() > kMaxValueNameLength) {
      return false;
    }
    std::string_view rest = TrimLeft(t.substr(p));
    if (rest.empty() || rest.front() != '=') return false;
    rest = TrimLeft(rest.substr(1));
    // Only a bare hyphen deletes; a quoted "-" is an ordinary string.
    if (rest == "-") {
      current->RemoveValue(name);
      continue;
    }
    RegValue v;
    if (!ParseData(rest, v)) return false;
    current->SetValue(name, std::move(v));
  }
  // Text that is empty or holds only comments is refused, not read as an empty tree.
  if (!headerSeen) return false;
  tree.MoveInto(root);
  root.name.clear();
  return true;
}

std::string FormatRegText(const RegKeyNode& root) {
  std::string out;
  out.reserve(1024);
  out += kRegHeader;
  out += "\n\n";
  std::string path(kRegHive);
  // The walk begins with the hive's name as path, so each section carries the full path that the
  // parser expects. A tree without keys gives the header and one blank line.
  FormatKey(out, root, path, true);
  return out;
}

}  // namespace gleaner
