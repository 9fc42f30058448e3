#pragma once
// The few CSS properties the artwork facts need, from presentation attributes, style attributes
// and <style> sheets.

#include <cstdint>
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

// A <style> sheet's rules with the selector forms artwork uses: type, class, id, universal, and
// their compounds ("rect.a#b"); a rule with any other selector never matches.
class StyleSheet {
 public:
  void add_css(std::string_view css);
  bool empty() const { return rules_.empty(); }

  struct Element {
    std::string_view name;  // local name
    std::string_view id;
    std::string_view classes;  // the class attribute
  };
  using Found = std::vector<std::pair<std::string_view, std::string_view>>;
  // Appends the matching declarations in cascade order, lowest specificity first; those marked
  // !important go to `important`, which outranks every inline declaration not so marked.
  void match(const Element& element, Found& normal, Found& important) const;

 private:
  struct Selector {
    std::string type;  // empty: any
    std::string id;
    std::vector<std::string> classes;
    int specificity = 0;
  };
  struct Rule {
    Selector selector;
    std::size_t order = 0;
    std::vector<std::pair<std::string, std::string>> declarations;
    bool important = false;
  };
  std::vector<Rule> rules_;
  // Each rule is filed under one key of its selector (id, else first class, else type), so an
  // element looks only at rules that could match it.
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_id_, by_class_, by_type_;
  std::vector<std::uint32_t> universal_;
  void index_rules();
};

// Splits "a: b; c: d" into (name, value) pairs with lower-case names; `important` receives the
// pairs marked !important, the others go to `normal`.
void parse_declarations(std::string_view text,
                        std::vector<std::pair<std::string, std::string>>& normal,
                        std::vector<std::pair<std::string, std::string>>& important);

// Reads a fill or stroke value; false when it is not a valid paint (the value is then ignored).
bool parse_paint(std::string_view text, Paint& out);

std::string_view trim_css(std::string_view s);

}  // namespace skein::svg
