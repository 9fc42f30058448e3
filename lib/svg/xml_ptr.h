#pragma once
// Ownership of libxml2's documents, parsers and the text it hands out, seen in the type.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include "common/owned.h"

namespace skein {

// The library's xmlFree is a variable the allocator may be swapped through, not a function.
inline void free_xml_text(xmlChar* text) {
  xmlFree(text);
}

using XmlDocument = Owned<xmlDoc, xmlFreeDoc>;
using XmlParser = Owned<xmlParserCtxt, xmlFreeParserCtxt>;
// Text the library allocated for the caller (xmlNodeGetContent and the like).
using XmlText = Owned<xmlChar, free_xml_text>;

}  // namespace skein
