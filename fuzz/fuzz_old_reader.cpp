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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellora;
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  Document doc;
  try {
    loadOldText(doc, stream);
  } catch (const std::exception&) {
    return 0;
  }
  checkRoundTrip(doc);
  checkMathsOrAbort(doc);
  return 0;
}
