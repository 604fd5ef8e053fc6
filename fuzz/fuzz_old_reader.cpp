// Feeds arbitrary bytes to the reader of the older text form. Whatever it
// accepts must be written in the XML form and read back to a document of the
// same filters and nodes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  std::istringstream Stream(std::string(reinterpret_cast<const char*>(Data), Size));
  TdDocument Doc;
  try {
    LoadOldText(Doc, Stream);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string Written = DocumentXMLText(Doc);
  TdDocument Again;
  LoadXMLtext(Again, Written); // an exception here is a finding
  if (!SameStructure(Doc, Again))
    std::abort();
  return 0;
}
