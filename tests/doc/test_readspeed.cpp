// Reading is linear in the number of nodes whatever their order in the file.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "doc/Document.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

TEST(ReadSpeed, HundredThousandNodesInReverseOrderOpenPromptlyAndInOrder) {
  constexpr int count = 100000;
  std::string text = "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><amplitude><curve>\n";
  for (int i = count - 1; i >= 0; --i)
    text += "<value x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(i % 13) + "\"/>\n";
  text += "</curve></amplitude></noise>\n";

  Document doc;
  const auto start = std::chrono::steady_clock::now();
  loadDocumentText(doc, text);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // One exchange per place took about a minute; the bound leaves room for
  // the sanitizer build on a busy machine.
  EXPECT_LT(seconds, 5.0);
  const Curve& c = doc.ampCurve();
  ASSERT_EQ(c.count(), count);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(c.nodes(i).x, i);
  EXPECT_EQ(c.nodes(14).y, 1);
}

} // namespace

} // namespace quellora
