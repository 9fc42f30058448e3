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

void parse_declarations(std::string_view text,
                        std::vector<std::pair<std::string, std::string>>& normal,
                        std::vector<std::pair<std::string, std::string>>& important) {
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
    std::string_view body = s.substr(open + 1, (depth == 0 ? j - 1 : j) - open - 1);
    i = j;
    // A stray at-rule without a block ("@import x;") before a rule.
    while (!prelude.empty() && prelude.front() == '@') {
      std::size_t semi = prelude.find(';');
      if (semi == std::string_view::npos) break;
      prelude = trim_css(prelude.substr(semi + 1));
    }
    if (prelude.empty() || prelude.front() == '@') continue;
    std::vector<std::pair<std::string, std::string>> normal, important;
    parse_declarations(body, normal, important);
    std::size_t start = 0;
    while (start <= prelude.size()) {
      std::size_t comma = prelude.find(',', start);
      if (comma == std::string_view::npos) comma = prelude.size();
      std::string_view text = trim_css(prelude.substr(start, comma - start));
      start = comma + 1;
      Selector sel;
      bool ok = !text.empty();
      std::size_t k = 0;
      if (ok && text[0] == '*') {
        k = 1;
      } else if (ok && ident_char(text[0])) {
        while (k < text.size() && ident_char(text[k]))
          ++k;
        sel.type = std::string(text.substr(0, k));
        sel.specificity += 1;
      }
      while (ok && k < text.size()) {
        char kind = text[k];
        if (kind != '.' && kind != '#') {
          ok = false;
          break;
        }
        std::size_t from = ++k;
        while (k < text.size() && ident_char(text[k]))
          ++k;
        if (k == from) {
          ok = false;
          break;
        }
        std::string name(text.substr(from, k - from));
        if (kind == '.') {
          sel.classes.push_back(std::move(name));
          sel.specificity += 10;
        } else {
          sel.id = std::move(name);
          sel.specificity += 100;
        }
      }
      if (!ok) continue;
      if (!normal.empty()) rules_.push_back({sel, rules_.size(), normal, false});
      if (!important.empty()) rules_.push_back({std::move(sel), rules_.size(), important, true});
    }
  }
  std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
    if (a.important != b.important) return !a.important;
    if (a.selector.specificity != b.selector.specificity)
      return a.selector.specificity < b.selector.specificity;
    return a.order < b.order;
  });
  index_rules();
}

void StyleSheet::index_rules() {
  by_id_.clear();
  by_class_.clear();
  by_type_.clear();
  universal_.clear();
  for (std::uint32_t i = 0; i < rules_.size(); ++i) {
    const Selector& s = rules_[i].selector;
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

void StyleSheet::match(const Element& el, Found& normal, Found& important) const {
  auto has_class = [&](std::string_view cls) {
    return any_class(el.classes, [&](std::string_view c) { return c == cls; });
  };
  std::vector<std::uint32_t> candidates = universal_;
  auto add = [&](const auto& map, std::string_view key) {
    if (key.empty() || map.empty()) return;
    auto it = map.find(std::string(key));
    if (it != map.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  add(by_id_, el.id);
  add(by_type_, el.name);
  if (!by_class_.empty()) {
    any_class(el.classes, [&](std::string_view c) {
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
    if (!s.type.empty() && s.type != el.name) continue;
    if (!s.id.empty() && s.id != el.id) continue;
    bool all = true;
    for (const auto& c : s.classes)
      if (!has_class(c)) {
        all = false;
        break;
      }
    if (!all) continue;
    for (const auto& [name, value] : r.declarations)
      (r.important ? important : normal).emplace_back(name, value);
  }
}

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
