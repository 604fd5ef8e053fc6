// Feeds arbitrary bytes to the reader of the older text form. Whatever it
// accepts must be written in the XML form and read back to a document of the
// same filters and nodes, and its curves, a render and the response
// picture's values must keep their bounds (fuzz_maths.h).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "fuzz_checks.h"
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace quellora;
  std::istringstream Stream(std::string(reinterpret_cast<const char*>(Data), Size));
  Document Doc;
  try {
    loadOldText(Doc, Stream);
  } catch (const std::exception&) {
    return 0;
  }
  CheckRoundTrip(Doc);
  CheckMathsOrAbort(Doc);
  return 0;
}
