#include "pattern/pattern.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "pattern/cursor.h"

namespace skein {

void add_thread(StitchPattern& p, PatternThread thread) {
  p.threads.push_back(std::move(thread));
}

void remove_marked_threads(StitchPattern& p, const std::vector<bool>& removed) {
  if (removed.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < p.threads.size(); ++i) {
    if (i < removed.size() && removed[i]) continue;
    if (kept != i) p.threads[kept] = std::move(p.threads[i]);
    ++kept;
  }
  p.threads.resize(kept);
}

PatternThread thread_from_palette(const PaletteEntry& row, std::string_view brand) {
  PatternThread t;
  t.tag = ThreadTag::Color;
  if (row.name == nullptr) return t;  // nameless row: black, no texts
  t.color = row.color;
  t.description = row.name;
  if (row.catalog != nullptr) t.catalog = row.catalog;
  t.brand = std::string(brand);
  t.chart = std::string(brand);
  return t;
}

namespace {

// A stitch or an alt-mode jump: it ends any run of jumps, and the state it leaves does not
// depend on what came before it.
bool is_plain(const Stitch& s) {
  return s.code() == StitchCommand::Stitch || s.code() == StitchCommand::AltJump;
}

// The run-of-jumps state machine; where its outcomes land in the list is the caller's matter.
class TrimRuns {
 public:
  explicit TrimRuns(TrimBy by)
      : by_count_(by != TrimBy::Distance), by_distance_(by != TrimBy::Count) {}

  struct Outcome {
    bool starts_run = false;  // this jump opens a run
    bool trim = false;        // a trim goes in front of the run
    bool drop_run = false;    // the run so far returned to its start and goes
  };

  Outcome step(const Stitch& s) {
    double dx = s.x - prev_x_, dy = s.y - prev_y_;
    prev_x_ = s.x;
    prev_y_ = s.y;
    if (is_plain(s)) {
      trimmed_ = jumping_ = false;
      return {};
    }
    switch (s.code()) {
      case StitchCommand::Trim:
      case StitchCommand::ColorChange:
      case StitchCommand::NeedleSet:
        trimmed_ = true;
        jumping_ = false;
        return {};
      case StitchCommand::Jump:
        break;
      default:
        return {};
    }
    Outcome o;
    if (!jumping_) {
      o.starts_run = true;
      count_ = 0;
      run_dx_ = run_dy_ = 0;
      jumping_ = true;
    }
    count_ += 1;
    run_dx_ += dx;
    run_dy_ += dy;
    if (!trimmed_) {
      o.trim = (by_count_ && count_ == 3) ||
               (by_distance_ && (std::fabs(run_dy_) > 30.0 || std::fabs(run_dx_) > 30.0));
      trimmed_ = o.trim;
    }
    o.drop_run = run_dx_ == 0.0 && run_dy_ == 0.0;
    return o;
  }

 private:
  bool by_count_, by_distance_;
  double prev_x_ = 0, prev_y_ = 0;
  bool trimmed_ = true;
  bool jumping_ = false;
  std::uint64_t count_ = 0;
  double run_dx_ = 0, run_dy_ = 0;
};

}  // namespace

void insert_trims(StitchPattern& p, TrimBy by) {
  std::vector<Stitch>& list = p.stitches;
  // First count the trims, then slide the list up by that many and rewrite it from the front:
  // the write position never passes the read position, so no second list is needed.
  std::size_t inserts = 0;
  bool drops = false;
  {
    TrimRuns runs(by);
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A plain stitch has no outcome, so of the runs of them that are most of a design only the
      // last needs a step.
      if (is_plain(list[i]))
        while (i + 1 < n && is_plain(list[i + 1]))
          ++i;
      TrimRuns::Outcome o = runs.step(list[i]);
      inserts += o.trim;
      drops = drops || o.drop_run;
    }
  }
  // The rewrite sees the same outcomes, so with nothing to insert or drop it would only copy
  // each stitch onto itself.
  if (inserts == 0 && !drops) return;
  const std::size_t n = list.size();
  if (inserts > 0) {
    list.resize(n + inserts);
    std::move_backward(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  }

  TrimRuns runs(by);
  std::size_t write = 0;
  std::size_t run_start = 0;
  for (std::size_t read = inserts; read < list.size(); ++read) {
    const Stitch s = list[read];
    TrimRuns::Outcome o = runs.step(s);
    list[write] = s;
    if (o.starts_run) run_start = write;
    if (o.trim) {
      Stitch trim{0, 0, command_code(StitchCommand::Trim)};
      if (run_start > 0) {
        trim.x = list[run_start - 1].x;
        trim.y = list[run_start - 1].y;
      }
      // At most one trim per run, so shifting the run's jumps stays linear overall.
      std::move_backward(list.begin() + static_cast<std::ptrdiff_t>(run_start),
                         list.begin() + static_cast<std::ptrdiff_t>(write + 1),
                         list.begin() + static_cast<std::ptrdiff_t>(write + 2));
      list[run_start] = trim;
      run_start += 1;
      write += 1;
    }
    write += 1;
    if (o.drop_run) write = run_start;
  }
  list.resize(write);
}

Result<std::uint64_t> parse_hex_color(std::string_view text) {
  if (text.empty()) return fallback("a color that isn't plain hex");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (!is_ascii_hex_digit(c)) return fallback("a color that isn't plain hex");
    unsigned digit = c <= '9' ? c - '0' : (ascii_lower(c) - 'a' + 10);
    if (value > (0x7FFFFFFFFFFFFFFFull - digit) / 16) overflow = true;
    value = value * 16 + digit;
  }
  return overflow ? 0 : value;
}

Result<std::optional<std::uint64_t>> parse_color_text(std::string_view text) {
  std::size_t start = text.find_first_not_of('#');
  text = start == std::string_view::npos ? std::string_view{} : text.substr(start);
  std::size_t count = count_scalars(text);
  if (count == 3 || count == 4) {
    // Only ASCII digits can pass the hex check, so a multi-byte character fails either way.
    std::string six;
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t begin = pos;
      next_scalar(text, pos);
      six.append(text.substr(begin, pos - begin));
      six.append(text.substr(begin, pos - begin));
    }
    return std::optional<std::uint64_t>(TRY(parse_hex_color(six)));
  }
  if (count == 6 || count == 8) return std::optional<std::uint64_t>(TRY(parse_hex_color(text)));
  return std::optional<std::uint64_t>();
}

}  // namespace skein
