#include "i18n/safe_format.h"

#include <optional>
#include <vector>

namespace gleaner {

namespace {

// What an argument must be for one conversion: its length modifier and type
// letter. Flags, width and precision only change the look.
struct Conversion {
  std::string_view length;
  char type;
  bool operator==(const Conversion&) const = default;
};

constexpr std::size_t kMaxDigits = 3;  // width and precision up to 999

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t Digits(std::string_view f, std::size_t& i) {
  const std::size_t start = i;
  while (i < f.size() && IsDigit(f[i])) ++i;
  return i - start;
}

// The conversions of a printf-style format, or nullopt when it holds one we
// refuse: %n, %p, '*' widths, positional arguments, over-long widths or
// precisions, repeated flags, unknown letters, a lone '%' at the end.
std::optional<std::vector<Conversion>> Conversions(std::string_view f) {
  std::vector<Conversion> out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return std::nullopt;
    if (f[i] == '%') continue;
    std::string_view flagsSeen;
    const std::size_t flagsStart = i;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) {
      flagsSeen = f.substr(flagsStart, i - flagsStart);
      if (flagsSeen.find(f[i]) != std::string_view::npos) return std::nullopt;
      ++i;
    }
    if (Digits(f, i) > kMaxDigits) return std::nullopt;
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (Digits(f, i) > kMaxDigits) return std::nullopt;
    }
    const std::size_t lengthStart = i;
    while (i < f.size() && std::string_view("hlLjzt").find(f[i]) != std::string_view::npos) ++i;
    const std::string_view length = f.substr(lengthStart, i - lengthStart);
    if (length.size() > 2) return std::nullopt;
    if (i >= f.size()) return std::nullopt;
    char type = f[i];
    if (std::string_view("diouxXeEfFgGaAcs").find(type) == std::string_view::npos) return std::nullopt;
    if (type == 'i') type = 'd';
    out.push_back({length, type});
  }
  return out;
}

}  // namespace

bool FormatFits(std::string_view format, std::string_view reference) {
  const auto mine = Conversions(format);
  const auto wanted = Conversions(reference);
  return mine && wanted && *mine == *wanted;
}

}  // namespace gleaner
