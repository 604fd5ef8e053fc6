#pragma once
// What a written and re-read document must keep of the original.

#include <cstring>

#include "curve/dpCurve.h"
#include "doc/dpDocument.h"

// XML text cannot hold a NUL character: a name ends at the first one.
inline bool SameName(const std::string& A, const std::string& B) {
  return std::strcmp(A.c_str(), B.c_str()) == 0;
}

inline bool SameCurve(const TdCurve& A, const TdCurve& B) {
  return SameName(A.Name, B.Name) && A.Color == B.Color && A.Count() == B.Count();
}

inline bool SameStructure(const TdDocument& A, const TdDocument& B) {
  if (A.FilterCount() != B.FilterCount() || !SameCurve(A.AmpCurve(), B.AmpCurve()))
    return false;
  for (int I = 0; I < A.FilterCount(); ++I) {
    const TdFilter& F = A.Filter(I);
    const TdFilter& G = B.Filter(I);
    if (!SameName(F.Name(), G.Name()) || F.Type() != G.Type() || F.Color() != G.Color())
      return false;
    for (int K = 0; K < 3; ++K)
      if (!SameCurve(F.Curve(K), G.Curve(K)))
        return false;
  }
  return true;
}
