/*
 * Runs the maths checks on a document and aborts after printing the first fault.
 */
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz_maths.h"

namespace quellora {

void CheckMathsOrAbort(TdDocument& Doc) {
  const std::string Fault = CheckMaths(Doc);
  if (!Fault.empty()) {
    std::fprintf(stderr, "%s\n", Fault.c_str());
    std::abort();
  }
}

} // namespace quellora
