// G-code: the text is cut into lines of words and comments, and the lines are carried out in
// order. A malformed number anywhere refuses the file, whatever the lines before it did.
#include "readers/gcode.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skein {

namespace {

constexpr char kComment = 0;  // the name of a line's comment among its one-letter words

// One word or the comment of a line; a line holds each name at most once.
struct Entry {
  char name;
  double number = 0;
  std::string text;
};

struct Line {
  std::span<const Entry> entries;

  const Entry* find(char name) const {
    for (const Entry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }
  std::optional<double> number(char name) const {
    const Entry* e = find(name);
    if (!e) return std::nullopt;
    return e->number;
  }
};

constexpr std::string_view kRefusedNumber = "a G-code number Python's float() refuses";

bool is_digit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}

// The numbers a scripting language's float() takes without an exponent: an optional sign,
// digits with at most one point, at least one digit.
Result<double> to_number(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  std::size_t points = 0, digits = 0;
  bool whole_part = false;  // a non-zero digit before the point: the value is at least 1
  for (char c : rest) {
    if (c == '.') {
      ++points;
    } else if (is_digit(static_cast<std::uint8_t>(c))) {
      ++digits;
      if (c != '0' && points == 0) whole_part = true;
    } else {
      return fallback(kRefusedNumber);
    }
  }
  if (digits == 0 || points > 1) return fallback(kRefusedNumber);
  double value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Without an exponent only a long run of digits gets here: it rounds to infinity or to 0,
    // as any reading of a 64-bit float does.
    value = whole_part ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc{} || end != rest.data() + rest.size()) {
    return fallback("a G-code number");
  }
  return negative ? -value : value;
}

// Cuts the bytes into line maps and hands each finished one to `line`.
class LineCutter {
 public:
  template <class F>
  Result<void> cut(std::span<const std::uint8_t> bytes, F&& line) {
    for (std::uint8_t b : bytes) {
      bool line_end = b == '\n' || b == '\r';
      if (comment_) {
        if (b != ')' && !line_end) {
          if (b < 0x80) comment_->push_back(static_cast<char>(b));
          continue;
        }
        store(kComment, 0, std::move(*comment_));
        comment_.reset();
        if (!line_end) continue;
      } else {
        if (b == ' ' || b == '\t' || b == '/') continue;
        if (b == '(' || b == ';') {
          comment_.emplace();
          continue;
        }
        if (is_digit(b) || b == '+' || b == '-' || b == '.') {
          value_.push_back(static_cast<char>(b));
          continue;
        }
      }
      if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
      bool letter = b >= 'a' && b <= 'z';
      if (!letter && !line_end) continue;
      if (word_ != 0) {
        store(word_, TRY(to_number(value_)), {});
        word_ = 0;
        value_.clear();
      }
      if (letter) {
        word_ = static_cast<char>(b);
      } else if (!map_.empty()) {
        // A line without words or a comment is no line; the digits before it stay pending.
        line(Line{map_});
        map_.clear();
        word_ = 0;
        value_.clear();
      }
    }
    // Whatever has no line end after it (an open comment, a pending word, the last line) is
    // not part of the program.
    return {};
  }

 private:
  void store(char name, double number, std::string text) {
    for (Entry& e : map_) {
      if (e.name != name) continue;
      e.number = number;
      e.text = std::move(text);
      return;
    }
    map_.push_back({name, number, std::move(text)});
  }

  std::vector<Entry> map_;  // the current line's; reused from line to line
  std::optional<std::string> comment_;
  char word_ = 0;  // 0: no word pending
  std::string value_;
};

// Any comment that names "Thread" is taken as a thread comment: "Thread #rrggbb".
Result<void> thread_comment(std::string_view text, StitchPattern& out) {
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return fallback("a G-code thread comment without a color");
  std::string_view color = text.substr(space + 1);
  color = color.substr(0, color.find(' '));
  if (color.empty() || color[0] != '#') return fallback("a G-code thread color by name");
  std::optional<std::uint64_t> value = TRY(parse_color_text(color.substr(1)));
  if (!value) return fallback("a G-code thread color");
  add_thread(out, PatternThread::colored(static_cast<std::uint32_t>(*value)));
  return {};
}

constexpr double kMillimetres = 10.0;  // to the pattern's 0.1 mm
constexpr double kInches = 254.0;

// Appends through the writer it is given, and adds the threads that comments name.
template <class Writer>
class Machine {
 public:
  Machine(StitchPattern& out, Writer& to) : out_(out), to_(to) {}

  Result<void> run(const Line& line) {
    if (const Entry* comment = line.find(kComment);
        comment && comment->text.find("Thread") != std::string::npos)
      TRY(thread_comment(comment->text, out_));
    if (auto g = line.number('g')) {
      bool moved = TRY(g_word(*g, line));
      if (moved) return {};
    }
    if (auto m = line.number('m')) m_word(*m);
    return {};
  }

 private:
  // Whether the line made a stitch, which finishes it.
  Result<bool> g_word(double g, const Line& line) {
    // The machine's axes are both mirrored against the drawing's.
    auto x = line.number('x'), y = line.number('y');
    if (g == 0 || g == 1) {
      if (x && y) {
        double px = *x * -scale_, py = *y * -scale_;
        if (absolute_)
          to_.stitch_at(px, py);
        else
          to_.stitch_by(px, py);
        return true;
      }
      if (g == 1) return fallback("G-code G1 without X / Y (KeyError)");
    } else if (g == 21 || g == 71) {
      scale_ = kMillimetres;
    } else if (g == 20 || g == 70) {
      scale_ = kInches;
    } else if (g == 90) {
      absolute_ = true;
    } else if (g == 91) {
      absolute_ = false;
    }
    return false;
  }

  void m_word(double m) {
    if (m == 30 || m == 2)
      to_.command_here(StitchCommand::End);
    else if (m == 0 || m == 1)
      to_.command_here(StitchCommand::ColorChange);
  }

  StitchPattern& out_;
  Writer& to_;
  double scale_ = kMillimetres;
  bool absolute_ = true;
};

}  // namespace

Result<void> read_gcode(ByteCursor& in, StitchPattern& out) {
  // A malformed number refuses the file even after a line that couldn't be carried out, as if
  // every line were cut before the first is carried out. Carrying lines out as they are cut
  // and keeping the first such failure until the cutting is done gives that outcome without
  // holding the whole program in memory.
  Result<void> cut;
  std::optional<std::string> failure;
  write_stitches<NearZero::KeptApart>(out, [&](auto& to) {
    Machine machine(out, to);
    cut = LineCutter().cut(take_bytes(in, -1), [&](const Line& line) {
      if (failure) return;
      Result<void> done = machine.run(line);
      if (!done) failure = std::move(done).error();
    });
  });
  TRY(std::move(cut));
  if (failure) return fail(std::move(*failure));
  return {};
}

}  // namespace skein
