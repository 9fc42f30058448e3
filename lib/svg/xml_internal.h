#pragma once
// Inside svg/ only: the parsed document's nodes as the loading and the walk read them.

#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "svg/style.h"

namespace skein::svg {

inline constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

enum class Visit : std::uint8_t { Into, Over, Stop };

// Visits the nodes of the subtree from root in document order, without recursion; for each the
// visitor says whether to go into its children, over them, or stop.
template <class Visitor>
void visit_nodes(const xmlNode* root, Visitor&& visit) {
  const xmlNode* cur = root;
  while (cur) {
    Visit v = visit(cur);
    if (v == Visit::Stop) return;
    if (v == Visit::Into && cur->children && cur->type == XML_ELEMENT_NODE) {
      cur = cur->children;
      continue;
    }
    while (cur && cur != root && !cur->next)
      cur = cur->parent;
    if (!cur || cur == root) return;
    cur = cur->next;
  }
}

inline std::string_view sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Documents written without the SVG namespace are drawn all the same, so their elements count.
inline bool is_svg(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE && (!n->ns || sv(n->ns->href) == kSvgNs);
}

inline std::string_view local_name(const xmlNode* n) {
  return sv(n->name);
}

// An attribute in no namespace (or in `ns`), as text; attributes whose value holds entity
// references are read as absent.
std::optional<std::string_view> attr(const xmlNode* n, std::string_view name,
                                     std::string_view ns = {});

// The elements in the subtree from root, counting stops once past stop_after.
std::uint64_t count_elements(const xmlNode* root, std::uint64_t stop_after);

// The characters of the text elements in the subtree from root (white space included, as the
// text nodes hold it), counting stops once past stop_after.
std::uint64_t count_text_characters(const xmlNode* root, std::uint64_t stop_after);

// The parsed document as style-sheet selectors walk it.
class XmlTree final : public ElementTree {
 public:
  Handle parent(Handle h) const override;
  Handle previous_sibling(Handle h) const override;
  Handle next_sibling(Handle h) const override;
  bool has_content(Handle h) const override;
  std::optional<std::string_view> language(Handle h) const override;
  std::string_view name(Handle h) const override;
  std::optional<std::string_view> attribute(Handle h, std::string_view name) const override;
  // Places are counted once for all children of a parent, the first time one is asked for, so
  // :nth-child over a long list of siblings stays linear.
  std::size_t place(Handle h, bool from_end, bool of_type) const override;

 private:
  void count_places(const xmlNode* el) const;
  // first, last, first of its name, last of its name
  mutable std::unordered_map<const xmlNode*, std::array<std::size_t, 4>> places_;
};

}  // namespace skein::svg
