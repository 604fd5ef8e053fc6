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
  std::string Text = "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><amplitude><curve>\n";
  for (int I = count - 1; I >= 0; --I)
    Text += "<value x=\"" + std::to_string(I) + "\" y=\"" + std::to_string(I % 13) + "\"/>\n";
  Text += "</curve></amplitude></noise>\n";

  Document Doc;
  const auto Start = std::chrono::steady_clock::now();
  loadDocumentText(Doc, Text);
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  // One exchange per place took about a minute; the bound leaves room for
  // the sanitizer build on a busy machine.
  EXPECT_LT(Seconds, 5.0);
  const Curve& C = Doc.ampCurve();
  ASSERT_EQ(C.count(), count);
  for (int I = 0; I < count; ++I)
    ASSERT_EQ(C.nodes(I).x, I);
  EXPECT_EQ(C.nodes(14).y, 1);
}

} // namespace

} // namespace quellora
