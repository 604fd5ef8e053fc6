#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz_maths.h"

namespace quellora {

void CheckMathsOrAbort(Document& Doc) {
  const std::string fault = CheckMaths(Doc);
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
}

} // namespace quellora
