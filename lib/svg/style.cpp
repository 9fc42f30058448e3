/*
 * Turns CSS text into rules sorted by precedence, and answers which declarations apply to an
 * element of a tree. add_css strips comments, cuts out blocks, hands each body to
 * parse_declarations and each selector to parse_selector, then sorts and indexes the rules. match
 * gathers candidates from that index by the element's id, classes and name, and checks each
 * selector from its rightmost compound leftwards through match_from. Results of sibling scans are
 * kept between match calls in sibling_scans_, so adding CSS has to drop them. parse_paint stands
 * apart and reads paint values such as a colour or a url().
 */
#include "svg/style.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "svg/color.h"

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
  // std::isalnum is undefined for negative values, which a plain char may hold, hence the cast.
  // Bytes from 0x80 up are the parts of UTF-8 multi-byte characters, so names in other scripts
  // pass whole without being decoded.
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
    // The check on i > from keeps trailing white space from producing an empty class. The pieces
    // passed on are views into `list`, valid only as long as its text.
    if (i > from && each(list.substr(from, i - from))) return true;
  }
  return false;
}

}  // namespace

// The result is a view into the same text, so it must not outlive what `s` points to. Text of
// white space alone gives an empty view.
std::string_view trim_css(std::string_view s) {
  while (!s.empty() && css_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && css_space(s.back()))
    s.remove_suffix(1);
  return s;
}

// Appends to both lists without clearing them, in source order, so a property written twice
// appears twice and the choice between the two is left to whoever reads the list. Names are
// lowered; values keep their case, since ids and the like depend on it.
void parse_declarations(std::string_view raw,
                        std::vector<std::pair<std::string, std::string>>& normal,
                        std::vector<std::pair<std::string, std::string>>& important) {
  // Editors leave comments in style attributes too.
  std::string stripped;
  // `text` may come to point into `stripped`, which is why that string is declared outside the
  // branch. Text without a comment is read in place and not copied.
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
    // When no semicolon is left, `end` is the text's size and this steps one past it, which ends
    // the loop. The last declaration therefore needs no semicolon.
    i = end + 1;
    std::size_t colon = decl.find(':');
    // A piece with no colon, such as the empty one after a final semicolon, is dropped and the
    // rest of the block still counts. Splitting at the first colon leaves later ones in the value.
    if (colon == std::string_view::npos) continue;
    std::string name = ascii_lowered(trim_css(decl.substr(0, colon)));
    std::string_view value = trim_css(decl.substr(colon + 1));
    bool is_important = false;
    // The last '!' is the one that counts, with white space allowed after it: "red ! important"
    // gives the value "red" and sets the flag. If any other word follows, the value is kept whole,
    // '!' included.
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

// May be called several times; rules add up across calls. The whole rule list is sorted and
// indexed again at the end of each call.
void StyleSheet::add_css(std::string_view raw) {
  // The kept scans are keyed by the address of a selector inside rules_. Growing or sorting that
  // vector moves selectors, so an old entry could answer for a different one.
  sibling_scans_.clear();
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
    // With the block closed, j is one past the brace, so j - 1 leaves the brace out: for "a{b}",
    // open is 1 and j is 4, giving length 1 and the body "b". With the block unclosed, the body
    // runs to the end of the text.
    std::string_view body = s.substr(open + 1, (depth == 0 ? j - 1 : j) - open - 1);
    i = j;
    // A stray at-rule without a block ("@import x;") before a rule.
    while (!prelude.empty() && prelude.front() == '@') {
      std::size_t semi = prelude.find(';');
      if (semi == std::string_view::npos) break;
      prelude = trim_css(prelude.substr(semi + 1));
    }
    // A prelude that still starts with '@' belongs to an at-rule with a block, such as @media.
    // Since `i` is already past the matching brace, none of the rules inside it are read.
    if (prelude.empty() || prelude.front() == '@') continue;
    std::vector<std::pair<std::string, std::string>> normal, important;
    parse_declarations(body, normal, important);
    std::size_t start = 0;
    // Each selector of the list becomes rules of its own, because each has its own specificity.
    // One that cannot be parsed, an empty piece included, drops only itself: "rect, a:hover" keeps
    // the rule for rect.
    while (start <= prelude.size()) {
      std::size_t comma = prelude.find(',', start);
      if (comma == std::string_view::npos) comma = prelude.size();
      std::string_view text = trim_css(prelude.substr(start, comma - start));
      start = comma + 1;
      std::optional<Selector> sel = parse_selector(text);
      if (!sel) continue;
      // A block with both kinds of declarations gives two rules, so that importance can be a
      // property of the whole rule in the sort. rules_.size() serves as the source position: it
      // grows with each push, so it stays above every earlier order even after previous calls have
      // sorted the list.
      if (!normal.empty()) rules_.push_back({*sel, rules_.size(), normal, false});
      if (!important.empty()) rules_.push_back({std::move(*sel), rules_.size(), important, true});
    }
  }
  // Puts the rules in rising precedence, so a position in rules_ is also a rank: "rect" (1) comes
  // before ".a" (10), and of two ".a" rules the later written comes last. match relies on this
  // when it sorts plain indices.
  std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
    if (a.important != b.important) return !a.important;
    if (a.selector.specificity != b.selector.specificity)
      return a.selector.specificity < b.selector.specificity;
    return a.order < b.order;
  });
  index_rules();
}

// Files each rule under one key only, taken from its rightmost compound, the one the element
// itself must satisfy. "g rect.a" goes under class "a". The maps hold positions in rules_, so they
// must be rebuilt after every change to its order.
void StyleSheet::index_rules() {
  by_id_.clear();
  by_class_.clear();
  by_type_.clear();
  universal_.clear();
  for (std::uint32_t i = 0; i < rules_.size(); ++i) {
    // back() needs at least one compound, which parse_selector guarantees for each selector it
    // returns.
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

bool attribute_passes(const StyleSheet::AttributeTest& t, std::string_view v) {
  using Op = StyleSheet::AttributeTest::Op;
  switch (t.op) {
    case Op::Exists:
      return true;
    case Op::Equals:
      return v == t.value;
    case Op::Includes:
      // An empty test value must match nothing for this operator and for the prefix, suffix and
      // substring ones. Without the check, starts_with, ends_with and find would accept every
      // attribute for an empty string.
      return !t.value.empty() && any_class(v, [&](std::string_view w) { return w == t.value; });
    case Op::DashMatch:
      // Matches the value itself or the value followed by a hyphen: "en" takes "en" and "en-GB"
      // but not "english". The size comparison comes before the index so that it cannot read past
      // the end.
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

// Declared ahead because :not() makes this function and compound_matches call each other. The
// parser refuses a :not() inside another, so that goes one level deep.
bool pseudo_class_passes(const StyleSheet::PseudoClass& p, const ElementTree& tree, Handle el);

// All parts of the compound must hold; an empty part asks for nothing, so "*" matches any element.
// Combinators are not looked at here, that is match_from's work.
bool compound_matches(const StyleSheet::Compound& c, const ElementTree& tree, Handle el) {
  if (!c.type.empty() && c.type != tree.name(el)) return false;
  // A missing id reads as an empty string, which cannot equal c.id because that is known to be
  // non-empty here.
  if (!c.id.empty() && tree.attribute(el, "id").value_or("") != c.id) return false;
  if (!c.classes.empty()) {
    std::string_view list = tree.attribute(el, "class").value_or("");
    for (const auto& cls : c.classes)
      if (!any_class(list, [&](std::string_view w) { return w == cls; })) return false;
  }
  for (const auto& t : c.attributes) {
    auto v = tree.attribute(el, t.name);
    if (!v || !attribute_passes(t, *v)) return false;
  }
  for (const auto& p : c.pseudo_classes)
    if (!pseudo_class_passes(p, tree, el)) return false;
  return true;
}

// Whether the element's place among its siblings, counted from 1, is A·n + B for some n ≥ 0.
bool nth_passes(int a, int b, long place) {
  // Without this case the remainder below would divide by zero; "3" is parsed as a = 0, b = 3 and
  // means exactly the third place.
  if (a == 0) return place == b;
  long d = place - b;
  // d / a is n, which must be whole and not negative. For "-n+3" (a = -1, b = 3), place 2 gives d
  // = -1 and n = 1 and passes, while place 4 gives d = 1 and n = -1 and fails.
  return d % a == 0 && d / a >= 0;
}

bool pseudo_class_passes(const StyleSheet::PseudoClass& p, const ElementTree& tree, Handle el) {
  using Kind = StyleSheet::PseudoClass::Kind;
  auto place = [&](bool from_end) {
    return static_cast<long>(tree.place(el, from_end, p.of_type));
  };
  switch (p.kind) {
    case Kind::FirstChild:
      // Without of_type, being first only means having no sibling before, so no place has to be
      // counted. The same holds for the last and only child.
      return p.of_type ? place(false) == 1 : !tree.previous_sibling(el);
    case Kind::LastChild:
      return p.of_type ? place(true) == 1 : !tree.next_sibling(el);
    case Kind::OnlyChild:
      return p.of_type ? place(false) == 1 && place(true) == 1
                       : !tree.previous_sibling(el) && !tree.next_sibling(el);
    case Kind::NthChild:
      return nth_passes(p.a, p.b, place(false));
    case Kind::NthLastChild:
      return nth_passes(p.a, p.b, place(true));
    case Kind::Root:
      return !tree.parent(el);
    case Kind::Empty:
      return !tree.has_content(el);
    case Kind::Lang:
      // The nearest language named on the element or around it; "en" matches "en-GB" too.
      for (Handle at = el; at; at = tree.parent(at))
        if (auto lang = tree.language(at)) {
          std::string l = ascii_lowered(*lang);
          // Returns at the first element that names a language, whether or not it matches, so an
          // outer "en" does not count inside an inner "fr". p.language was lowered when parsed, so
          // both sides compare in lower case.
          return l == p.language || (l.starts_with(p.language) && l.size() > p.language.size() &&
                                     l[p.language.size()] == '-');
        }
      return false;
    case Kind::Not:
      return !compound_matches(p.negated.front(), tree, el);
  }
  return false;
}

// How a selector's compounds from `i` leftwards fared against an element and its ancestors.
// A failure that reached the root can't be mended by trying an ancestor further up, which
// keeps long chains of descendant combinators from retrying every ancestor at every step.
enum class Outcome : std::uint8_t { Matched, NotHere, NowhereAbove };

// Checks compound `i` on `el`, then lets the combinator to its left, combinators[i - 1], choose
// which elements to try for compound i - 1. For "g > rect" the compounds are g and rect with one
// Child between them: rect is tested on the element, then g on its parent.
Outcome match_from(const StyleSheet::Selector& s, std::size_t i, const ElementTree& tree, Handle el,
                   StyleSheet::SiblingScans& scans) {
  if (!compound_matches(s.compounds[i], tree, el)) return Outcome::NotHere;
  if (i == 0) return Outcome::Matched;
  using Combinator = StyleSheet::Combinator;
  switch (s.combinators[i - 1]) {
    case Combinator::Child: {
      Handle up = tree.parent(el);
      return up ? match_from(s, i - 1, tree, up, scans) : Outcome::NowhereAbove;
    }
    case Combinator::Descendant:
      for (Handle up = tree.parent(el); up; up = tree.parent(up)) {
        Outcome o = match_from(s, i - 1, tree, up, scans);
        // Stops on a match, and also on NowhereAbove: the attempt from this ancestor already ran
        // out of ancestors, and one further up has fewer still. Only NotHere makes it worth
        // climbing on.
        if (o != Outcome::NotHere) return o;
      }
      return Outcome::NowhereAbove;
    case Combinator::NextSibling: {
      Handle before = tree.previous_sibling(el);
      // Having no sibling before is NotHere and not NowhereAbove, because an ancestor further up
      // may well have one.
      return before ? match_from(s, i - 1, tree, before, scans) : Outcome::NotHere;
    }
    case Combinator::LaterSibling: {
      // What the scan from a sibling backwards finds is the same for every later sibling.
      std::vector<Handle> scanned;
      Outcome found = Outcome::NotHere;
      for (Handle before = tree.previous_sibling(el); before;
           before = tree.previous_sibling(before)) {
        // A kept answer covers this sibling and all those before it, so the scan can end here. For
        // "a ~ b" over the siblings a, b, b, the second b looks at the first b, then finds the
        // answer already stored for a. Without this, a long row of siblings would be walked in
        // full for each element.
        auto known = scans.find({&s, i - 1, before});
        if (known != scans.end()) {
          found = static_cast<Outcome>(known->second);
          break;
        }
        scanned.push_back(before);
        Outcome o = match_from(s, i - 1, tree, before, scans);
        if (o != Outcome::NotHere) {
          found = o;
          break;
        }
      }
      // Every sibling passed on the way failed by itself, so its own backward scan would end at
      // the same result. That makes one value right for all of them.
      for (Handle h : scanned)
        scans[{&s, i - 1, h}] = static_cast<std::uint8_t>(found);
      return found;
    }
  }
  return Outcome::NotHere;
}

}  // namespace

// Appends the declarations of matching rules to the two lists in rising precedence, without
// clearing them. Although const, it fills sibling_scans_, whose entries name elements by handle
// and outlive the call; they hold only while the tree's elements and attributes stay as they were.
void StyleSheet::match(const ElementTree& tree, Handle el, Found& normal, Found& important) const {
  std::string_view name = tree.name(el);
  std::string_view id = tree.attribute(el, "id").value_or("");
  std::string_view classes = tree.attribute(el, "class").value_or("");
  // Starts from a copy of the rules that have no key. Being a candidate only means the key fits;
  // the full selector is still checked below.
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
      // Returning false keeps any_class going, so the rules of all the element's classes are
      // collected.
      return false;
    });
  }
  // Cascade order is rule order; a class written twice must not apply its rules twice.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (std::uint32_t index : candidates) {
    const Rule& r = rules_[index];
    const Selector& s = r.selector;
    if (match_from(s, s.compounds.size() - 1, tree, el, sibling_scans_) != Outcome::Matched)
      continue;
    for (const auto& [n, value] : r.declarations)
      (r.important ? important : normal).emplace_back(n, value);
  }
}

namespace {

using Compound = StyleSheet::Compound;
using PseudoClass = StyleSheet::PseudoClass;

// A reading position over selector text, passed by reference so that nested parsing steps move it
// forward together.
struct SelectorText {
  std::string_view text;
  std::size_t k = 0;

  bool done() const { return k >= text.size(); }
  // Gives '\0' at the end of the text, so callers can compare the next character without checking
  // for the end first.
  char peek() const { return k < text.size() ? text[k] : '\0'; }
  void skip_space() {
    while (k < text.size() && css_space(text[k]))
      ++k;
  }
  // Gives an empty string, and does not move, when no name character is next; callers use that to
  // detect a missing name.
  std::string ident() {
    std::size_t from = k;
    while (k < text.size() && ident_char(text[k]))
      ++k;
    return std::string(text.substr(from, k - from));
  }
};

// An+B as :nth-child takes it: "odd", "even", "3", "2n", "-n+3", "2n-1".
std::optional<std::pair<int, int>> parse_nth(std::string_view arg) {
  // All white space is removed first, so "2n + 1" reads like "2n+1".
  std::string t;
  for (char c : arg)
    if (!css_space(c)) t += ascii_lower(c);
  if (t == "odd") return std::pair{2, 1};
  if (t == "even") return std::pair{2, 0};
  auto number = [](std::string_view n, int& out) {
    // At most six digits keeps the value below 1,000,000, so it cannot overflow an int and can be
    // negated.
    if (n.empty() || n.size() > 6) return false;
    int v = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  std::size_t n = t.find('n');
  int a = 0, b = 0;
  if (n == std::string::npos) {
    bool negative = !t.empty() && t[0] == '-';
    std::string_view digits =
        std::string_view(t).substr(!t.empty() && (t[0] == '-' || t[0] == '+'));
    if (!number(digits, b)) return std::nullopt;
    return std::pair{0, negative ? -b : b};
  }
  // What stands before the 'n' is the step and what follows is the offset: "2n-1" splits into "2"
  // and "-1", giving a = 2 and b = -1. An offset must carry its sign, so "2n1" is refused.
  std::string_view head = std::string_view(t).substr(0, n),
                   tail = std::string_view(t).substr(n + 1);
  if (head.empty() || head == "+") {
    a = 1;
  } else if (head == "-") {
    a = -1;
  } else {
    bool negative = head[0] == '-';
    if (!number(head.substr(head[0] == '-' || head[0] == '+'), a)) return std::nullopt;
    if (negative) a = -a;
  }
  if (!tail.empty()) {
    if (tail[0] != '+' && tail[0] != '-') return std::nullopt;
    if (!number(tail.substr(1), b)) return std::nullopt;
    if (tail[0] == '-') b = -b;
  }
  return std::pair{a, b};
}

// Reads one compound, a type or '*' followed by any run of classes, ids, attribute tests and
// pseudo-classes, and stops at the first character that fits none of them. Specificity is added as
// parts are read: "g.a#b" adds 1 + 10 + 100 = 111. On failure both `in` and `specificity` are left
// partly advanced, so the caller has to give up the whole selector.
std::optional<Compound> parse_compound(SelectorText& in, int& specificity, bool inside_not) {
  using Op = StyleSheet::AttributeTest::Op;
  Compound c;
  bool any = false;
  if (in.peek() == '*') {
    ++in.k;
    any = true;
  } else if (!in.done() && ident_char(in.peek())) {
    c.type = in.ident();
    specificity += 1;
    any = true;
  }
  while (in.peek() == '.' || in.peek() == '#' || in.peek() == '[' || in.peek() == ':') {
    char kind = in.text[in.k++];
    if (kind == '[') {
      in.skip_space();
      StyleSheet::AttributeTest t;
      t.name = in.ident();
      if (t.name.empty()) return std::nullopt;
      in.skip_space();
      // A ']' right after the name, as in "[x]", skips the operator and value and leaves t.op as
      // it was constructed.
      if (!in.done() && in.peek() != ']') {
        static constexpr struct {
          std::string_view text;
          Op op;
        } kOps[] = {{"=", Op::Equals},  {"~=", Op::Includes}, {"|=", Op::DashMatch},
                    {"^=", Op::Prefix}, {"$=", Op::Suffix},   {"*=", Op::Contains}};
        bool known = false;
        for (const auto& o : kOps)
          if (in.text.substr(in.k, o.text.size()) == o.text) {
            t.op = o.op;
            in.k += o.text.size();
            known = true;
            break;
          }
        if (!known) return std::nullopt;
        in.skip_space();
        if (in.peek() == '"' || in.peek() == '\'') {
          char quote = in.text[in.k++];
          std::size_t close = in.text.find(quote, in.k);
          if (close == std::string_view::npos) return std::nullopt;
          t.value = std::string(in.text.substr(in.k, close - in.k));
          in.k = close + 1;
        } else {
          // An unquoted value may hold only name characters, so "[x=1.5]" fails at the '.' when
          // the closing bracket is expected.
          t.value = in.ident();
          if (t.value.empty()) return std::nullopt;
        }
        in.skip_space();
      }
      if (in.peek() != ']') return std::nullopt;
      ++in.k;
      c.attributes.push_back(std::move(t));
      specificity += 10;
    } else if (kind == ':') {
      std::string name = ascii_lowered(in.ident());
      PseudoClass p;
      using Kind = PseudoClass::Kind;
      if (in.peek() == '(') {
        std::size_t close = in.text.find(')', in.k);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view arg = in.text.substr(in.k + 1, close - in.k - 1);
        in.k = close + 1;
        if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
            name == "nth-last-of-type") {
          auto ab = parse_nth(arg);
          if (!ab) return std::nullopt;
          // The four names fold into two kinds plus a flag: "nth-last-of-type" becomes
          // NthLastChild with of_type set.
          p.kind = name.starts_with("nth-last") ? Kind::NthLastChild : Kind::NthChild;
          p.of_type = name.ends_with("of-type");
          p.a = ab->first;
          p.b = ab->second;
          specificity += 10;
        } else if (name == "lang") {
          std::string_view lang = trim_css(arg);
          if (lang.empty()) return std::nullopt;
          p.kind = Kind::Lang;
          p.language = ascii_lowered(lang);
          specificity += 10;
        } else if (name == "not" && !inside_not) {
          SelectorText inner{arg};
          inner.skip_space();
          // The argument's specificity goes into the same total and :not() adds nothing itself, so
          // ":not(.a)" counts 10. Passing true refuses a nested :not().
          auto negated = parse_compound(inner, specificity, true);
          inner.skip_space();
          // Text left over means the argument was more than one compound, as in ":not(g rect)",
          // and the selector is refused.
          if (!negated || !inner.done()) return std::nullopt;
          p.kind = Kind::Not;
          p.negated.push_back(std::move(*negated));
        } else {
          return std::nullopt;
        }
      } else {
        static constexpr struct {
          std::string_view name;
          Kind kind;
          bool of_type;
        } kPlain[] = {{"first-child", Kind::FirstChild, false},
                      {"last-child", Kind::LastChild, false},
                      {"only-child", Kind::OnlyChild, false},
                      {"first-of-type", Kind::FirstChild, true},
                      {"last-of-type", Kind::LastChild, true},
                      {"only-of-type", Kind::OnlyChild, true},
                      {"root", Kind::Root, false},
                      {"empty", Kind::Empty, false}};
        bool known = false;
        for (const auto& k : kPlain)
          if (k.name == name) {
            p.kind = k.kind;
            p.of_type = k.of_type;
            known = true;
          }
        if (!known) return std::nullopt;  // :hover and the like never match a picture
        specificity += 10;
      }
      c.pseudo_classes.push_back(std::move(p));
    } else {
      std::string name = in.ident();
      if (name.empty()) return std::nullopt;
      if (kind == '.') {
        c.classes.push_back(std::move(name));
        specificity += 10;
      } else {
        c.id = std::move(name);
        specificity += 100;
      }
    }
    any = true;
  }
  // Nothing read is a failure, which is how an empty selector or one ending in a combinator, such
  // as "g >", is turned down.
  if (!any) return std::nullopt;
  return c;
}

}  // namespace

// On success there is at least one compound and exactly one combinator fewer than compounds,
// combinators[i] standing between compounds i and i + 1. match_from and index_rules depend on
// both.
std::optional<StyleSheet::Selector> parse_selector(std::string_view text) {
  StyleSheet::Selector sel;
  SelectorText in{text};
  in.skip_space();
  while (true) {
    auto c = parse_compound(in, sel.specificity, false);
    if (!c) return std::nullopt;
    sel.compounds.push_back(std::move(*c));
    // The position before white space tells a descendant combinator from a stray character. In "g
    // rect" the space moves in.k and nothing else follows, so it means Descendant; in "g > rect"
    // the '>' is seen first and the space around it counts for nothing.
    std::size_t before = in.k;
    in.skip_space();
    if (in.done()) break;
    char next = in.peek();
    if (next == '>' || next == '+' || next == '~') {
      ++in.k;
      in.skip_space();
      sel.combinators.push_back(next == '>'   ? StyleSheet::Combinator::Child
                                : next == '+' ? StyleSheet::Combinator::NextSibling
                                              : StyleSheet::Combinator::LaterSibling);
    } else if (in.k > before) {
      sel.combinators.push_back(StyleSheet::Combinator::Descendant);
    } else {
      return std::nullopt;  // a pseudo-element, another combinator, or a stray character
    }
  }
  return sel;
}

// `out` is written only on success; when this returns false it keeps what it held before. The
// keywords and "url(" are matched in any case.
bool parse_paint(std::string_view text, Paint& out) {
  std::string_view s = trim_css(text);
  // Reads a paint without a url(), used both for a whole value and for the fallback after a url().
  // The colour is set only when the kind is Color.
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
    // A reference that does not start with '#' still succeeds as a Url paint, with an empty id, so
    // callers must expect an id that names nothing.
    p.kind = Paint::Kind::Url;
    // Only references inside this document can be followed.
    if (!ref.empty() && ref.front() == '#') p.id = std::string(ref.substr(1));
    std::string_view rest = trim_css(s.substr(close + 1));
    // "url(#a) red" gives the id "a" with the fallback Color; text after the url() that is not a
    // paint makes the whole value fail.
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
