/*
 * Reads attributes from the libxml2 tree, counts elements and text up to a limit, and answers the
 * questions selectors ask about an element's surroundings. Strings are returned as views into the
 * tree and sibling positions are cached by node address, so the tree must stay alive and unchanged
 * while either is in use. Handles are element pointers, with null for no such element.
 */
#include <vector>

#include "common/text.h"
#include "svg/xml_internal.h"

namespace skein::svg {

std::optional<std::string_view> attr(const xmlNode* n, std::string_view name, std::string_view ns) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (sv(a->name) != name) continue;
    // With no ns given, the attribute must be in no namespace, so `xlink:href` doesn't answer for
    // `href`.
    if (ns.empty() ? a->ns != nullptr : (!a->ns || sv(a->ns->href) != ns)) continue;
    const xmlNode* v = a->children;
    // An attribute written with an empty value has no child node; it reads as present and empty,
    // not as absent.
    if (!v) return std::string_view();
    if (v->type == XML_TEXT_NODE && !v->next) return sv(v->content);
    return std::nullopt;
  }
  return std::nullopt;
}

// Returns at most stop_after + 1: with a limit of 3, a tree of 50 elements gives 4, enough to show
// the limit was passed.
std::uint64_t count_elements(const xmlNode* root, std::uint64_t stop_after) {
  std::uint64_t n = 0;
  visit_nodes(root, [&](const xmlNode* cur) {
    return cur->type == XML_ELEMENT_NODE && ++n > stop_after ? Visit::Stop : Visit::Into;
  });
  return n;
}

std::uint64_t count_text_characters(const xmlNode* root, std::uint64_t stop_after) {
  std::uint64_t n = 0;
  visit_nodes(root, [&](const xmlNode* el) {
    if (!is_svg(el) || local_name(el) != "text") return Visit::Into;
    visit_nodes(el, [&](const xmlNode* t) {
      // A whole node is added at once, so the total can pass the limit by more than one.
      if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
        n += count_scalars(sv(t->content));
      return n > stop_after ? Visit::Stop : Visit::Into;
    });
    // The inner Stop ends just the inner visit, so the limit is tested again here. Going over the
    // element keeps a `text` nested in another from being counted twice.
    return n > stop_after ? Visit::Stop : Visit::Over;
  });
  return n;
}

ElementTree::Handle XmlTree::parent(Handle h) const {
  // The root's parent is the document node, which isn't an element, so selectors see no parent
  // there.
  const xmlNode* up = static_cast<const xmlNode*>(h)->parent;
  return up && up->type == XML_ELEMENT_NODE ? up : nullptr;
}

ElementTree::Handle XmlTree::previous_sibling(Handle h) const {
  const xmlNode* n = static_cast<const xmlNode*>(h)->prev;
  while (n && n->type != XML_ELEMENT_NODE)
    n = n->prev;
  return n;
}

ElementTree::Handle XmlTree::next_sibling(Handle h) const {
  const xmlNode* n = static_cast<const xmlNode*>(h)->next;
  while (n && n->type != XML_ELEMENT_NODE)
    n = n->next;
  return n;
}

bool XmlTree::has_content(Handle h) const {
  // White space counts as content, while comments and processing instructions don't.
  for (const xmlNode* c = static_cast<const xmlNode*>(h)->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE ||
        ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content &&
         *c->content))
      return true;
  return false;
}

std::optional<std::string_view> XmlTree::language(Handle h) const {
  auto n = static_cast<const xmlNode*>(h);
  // `xml:lang` outranks `lang`, even when its value is empty. Ancestors aren't searched here.
  if (auto l = attr(n, "lang", kXmlNs)) return l;
  return attr(n, "lang");
}

std::string_view XmlTree::name(Handle h) const {
  return local_name(static_cast<const xmlNode*>(h));
}

std::optional<std::string_view> XmlTree::attribute(Handle h, std::string_view name) const {
  return attr(static_cast<const xmlNode*>(h), name);
}

std::size_t XmlTree::place(Handle h, bool from_end, bool of_type) const {
  auto el = static_cast<const xmlNode*>(h);
  auto it = places_.find(el);
  if (it == places_.end()) {
    count_places(el);
    // The lookup is repeated because count_places() has just inserted the entry.
    it = places_.find(el);
  }
  // Picks from the four stored places: from_end adds 1 and of_type adds 2, so the last-of-type
  // place is at index 3.
  return it->second[(from_end ? 1 : 0) + (of_type ? 2 : 0)];
}

// Fills the places, counted from 1, for el and all its siblings in one forward and one backward
// pass. Among `rect`, `g`, `rect`, the first `rect` gets 1, 3, 1, 2 and the last gets 3, 1, 2, 1.
void XmlTree::count_places(const xmlNode* el) const {
  std::vector<const xmlNode*> kids;
  if (el->parent && el->parent->type == XML_ELEMENT_NODE) {
    for (const xmlNode* c = el->parent->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) kids.push_back(c);
  } else {
    // The root has no element parent and is counted as an only child, so every place is 1.
    kids.push_back(el);
  }
  std::unordered_map<std::string_view, std::size_t> of_name;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    auto& p = places_[kids[i]];
    p[0] = i + 1;
    p[2] = ++of_name[local_name(kids[i])];
  }
  of_name.clear();
  for (std::size_t i = kids.size(); i-- > 0;) {
    auto& p = places_[kids[i]];
    p[1] = kids.size() - i;
    p[3] = ++of_name[local_name(kids[i])];
  }
}

}  // namespace skein::svg
