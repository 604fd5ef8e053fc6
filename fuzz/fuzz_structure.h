#pragma once
// What a written and re-read document must keep of the original, and the
// round trip both fuzz targets put an accepted document through.

#include <cstdlib>
#include <cstring>
#include <string>

#include "curve/Curve.h"
#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"

namespace quellora {

// XML text cannot hold a NUL character: a name ends at the first one.
inline bool SameName(const std::string& A, const std::string& B) {
  return std::strcmp(A.c_str(), B.c_str()) == 0;
}

inline bool SameCurve(const Curve& A, const Curve& B) {
  return SameName(A.name, B.name) && A.color == B.color && A.count() == B.count();
}

// The width is written to three decimals, as node values are.
inline bool SameSource(const TdNoiseSource& A, const TdNoiseSource& B) {
  return A.Color == B.Color && FloatText(A.Width) == FloatText(B.Width);
}

inline bool SameStructure(const TdDocument& A, const TdDocument& B) {
  if (A.FilterCount() != B.FilterCount() || !SameCurve(A.AmpCurve(), B.AmpCurve()) ||
      !SameSource(A.Source(), B.Source()))
    return false;
  for (int I = 0; I < A.FilterCount(); ++I) {
    const TdFilter& F = A.Filter(I);
    const TdFilter& G = B.Filter(I);
    if (!SameName(F.Name(), G.Name()) || F.Type() != G.Type() || F.Color() != G.Color())
      return false;
    for (int K = 0; K < 3; ++K)
      if (!SameCurve(F.curve(K), G.curve(K)))
        return false;
  }
  return true;
}

// Writes the document in the XML form and reads it back; an exception while
// reading or a document of other filters and nodes is a finding.
inline void CheckRoundTrip(const TdDocument& Doc) {
  TdDocument Again;
  LoadXMLtext(Again, DocumentXMLText(Doc));
  if (!SameStructure(Doc, Again))
    std::abort();
}

} // namespace quellora
