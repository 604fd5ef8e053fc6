#pragma once
// What a written and re-read document must keep of the original, and the
// round trip both fuzz targets put an accepted document through.

#include <cstdlib>
#include <cstring>
#include <string>

#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

// XML text cannot hold a NUL character: a name ends at the first one.
inline bool sameName(const std::string& a, const std::string& b) {
  return std::strcmp(a.c_str(), b.c_str()) == 0;
}

inline bool sameCurve(const Curve& a, const Curve& b) {
  return sameName(a.name, b.name) && a.color == b.color && a.count() == b.count();
}

// The width is written to three decimals, as node values are.
inline bool sameSource(const NoiseSource& a, const NoiseSource& b) {
  return a.color == b.color && floatText(a.width) == floatText(b.width);
}

inline bool sameStructure(const Document& a, const Document& b) {
  if (a.filterCount() != b.filterCount() || !sameCurve(a.ampCurve(), b.ampCurve()) ||
      !sameSource(a.source(), b.source()))
    return false;
  for (int i = 0; i < a.filterCount(); ++i) {
    const Filter& f = a.filter(i);
    const Filter& g = b.filter(i);
    if (!sameName(f.name(), g.name()) || f.type() != g.type() || f.color() != g.color())
      return false;
    for (int k = 0; k < 3; ++k)
      if (!sameCurve(f.curve(k), g.curve(k)))
        return false;
  }
  return true;
}

// Writes the document in the XML form and reads it back; an exception while
// reading or a document of other filters and nodes is a finding.
inline void checkRoundTrip(const Document& doc) {
  Document again;
  loadXMLtext(again, documentXMLText(doc));
  if (!sameStructure(doc, again))
    std::abort();
}

} // namespace quellora
