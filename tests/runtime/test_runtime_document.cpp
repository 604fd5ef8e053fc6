// SPDX-License-Identifier: MIT
// Designs through the C interface: either file form loads, the XML form
// saved is byte for byte what the program's own save writes, the duration
// reaches the last node of any curve, and a design outlives its handle in
// the engines that play it.

#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "runtime_support.h"

namespace quellora::runtimetest {
namespace {

std::string saved(const qlr_document* doc) {
  std::size_t needed = 0;
  EXPECT_EQ(qlr_document_save(doc, nullptr, 0, &needed), QLR_ERROR_ARGUMENT);
  std::string text(needed, '\0');
  EXPECT_EQ(qlr_document_save(doc, text.data(), text.size(), &needed), QLR_OK);
  EXPECT_EQ(needed, text.size());
  return text;
}

TEST(RuntimeDocument, SavesWhatTheProgramsSaveWritesAndReadsItBack) {
  struct Case {
    std::string path;
    double duration;
  };
  const Case cases[] = {{exampleFile("rain.crv"), 9.0},       {exampleFile("surf.crv"), 8.0},
                        {exampleFile("sweep.crv"), 10.0},     {exampleFile("wind.crv"), 12.0},
                        {testData("old_form.crv"), 3.0},      {testData("runtime/wide.crv"), 3.0},
                        {testData("play_nofilters.crv"), 2.0}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DocumentHandle doc = loadFile(c.path);
    ASSERT_NE(doc, nullptr);
    const std::string text = saved(doc.get());
    Document program;
    program.open(c.path);
    const std::string file = dir.file("saved.crv");
    program.save(file);
    EXPECT_EQ(text, readWholeFile(file));
    EXPECT_EQ(qlr_document_duration(doc.get()), c.duration);
    // The saved text loads to the same design: saved again, it is the same.
    qlr_document* again = nullptr;
    ASSERT_EQ(qlr_document_load(text.data(), text.size(), &again, nullptr, 0), QLR_OK);
    EXPECT_EQ(saved(again), text);
    qlr_document_release(again);
  }
}

// A buffer larger than the text keeps what lies beyond it.
TEST(RuntimeDocument, SaveWritesOnlyTheText) {
  DocumentHandle doc = loadFile(exampleFile("sweep.crv"));
  std::size_t needed = 0;
  std::string buffer(20000, '#');
  ASSERT_EQ(qlr_document_save(doc.get(), buffer.data(), buffer.size(), &needed), QLR_OK);
  ASSERT_LT(needed, buffer.size());
  EXPECT_EQ(buffer.substr(needed), std::string(buffer.size() - needed, '#'));
  EXPECT_EQ(qlr_document_save(doc.get(), buffer.data(), needed, nullptr), QLR_OK);
}

// A document without nodes lasts 0 s.
TEST(RuntimeDocument, DurationOfADesignWithoutNodesIsZero) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<noise version=\"0.1\" />\n";
  qlr_document* doc = nullptr;
  ASSERT_EQ(qlr_document_load(text.data(), text.size(), &doc, nullptr, 0), QLR_OK);
  EXPECT_EQ(qlr_document_duration(doc), 0.0);
  qlr_document_release(doc);
}

// One design plays in several engines; released by the caller at once, it
// lives on in them, and each plays it as the command line renders it.
TEST(RuntimeDocument, EnginesKeepTheDesignAfterItsRelease) {
  const std::string wind = exampleFile("wind.crv");
  const std::vector<float> want = cliRender(wind, 3, 44100, 0.5);
  EngineHandle a = makeEngine(configOf(44100, 3)), b = makeEngine(configOf(44100, 3));
  {
    DocumentHandle doc = loadFile(wind);
    ASSERT_EQ(qlr_engine_set_document(a.get(), doc.get()), QLR_OK);
    ASSERT_EQ(qlr_engine_set_document(b.get(), doc.get()), QLR_OK);
  }
  const auto blocks = [](int) { return 300u; };
  EXPECT_EQ(pull(a.get(), want.size() / 2, 2, Layout::Interleaved, blocks), want);
  EXPECT_EQ(pull(b.get(), want.size() / 2, 2, Layout::Planar, blocks), want);
}

TEST(RuntimeDocument, VersionsName) {
  EXPECT_EQ(qlr_abi_version(), static_cast<std::uint32_t>(QLR_ABI_VERSION));
  EXPECT_STREQ(qlr_version_string(), QUELLORA_PROJECT_VERSION);
}

} // namespace
} // namespace quellora::runtimetest
