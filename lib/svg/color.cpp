/*
 * Turns a CSS colour string into a packed 0xRRGGBB value, or nothing when it can't be read. The
 * trimmed text takes one of three ways: a leading '#' goes to the hex reader, a '(' to the
 * functional forms, and anything else to a binary search of the name table. Functional forms are
 * first split into three or four numbers, then scaled, clamped and packed. No state is kept
 * between calls.
 */
#include "svg/color.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "common/text.h"

namespace skein::svg {

namespace {

struct Named {
  std::string_view name;
  std::uint32_t rgb;
};

// Must stay sorted by name in byte order, with names in lower case: the lookup is a binary search
// for lowered text.
constexpr Named kNamed[] = {
#include "svg/color_names.inc"
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' ||
                        s.front() == '\r' || s.front() == '\f'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every digit is checked first, alpha included, so the -1 of `hex_digit` never reaches the shifts.
// A short digit is doubled by multiplying by 17: "f80" gives 255, 136, 0, so 0xFF8800.
std::optional<std::uint32_t> parse_hex(std::string_view h) {
  for (char c : h)
    if (hex_digit(c) < 0) return std::nullopt;
  auto d = [&](std::size_t i) { return static_cast<std::uint32_t>(hex_digit(h[i])); };
  if (h.size() == 3 || h.size() == 4) return (d(0) * 17 << 16) | (d(1) * 17 << 8) | (d(2) * 17);
  if (h.size() == 6 || h.size() == 8)
    return (d(0) << 20) | (d(1) << 16) | (d(2) << 12) | (d(3) << 8) | (d(4) << 4) | d(5);
  return std::nullopt;
}

// One number of a functional colour, with a '%' flag.
struct Component {
  double value;
  bool percent;
};

// Commas, slashes and white space all separate alike, in any number. False means an unreadable
// number or a fifth one; `count` may be anything from 0 to 4 on success, so the caller checks it.
bool split_components(std::string_view inner, std::array<Component, 4>& out, std::size_t& count) {
  count = 0;
  std::size_t i = 0;
  while (true) {
    while (i < inner.size() && (inner[i] == ' ' || inner[i] == '\t' || inner[i] == '\n' ||
                                inner[i] == '\r' || inner[i] == ',' || inner[i] == '/'))
      ++i;
    if (i >= inner.size()) break;
    if (count == out.size()) return false;
    double v = 0;
    auto [p, ec] = std::from_chars(inner.data() + i, inner.data() + inner.size(), v);
    if (ec != std::errc()) {
      // from_chars refuses a leading '+'.
      if (inner[i] == '+') {
        auto r = std::from_chars(inner.data() + i + 1, inner.data() + inner.size(), v);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
      } else {
        return false;
      }
    }
    i = static_cast<std::size_t>(p - inner.data());
    bool percent = false;
    if (i < inner.size() && inner[i] == '%') {
      percent = true;
      ++i;
    } else {
      // Units on hue ("deg") are accepted and read as degrees.
      while (i < inner.size() && std::isalpha(static_cast<unsigned char>(inner[i])))
        ++i;
    }
    // from_chars also reads "inf" and "nan", and a NaN would pass through the clamp into the
    // rounding.
    if (!std::isfinite(v)) return false;
    out[count++] = {v, percent};
  }
  return true;
}

// Clamping comes before the cast so that a channel can't spill into its neighbour's bits; halves
// round up, so 50% (127.5) becomes 128.
std::uint32_t channel(double v) {
  return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// `t` is the hue in turns, shifted by a third for red and blue, so one wrap either way brings it
// back into 0 to 1.
double hue_to_rgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

std::optional<std::uint32_t> parse_color(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') return parse_hex(s.substr(1));
  std::size_t open = s.find('(');
  if (open != std::string_view::npos) {
    if (s.back() != ')') return std::nullopt;
    std::string fn = ascii_lowered(trim(s.substr(0, open)));
    std::array<Component, 4> c{};
    std::size_t n = 0;
    if (!split_components(s.substr(open + 1, s.size() - open - 2), c, n)) return std::nullopt;
    if (n != 3 && n != 4) return std::nullopt;
    if (fn == "rgb" || fn == "rgba") {
      auto ch = [&](const Component& k) {
        return channel(k.percent ? k.value * 255 / 100 : k.value);
      };
      return (ch(c[0]) << 16) | (ch(c[1]) << 8) | ch(c[2]);
    }
    if (fn == "hsl" || fn == "hsla") {
      // fmod keeps the sign, so -120 gives -1/3 and the next line makes it 2/3.
      double h = std::fmod(c[0].value, 360.0) / 360.0;
      if (h < 0) h += 1;
      double sat = std::clamp(c[1].value / 100.0, 0.0, 1.0);
      double l = std::clamp(c[2].value / 100.0, 0.0, 1.0);
      // For hsl(120, 100%, 50%) q is 1 and p is 0, which gives 0x00FF00.
      double q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat;
      double p = 2 * l - q;
      auto ch = [](double v) { return channel(v * 255.0); };
      return (ch(hue_to_rgb(p, q, h + 1.0 / 3)) << 16) | (ch(hue_to_rgb(p, q, h)) << 8) |
             ch(hue_to_rgb(p, q, h - 1.0 / 3));
    }
    return std::nullopt;
  }
  std::string lower = ascii_lowered(s);
  auto it = std::lower_bound(std::begin(kNamed), std::end(kNamed), lower,
                             [](const Named& a, const std::string& b) { return a.name < b; });
  if (it != std::end(kNamed) && it->name == lower) return it->rgb;
  return std::nullopt;
}

}  // namespace skein::svg
