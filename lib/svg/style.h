#pragma once
// The few CSS properties the artwork facts need, from presentation attributes, style attributes
// and <style> sheets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skein::svg {

struct Paint {
  enum class Kind : std::uint8_t { None, Color, CurrentColor, Url };
  Kind kind = Kind::None;
  std::uint32_t color = 0;  // Color
  std::string id;           // Url: the fragment after '#'
  // Url: what is used when the reference does not lead to a paint server.
  Kind fallback_kind = Kind::None;
  std::uint32_t fallback_color = 0;
};

// The document as a style sheet sees it: each element's name, attributes and parent, through
// handles the caller chooses.
class ElementTree {
 public:
  using Handle = const void*;
  virtual Handle parent(Handle element) const = 0;  // nullptr above the root
  // The element siblings on either side; nullptr where there is none.
  virtual Handle previous_sibling(Handle element) const = 0;
  virtual Handle next_sibling(Handle element) const = 0;
  // Whether the element holds any child element or text.
  virtual bool has_content(Handle element) const = 0;
  // The language its own xml:lang (or lang) attribute names.
  virtual std::optional<std::string_view> language(Handle element) const = 0;
  // Its place among its parent's child elements (or only those of its name), counted from 1,
  // from the first or from the last.
  virtual std::size_t place(Handle element, bool from_end, bool of_type) const = 0;
  virtual std::string_view name(Handle element) const = 0;
  virtual std::optional<std::string_view> attribute(Handle element,
                                                    std::string_view name) const = 0;

 protected:
  ~ElementTree() = default;
};

// A <style> sheet's rules with the selector forms artwork uses: type, class, id, universal and
// attribute tests and structural pseudo-classes, their compounds ("rect.a#b[x]:first-child"),
// joined by descendant, child and sibling combinators ("g .a", "svg > rect", "a + b", "a ~ b");
// a rule with any other selector (pseudo-elements, :hover and the like) never matches.
class StyleSheet {
 public:
  void add_css(std::string_view css);
  bool empty() const { return rules_.empty(); }

  using Found = std::vector<std::pair<std::string_view, std::string_view>>;
  // Appends the declarations of the rules that match `element` in cascade order: lowest
  // specificity first, equal ones in sheet order; those marked !important go to `important`,
  // which outranks every inline declaration not so marked.
  void match(const ElementTree& tree, ElementTree::Handle element, Found& normal,
             Found& important) const;

  struct AttributeTest {
    enum class Op : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Contains };
    std::string name;
    Op op = Op::Exists;
    std::string value;
  };
  struct Compound;
  // The structural pseudo-classes (:first-child, :last-child, :only-child, :nth-child(An+B),
  // :nth-last-child(An+B) and their -of-type forms, :root, :empty), :lang() and
  // :not(compound).
  struct PseudoClass {
    enum class Kind : std::uint8_t {
      FirstChild,
      LastChild,
      OnlyChild,
      NthChild,
      NthLastChild,
      Root,
      Empty,
      Lang,
      Not
    };
    Kind kind = Kind::FirstChild;
    bool of_type = false;           // siblings of the same name only
    int a = 0, b = 0;               // NthChild, NthLastChild
    std::string language;           // Lang
    std::vector<Compound> negated;  // Not: one compound
  };
  struct Compound {
    std::string type;  // empty: any
    std::string id;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
    std::vector<PseudoClass> pseudo_classes;
  };
  enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, LaterSibling };
  struct Selector {
    std::vector<Compound> compounds;      // the subject last
    std::vector<Combinator> combinators;  // between compounds[i] and compounds[i + 1]
    int specificity = 0;
  };

 private:
  struct Rule {
    Selector selector;
    std::size_t order = 0;
    std::vector<std::pair<std::string, std::string>> declarations;
    bool important = false;
  };
  std::vector<Rule> rules_;
  // Each rule is filed under one key of its subject (id, else first class, else type), so an
  // element looks only at rules that could match it.
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_id_, by_class_, by_type_;
  std::vector<std::uint32_t> universal_;
  void index_rules();

 public:
  // What a scan over earlier siblings found for one step of a selector, kept for the next
  // sibling: "a ~ b" would otherwise look at every earlier sibling again for each later one.
  struct SiblingScan {
    const Selector* selector;
    std::size_t step;
    const void* sibling;
    bool operator==(const SiblingScan&) const = default;
  };
  struct SiblingScanHash {
    std::size_t operator()(const SiblingScan& k) const {
      std::size_t h = std::hash<const void*>{}(k.selector);
      h = h * 31 + k.step;
      return h * 1000003 ^ std::hash<const void*>{}(k.sibling);
    }
  };
  using SiblingScans = std::unordered_map<SiblingScan, std::uint8_t, SiblingScanHash>;

 private:
  mutable SiblingScans sibling_scans_;
};

// Reads one selector of a rule's list; nullopt for a form the sheet does not take.
std::optional<StyleSheet::Selector> parse_selector(std::string_view text);

// Splits "a: b; c: d" into (name, value) pairs with lower-case names; `important` receives the
// pairs marked !important, the others go to `normal`.
void parse_declarations(std::string_view text,
                        std::vector<std::pair<std::string, std::string>>& normal,
                        std::vector<std::pair<std::string, std::string>>& important);

// Reads a fill or stroke value; false when it is not a valid paint (the value is then ignored).
bool parse_paint(std::string_view text, Paint& out);

std::string_view trim_css(std::string_view s);

}  // namespace skein::svg
