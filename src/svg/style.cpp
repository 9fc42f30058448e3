/*
 * Reads CSS text into rules sorted by cascade order and finds the declarations that apply to an
 * element. add_css strips comments, cuts the sheet into blocks, reads each with parse_declarations
 * and parse_selector, then sorts and re-indexes the rules; match looks up candidates in that index
 * and tests each selector from its right end towards the root. Positions in the sorted list stand
 * for cascade order, so the index holds only until the next sort. parse_paint stands apart and
 * reads one fill or stroke value.
 */
#include "src/svg/style.h"

#include <algorithm>
#include <cctype>

#include "engine/src/common/text.h"
#include "src/svg/color.h"

namespace skein::svg {

namespace {

bool css_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string strip_comments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size();) {
    if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      std::size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 2;
      out += ' ';
    } else {
      out += css[i++];
    }
  }
  return out;
}

bool ident_char(char c) {
  // std::isalnum is undefined for negative values, which a plain char may hold. Bytes from 0x80 up
  // count as letters, so UTF-8 names stay in one piece.
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}

// Calls `each` on the classes of a space-separated list in order, until it returns true;
// whether one did.
template <class Each>
bool any_class(std::string_view list, Each&& each) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && css_space(list[i]))
      ++i;
    std::size_t from = i;
    while (i < list.size() && !css_space(list[i]))
      ++i;
    if (i > from && each(list.substr(from, i - from))) return true;
  }
  return false;
}

}  // namespace

std::string_view trim_css(std::string_view s) {
  while (!s.empty() && css_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && css_space(s.back()))
    s.remove_suffix(1);
  return s;
}

void parse_declarations(std::string_view raw,
                        std::vector<std::pair<std::string, std::string>>& normal,
                        std::vector<std::pair<std::string, std::string>>& important) {
  // Editors leave comments in style attributes too.
  std::string stripped;
  // The view may point into the local stripped, so names and values are copied into strings before
  // they leave the function.
  std::string_view text = raw;
  if (raw.find("/*") != std::string_view::npos) {
    stripped = strip_comments(raw);
    text = stripped;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(';', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view decl = text.substr(i, end - i);
    i = end + 1;
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = ascii_lowered(trim_css(decl.substr(0, colon)));
    std::string_view value = trim_css(decl.substr(colon + 1));
    bool is_important = false;
    // "red ! important" gives the value "red" and sets the flag; any other word after the last '!'
    // stays part of the value.
    std::size_t bang = value.rfind('!');
    if (bang != std::string_view::npos &&
        ascii_lowered(trim_css(value.substr(bang + 1))) == "important") {
      is_important = true;
      value = trim_css(value.substr(0, bang));
    }
    if (name.empty()) continue;
    (is_important ? important : normal).emplace_back(std::move(name), std::string(value));
  }
}

void StyleSheet::add_css(std::string_view raw) {
  std::string css = strip_comments(raw);
  std::string_view s = css;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = s.find('{', i);
    if (open == std::string_view::npos) break;
    std::string_view prelude = trim_css(s.substr(i, open - i));
    // The block runs to its matching brace; nested blocks (@media) are passed over whole.
    std::size_t depth = 1;
    std::size_t j = open + 1;
    while (j < s.size() && depth > 0) {
      if (s[j] == '{') ++depth;
      if (s[j] == '}') --depth;
      ++j;
    }
    // Leaves out the closing brace. In "a{fill:red}" open is 1 and j stops at 11, so the body is
    // the 8 characters from 2. A block the sheet never closes runs to the end of the text.
    std::string_view body = s.substr(open + 1, (depth == 0 ? j - 1 : j) - open - 1);
    i = j;
    // A stray at-rule without a block ("@import x;") before a rule.
    while (!prelude.empty() && prelude.front() == '@') {
      std::size_t semi = prelude.find(';');
      if (semi == std::string_view::npos) break;
      prelude = trim_css(prelude.substr(semi + 1));
    }
    // A prelude that still starts with '@' is an at-rule that owns the block, so the rules inside
    // are dropped with it.
    if (prelude.empty() || prelude.front() == '@') continue;
    std::vector<std::pair<std::string, std::string>> normal, important;
    parse_declarations(body, normal, important);
    std::size_t start = 0;
    // Each selector of the list gets rules of its own, so one that can't be read doesn't take the
    // others with it. After a trailing comma start equals the size, which gives an empty selector
    // that is refused.
    while (start <= prelude.size()) {
      std::size_t comma = prelude.find(',', start);
      if (comma == std::string_view::npos) comma = prelude.size();
      std::string_view text = trim_css(prelude.substr(start, comma - start));
      start = comma + 1;
      std::optional<Selector> sel = parse_selector(text);
      if (!sel) continue;
      // The rule count serves as source order. Rules are added here and never removed, so it keeps
      // rising over several add_css calls.
      if (!normal.empty()) rules_.push_back({*sel, rules_.size(), normal, false});
      if (!important.empty()) rules_.push_back({std::move(*sel), rules_.size(), important, true});
    }
  }
  // Important rules go last, then higher specificity, then later source order. Rules from earlier
  // calls are sorted again too, since a new sheet's rules can fall between them.
  std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
    if (a.important != b.important) return !a.important;
    if (a.selector.specificity != b.selector.specificity)
      return a.selector.specificity < b.selector.specificity;
    return a.order < b.order;
  });
  index_rules();
}

// Rebuilt from nothing because sorting has moved the rules. Filing goes by the last compound, the
// one the element itself must satisfy: "g > .a" is found under class a, and "[fill]" in
// universal_.
void StyleSheet::index_rules() {
  by_id_.clear();
  by_class_.clear();
  by_type_.clear();
  universal_.clear();
  for (std::uint32_t i = 0; i < rules_.size(); ++i) {
    const Compound& s = rules_[i].selector.compounds.back();
    if (!s.id.empty())
      by_id_[s.id].push_back(i);
    else if (!s.classes.empty())
      by_class_[s.classes.front()].push_back(i);
    else if (!s.type.empty())
      by_type_[s.type].push_back(i);
    else
      universal_.push_back(i);
  }
}

namespace {

using Handle = ElementTree::Handle;

// An empty test value would be a prefix, suffix or substring of everything, so those tests refuse
// it. DashMatch with "en" takes "en" and "en-US" but not "eng".
bool attribute_passes(const StyleSheet::AttributeTest& t, std::string_view v) {
  using Op = StyleSheet::AttributeTest::Op;
  switch (t.op) {
    case Op::Exists:
      return true;
    case Op::Equals:
      return v == t.value;
    case Op::Includes:
      return !t.value.empty() && any_class(v, [&](std::string_view w) { return w == t.value; });
    case Op::DashMatch:
      return v == t.value ||
             (v.starts_with(t.value) && v.size() > t.value.size() && v[t.value.size()] == '-');
    case Op::Prefix:
      return !t.value.empty() && v.starts_with(t.value);
    case Op::Suffix:
      return !t.value.empty() && v.ends_with(t.value);
    case Op::Contains:
      return !t.value.empty() && v.find(t.value) != std::string_view::npos;
  }
  return false;
}

bool compound_matches(const StyleSheet::Compound& c, const ElementTree& tree, Handle el) {
  if (!c.type.empty() && c.type != tree.name(el)) return false;
  if (!c.id.empty() && tree.attribute(el, "id").value_or("") != c.id) return false;
  if (!c.classes.empty()) {
    std::string_view list = tree.attribute(el, "class").value_or("");
    for (const auto& cls : c.classes)
      if (!any_class(list, [&](std::string_view w) { return w == cls; })) return false;
  }
  for (const auto& t : c.attributes) {
    auto v = tree.attribute(el, t.name);
    // A missing attribute fails even Exists, while one present with an empty value passes it.
    if (!v || !attribute_passes(t, *v)) return false;
  }
  return true;
}

// How a selector's compounds from `i` leftwards fared against an element and its ancestors.
// A failure that reached the root can't be mended by trying an ancestor further up, which
// keeps long chains of descendant combinators from retrying every ancestor at every step.
enum class Outcome : std::uint8_t { Matched, NotHere, NowhereAbove };

// Compound i is tested on el, and combinators[i - 1] says how compound i - 1 must relate to it.
// For "svg g rect" the walk starts with i = 2 on the rect, looks for a g above it, then for an svg
// above that g.
Outcome match_from(const StyleSheet::Selector& s, std::size_t i, const ElementTree& tree,
                   Handle el) {
  if (!compound_matches(s.compounds[i], tree, el)) return Outcome::NotHere;
  if (i == 0) return Outcome::Matched;
  Handle up = tree.parent(el);
  // For '>' only the parent is tried and its outcome is passed on, so NotHere lets an outer
  // descendant search go on further up.
  if (s.combinators[i - 1] == StyleSheet::Combinator::Child)
    return up ? match_from(s, i - 1, tree, up) : Outcome::NowhereAbove;
  for (; up; up = tree.parent(up)) {
    Outcome o = match_from(s, i - 1, tree, up);
    // A match ends the search, and so does NowhereAbove: if no svg stands above the nearest g,
    // none stands above an outer g either.
    if (o != Outcome::NotHere) return o;
  }
  return Outcome::NowhereAbove;
}

}  // namespace

// The pairs appended are views into rules_, so they must not be used after the next add_css.
void StyleSheet::match(const ElementTree& tree, Handle el, Found& normal, Found& important) const {
  std::string_view name = tree.name(el);
  std::string_view id = tree.attribute(el, "id").value_or("");
  std::string_view classes = tree.attribute(el, "class").value_or("");
  std::vector<std::uint32_t> candidates = universal_;
  auto add = [&](const auto& map, std::string_view key) {
    if (key.empty() || map.empty()) return;
    auto it = map.find(std::string(key));
    if (it != map.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  add(by_id_, id);
  add(by_type_, name);
  if (!by_class_.empty()) {
    any_class(classes, [&](std::string_view c) {
      add(by_class_, c);
      return false;
    });
  }
  // Cascade order is rule order; a class written twice must not apply its rules twice.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (std::uint32_t index : candidates) {
    const Rule& r = rules_[index];
    const Selector& s = r.selector;
    // The index compared just one key, so each candidate still has to pass its whole selector.
    if (match_from(s, s.compounds.size() - 1, tree, el) != Outcome::Matched) continue;
    for (const auto& [n, value] : r.declarations)
      (r.important ? important : normal).emplace_back(n, value);
  }
}

// Reads compounds and the combinators between them from left to right and gives nothing as soon as
// a character doesn't fit. "g > rect.a" yields two compounds, one Child combinator and specificity
// 1 + 1 + 10 = 12. On success there is one compound more than there are combinators, which
// match_from relies on.
std::optional<StyleSheet::Selector> parse_selector(std::string_view text) {
  using Op = StyleSheet::AttributeTest::Op;
  StyleSheet::Selector sel;
  std::size_t k = 0;
  auto ident = [&]() -> std::string {
    std::size_t from = k;
    while (k < text.size() && ident_char(text[k]))
      ++k;
    return std::string(text.substr(from, k - from));
  };
  auto skip_space = [&] {
    while (k < text.size() && css_space(text[k]))
      ++k;
  };
  skip_space();
  while (true) {
    StyleSheet::Compound c;
    bool any = false;
    if (k < text.size() && text[k] == '*') {
      ++k;
      any = true;
    } else if (k < text.size() && ident_char(text[k])) {
      c.type = ident();
      sel.specificity += 1;
      any = true;
    }
    while (k < text.size() && (text[k] == '.' || text[k] == '#' || text[k] == '[')) {
      char kind = text[k++];
      if (kind == '[') {
        skip_space();
        StyleSheet::AttributeTest t;
        t.name = ident();
        if (t.name.empty()) return std::nullopt;
        skip_space();
        if (k < text.size() && text[k] != ']') {
          static constexpr struct {
            std::string_view text;
            Op op;
          } kOps[] = {{"=", Op::Equals},  {"~=", Op::Includes}, {"|=", Op::DashMatch},
                      {"^=", Op::Prefix}, {"$=", Op::Suffix},   {"*=", Op::Contains}};
          bool known = false;
          for (const auto& o : kOps)
            if (text.substr(k, o.text.size()) == o.text) {
              t.op = o.op;
              k += o.text.size();
              known = true;
              break;
            }
          if (!known) return std::nullopt;
          skip_space();
          if (k < text.size() && (text[k] == '"' || text[k] == '\'')) {
            // A quoted value is taken as it stands up to the same quote, so it may hold spaces or
            // ']' or be empty; an unquoted one must be a non-empty identifier.
            char quote = text[k++];
            std::size_t close = text.find(quote, k);
            if (close == std::string_view::npos) return std::nullopt;
            t.value = std::string(text.substr(k, close - k));
            k = close + 1;
          } else {
            t.value = ident();
            if (t.value.empty()) return std::nullopt;
          }
          skip_space();
        }
        if (k >= text.size() || text[k] != ']') return std::nullopt;
        ++k;
        c.attributes.push_back(std::move(t));
        sel.specificity += 10;
      } else {
        std::string name = ident();
        if (name.empty()) return std::nullopt;
        if (kind == '.') {
          c.classes.push_back(std::move(name));
          sel.specificity += 10;
        } else {
          c.id = std::move(name);
          sel.specificity += 100;
        }
      }
      any = true;
    }
    if (!any) return std::nullopt;
    sel.compounds.push_back(std::move(c));
    // Tells a descendant combinator, which is only space, from no gap at all. In "g > rect" the
    // space is skipped before '>' is seen. "g + rect" first counts as a descendant, then fails
    // because '+' starts no compound.
    std::size_t before = k;
    skip_space();
    if (k >= text.size()) break;
    if (text[k] == '>') {
      ++k;
      skip_space();
      sel.combinators.push_back(StyleSheet::Combinator::Child);
    } else if (k > before) {
      sel.combinators.push_back(StyleSheet::Combinator::Descendant);
    } else {
      return std::nullopt;  // a pseudo-class, another combinator, or a stray character
    }
  }
  return sel;
}

// Works on a local Paint and assigns out only on success, so a refused value leaves the caller's
// paint unchanged.
bool parse_paint(std::string_view text, Paint& out) {
  std::string_view s = trim_css(text);
  auto simple = [](std::string_view v, Paint::Kind& kind, std::uint32_t& color) {
    std::string lower = ascii_lowered(trim_css(v));
    if (lower == "none") {
      kind = Paint::Kind::None;
      return true;
    }
    if (lower == "currentcolor") {
      kind = Paint::Kind::CurrentColor;
      return true;
    }
    auto c = parse_color(v);
    if (!c) return false;
    kind = Paint::Kind::Color;
    color = *c;
    return true;
  };
  if (s.size() >= 4 && ascii_lowered(s.substr(0, 4)) == "url(") {
    std::size_t close = s.find(')');
    if (close == std::string_view::npos) return false;
    std::string_view ref = trim_css(s.substr(4, close - 4));
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
      ref = ref.substr(1, ref.size() - 2);
    Paint p;
    p.kind = Paint::Kind::Url;
    // Only references inside this document can be followed.
    if (!ref.empty() && ref.front() == '#') p.id = std::string(ref.substr(1));
    // For "url(#a) red" rest is "red" and becomes the fallback; with nothing there the fallback
    // stays None. A fallback that can't be read makes the whole value invalid.
    std::string_view rest = trim_css(s.substr(close + 1));
    if (!rest.empty() && !simple(rest, p.fallback_kind, p.fallback_color)) return false;
    out = std::move(p);
    return true;
  }
  Paint p;
  if (!simple(s, p.kind, p.color)) return false;
  out = std::move(p);
  return true;
}

}  // namespace skein::svg
