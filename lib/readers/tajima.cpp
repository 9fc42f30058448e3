// Tajima family: the DST text header, the balanced-ternary DST records (also in EXY and TAP),
// the FXY and DSB record layouts, and the EXP 2-byte records with 0x80 escapes.
#include "readers/tajima.h"

#include <array>
#include <string_view>

#include "common/text.h"

namespace skein {

namespace {

constexpr std::int64_t kHeaderSize = 512;
constexpr std::int64_t kStxWordsAt = 12;

// ---- the DST header --------------------------------------------------------------------------

// The header's own idea of white space: Unicode's, and the four ASCII separator controls 0x1C
// to 0x1F as well.
bool is_header_space(char32_t c) {
  return is_unicode_space(c) || (c >= 0x1C && c <= 0x1F);
}

// The text between its first and last character that is not header white space. The text is
// valid UTF-8 (lines that aren't are skipped before they get here).
std::string_view trim_header(std::string_view text) {
  std::size_t begin = text.size(), end = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    if (!is_header_space(next_scalar(text, pos))) {
      if (begin == text.size()) begin = at;
      end = pos;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

// The byte offset just past the first n characters (or the text's length when it is shorter).
std::size_t after_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i)
    next_scalar(text, pos);
  return pos;
}

// A TC line: "TC", one separator, then colour, description and catalog number.
Result<void> read_thread_line(std::string_view line, StitchPattern& out) {
  if (!is_valid_utf8(line)) return {};
  line = trim_header(line);
  if (count_scalars(line) <= 3) return {};
  if (trim_header(line.substr(0, after_chars(line, 2))) != "TC") return {};
  std::string_view value = trim_header(line.substr(after_chars(line, 3)));

  std::array<std::string_view, 3> pieces;
  std::size_t found = 0;
  for (std::size_t start = 0; found < pieces.size();) {
    std::size_t comma = value.find(',', start);
    pieces[found++] = trim_header(value.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (found < pieces.size()) return fallback("a short TC line");

  std::optional<std::uint64_t> color = TRY(parse_color_text(pieces[0]));
  PatternThread thread;
  if (color) {
    thread.tag = ThreadTag::Color;
    thread.color = static_cast<std::uint32_t>(*color);
  }
  thread.description = std::string(pieces[1]);
  thread.catalog = std::string(pieces[2]);
  add_thread(out, std::move(thread));
  return {};
}

// ---- DST records -----------------------------------------------------------------------------

// What one byte of a record adds to the move. Each axis has two weights per byte, each a pair
// of bits (plus, minus): the balanced-ternary digits of the displacement.
struct Move {
  std::int8_t dx = 0, dy = 0;
};

using MoveTable = std::array<Move, 256>;

constexpr MoveTable move_table(int low_weight, int high_weight) {
  MoveTable table{};
  for (int v = 0; v < 256; ++v) {
    auto bit = [v](int n) { return (v >> n) & 1; };
    int dx = low_weight * (bit(0) - bit(1)) + high_weight * (bit(2) - bit(3));
    int dy = low_weight * (bit(6) - bit(7)) + high_weight * (bit(4) - bit(5));
    table[v] = {static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy)};
  }
  return table;
}

constexpr MoveTable kFirstByte = move_table(1, 9);
constexpr MoveTable kSecondByte = move_table(3, 27);
// Bits 0, 1, 6 and 7 of the third byte are control bits, not weights.
constexpr MoveTable kThirdByte = move_table(0, 81);

// Control patterns of the third byte; a record matches one when all its bits are set.
enum class Control : std::uint8_t { End = 0xF3, ColorChange = 0xC3, AltMode = 0x43, Jump = 0x83 };

bool has_control(std::uint8_t b2, Control c) {
  auto bits = static_cast<std::uint8_t>(c);
  return (b2 & bits) == bits;
}

// ---- FXY and DSB records ---------------------------------------------------------------------

constexpr std::uint8_t kFxyStop = 0x82;
constexpr std::uint8_t kFxyTrim = 0x9B;
constexpr std::uint8_t kFxyFirstNeedle = 0x83;
constexpr std::uint8_t kFxyLastNeedle = 0x9A;

constexpr std::uint8_t kDsbTrim = 0xE7;
constexpr std::uint8_t kDsbStop = 0xE8;
constexpr std::uint8_t kDsbFirstNeedle = 0xE9;
constexpr std::uint8_t kDsbLastNeedle = 0xF7;

// Both layouts: the low five bits of the control byte say stitch (0) or jump (1).
constexpr std::uint8_t kMoveKindMask = 0x1F;

// Moves and cuts shared by the FXY and DSB layouts; false for a control byte neither takes.
template <class Writer>
bool apply_move(Writer& to, std::uint8_t control, int x, int y) {
  switch (control & kMoveKindMask) {
    case 0:
      to.stitch_by(x, y);
      return true;
    case 1:
      to.jump_by(x, y);
      return true;
    default:
      return false;
  }
}

// ---- EXP records -----------------------------------------------------------------------------

constexpr std::uint8_t kExpEscape = 0x80;
enum class ExpControl : std::uint8_t {
  ColorChange = 0x01,
  Stitch = 0x02,
  Jump = 0x04,
  Trim = 0x80
};

int signed_byte(std::uint8_t b) {
  return static_cast<std::int8_t>(b);
}

void reserve_records(ByteCursor& in, StitchPattern& out, std::uint64_t record_size) {
  out.stitches.reserve(out.stitches.size() + in.remaining() / record_size + 2);
}

}  // namespace

Result<void> read_dst_header(ByteCursor& in, StitchPattern& out) {
  auto header = take_bytes(in, kHeaderSize);
  std::string_view text(reinterpret_cast<const char*>(header.data()), header.size());
  // Only text before a line end is a line: a last line without one is not looked at.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    TRY(read_thread_line(text.substr(start, i - start), out));
    start = i + 1;
  }
  return {};
}

void read_dst_stitches(ByteCursor& in, StitchPattern& out) {
  reserve_records(in, out, 3);
  write_stitches(out, [&](auto& to) {
    bool alt_mode = false;
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t b2 = r[2];
      if (has_control(b2, Control::End)) break;
      const Move m0 = kFirstByte[r[0]], m1 = kSecondByte[r[1]], m2 = kThirdByte[b2];
      const int dx = m0.dx + m1.dx + m2.dx;
      const int dy = m0.dy + m1.dy + m2.dy;
      StitchCommand command = StitchCommand::Stitch;
      if (has_control(b2, Control::ColorChange)) {
        command = StitchCommand::ColorChange;
      } else if (has_control(b2, Control::AltMode)) {
        command = StitchCommand::AltMode;
        alt_mode = !alt_mode;
      } else if (has_control(b2, Control::Jump)) {
        command = alt_mode ? StitchCommand::AltJump : StitchCommand::Jump;
      }
      to.move_by(dx, dy, command_code(command));
    }
  });
  end_here(out);
  // DST has no trim code: the machine cuts the thread when it meets a run of jumps, so the cut
  // goes where the machine makes it.
  insert_trims(out, TrimBy::Count);
}

void read_fxy_stitches(ByteCursor& in, StitchPattern& out) {
  reserve_records(in, out, 3);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t control = r[2];
      const int x = (control & 0x40) ? -r[1] : r[1];
      const int y = (control & 0x20) ? r[0] : -r[0];
      if (apply_move(to, control, x, y)) continue;
      if (control == kFxyStop) {
        to.command_here(StitchCommand::Stop);
      } else if (control == kFxyTrim) {
        to.command_here(StitchCommand::Trim);
      } else if (control >= kFxyFirstNeedle && control <= kFxyLastNeedle) {
        // Two control values per needle, needles 0 to 11.
        to.command_here(needle_set_command((control - kFxyFirstNeedle) / 2 + 1));
      } else {
        break;
      }
    }
  });
  end_here(out);
}

void read_dsb_stitches(ByteCursor& in, StitchPattern& out) {
  reserve_records(in, out, 3);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 3) {
      auto r = take_bytes(in, 3);
      const std::uint8_t control = r[0];
      const int x = (control & 0x20) ? -r[2] : r[2];
      const int y = (control & 0x40) ? r[1] : -r[1];
      if (apply_move(to, control, x, y)) continue;
      if (control == kDsbTrim) {
        to.command_here(StitchCommand::Trim);
      } else if (control == kDsbStop) {
        to.command_here(StitchCommand::Stop);
      } else if (control >= kDsbFirstNeedle && control <= kDsbLastNeedle) {
        // Needles 1 to 15: the control value counts on from the stop code.
        to.command_here(needle_set_command(control - kDsbStop + 1));
      } else {
        break;
      }
    }
  });
  end_here(out);
}

void read_exp_stitches(ByteCursor& in, StitchPattern& out) {
  reserve_records(in, out, 2);
  write_stitches(out, [&](auto& to) {
    while (in.remaining() >= 2) {
      auto pair = take_bytes(in, 2);
      if (pair[0] != kExpEscape) {
        to.stitch_by(signed_byte(pair[0]), -signed_byte(pair[1]));
        continue;
      }
      if (in.remaining() < 2) break;
      auto args = take_bytes(in, 2);
      const int x = signed_byte(args[0]), y = -signed_byte(args[1]);
      switch (static_cast<ExpControl>(pair[1])) {
        case ExpControl::ColorChange:
          to.command_here(StitchCommand::ColorChange);
          if (x != 0 || y != 0) to.jump_by(x, y);
          continue;
        case ExpControl::Stitch:
          to.stitch_by(x, y);
          continue;
        case ExpControl::Jump:
          to.jump_by(x, y);
          continue;
        case ExpControl::Trim:
          to.command_here(StitchCommand::Trim);
          continue;
      }
      break;  // any other control ends the data
    }
  });
  end_here(out);
}

Result<void> read_stx(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, kStxWordsAt, Seek::Relative));
  (void)read_u32_le(in);
  (void)read_u32_le(in);
  std::uint32_t stitch_data = TRY(or_ends_early(read_u32_le(in)));
  TRY(reader_seek(in, stitch_data, Seek::Absolute));
  read_exp_stitches(in, out);
  return {};
}

}  // namespace skein
