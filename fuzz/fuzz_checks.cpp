/*
 * Compiles the checks of fuzz_maths.h behind one function, leaving callers only a forward-declared
 * Document.
 */
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz_maths.h"

namespace quellora {

void checkMathsOrAbort(Document& doc) {
  const std::string fault = checkMaths(doc);
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
}

} // namespace quellora
