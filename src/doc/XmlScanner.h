// SPDX-License-Identifier: MIT
#pragma once
// A reader of plain XML that keeps no tree: it reports start and end tags in
// document order, with their attributes decoded exactly as the document
// reader's XML parser (pugixml with its default options) decodes them, so
// that a huge document is read in little more memory than its text.
//
// It accepts only the plain form a document has: an optional UTF-8 byte
// order mark and XML declaration (UTF-8), comments, one root element,
// elements with quoted attributes, the five predefined entities and
// character references, and text (which it skips). Anything else (a DOCTYPE,
// CDATA, processing instructions, other encodings, a NUL byte, names beyond
// ASCII, references the parser would leave as they are) and every fault
// make it answer false, and the caller reads the text with the full parser,
// which then reports the fault in its own words.

#include <span>
#include <string>
#include <string_view>

namespace quellora {

struct XmlAttribute {
  std::string_view name;
  std::string value; // references replaced, tabs and line ends as spaces
};

class XmlHandler {
public:
  virtual ~XmlHandler() = default;
  virtual void startElement(std::string_view name, std::span<const XmlAttribute> attributes) = 0;
  virtual void endElement() = 0;
};

// Scans Text; reports to Handler when it is given. True when the whole text
// is of the plain form and well formed and its root element is named Root.
// A handler is best given only to a text already accepted without one, since
// a fault may come after much has been reported.
bool scanPlainXml(std::string_view text, std::string_view root, XmlHandler* handler);

} // namespace quellora
