// Feeds arbitrary bytes to the XML document reader. Whatever it accepts must
// be written back in a form that reads again to a document of the same
// filters and nodes. (Values need not survive exactly: the file keeps three
// decimals and smooth handles are aligned again on reading.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"
#include "fuzz_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  TdDocument Doc;
  try {
    LoadXMLtext(Doc, Text);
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
