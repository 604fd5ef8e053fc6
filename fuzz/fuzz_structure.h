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
inline bool SameName(const std::string& A, const std::string& B) {
  return std::strcmp(A.c_str(), B.c_str()) == 0;
}

inline bool SameCurve(const Curve& A, const Curve& B) {
  return SameName(A.name, B.name) && A.color == B.color && A.count() == B.count();
}

// The width is written to three decimals, as node values are.
inline bool SameSource(const NoiseSource& A, const NoiseSource& B) {
  return A.color == B.color && floatText(A.width) == floatText(B.width);
}

inline bool SameStructure(const Document& A, const Document& B) {
  if (A.filterCount() != B.filterCount() || !SameCurve(A.ampCurve(), B.ampCurve()) ||
      !SameSource(A.source(), B.source()))
    return false;
  for (int I = 0; I < A.filterCount(); ++I) {
    const Filter& F = A.filter(I);
    const Filter& G = B.filter(I);
    if (!SameName(F.name(), G.name()) || F.type() != G.type() || F.color() != G.color())
      return false;
    for (int K = 0; K < 3; ++K)
      if (!SameCurve(F.curve(K), G.curve(K)))
        return false;
  }
  return true;
}

// Writes the document in the XML form and reads it back; an exception while
// reading or a document of other filters and nodes is a finding.
inline void CheckRoundTrip(const Document& Doc) {
  Document Again;
  loadXMLtext(Again, documentXMLText(Doc));
  if (!SameStructure(Doc, Again))
    std::abort();
}

} // namespace quellora
