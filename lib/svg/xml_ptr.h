#pragma once
// Ownership of libxml2's documents, parsers and the text it hands out, seen in the type.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <memory>

namespace skein {

struct XmlFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
  void operator()(xmlChar* text) const { xmlFree(text); }
};

using XmlDocument = std::unique_ptr<xmlDoc, XmlFree>;
using XmlParser = std::unique_ptr<xmlParserCtxt, XmlFree>;
// Text the library allocated for the caller (xmlNodeGetContent and the like).
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

}  // namespace skein
