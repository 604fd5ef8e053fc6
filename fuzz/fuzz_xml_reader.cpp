// Feeds arbitrary bytes to the XML document reader. Whatever it accepts must
// be written back in a form that reads again to a document of the same
// filters and nodes. (Values need not survive exactly: the file keeps three
// decimals and smooth handles are aligned again on reading.) Its curves,
// a render and the response picture's values are then checked
// (fuzz_maths.h).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "fuzz_checks.h"
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellora;
  Document doc;
  try {
    loadXMLtext(doc, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  checkRoundTrip(doc);
  checkMathsOrAbort(doc);
  return 0;
}
