// SPDX-License-Identifier: MIT
// Wrong arguments and bad documents give a status (and, where asked, a
// message), never an exception or a crash.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "doc/DocumentFile.h"
#include "runtime_support.h"

namespace quellora::runtimetest {
namespace {

namespace fs = std::filesystem;

// Drives the C interface of the runtime with wrong input and compares the status that comes back
// with the one wanted. Long runs of calls are tables: expectAll and a loop over configurations
// work through the rows in order and name the failing one. Out pointers and buffers start with
// marker values, so a check can tell a place the library wrote from one it left alone. Accepted
// boundary values stand beside the refused ones, so a limit that moves in either direction fails a
// row. Some rows share a document or an engine, which makes their order part of the test.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Holds the call itself rather than its result, so nothing runs while a table is being built. Many
// rows capture locals by reference, so a table must be run before those locals go out of scope.
struct Call {
  const char* what;
  std::function<qlr_status()> call;
  qlr_status want;
};

// Goes through the rows front to back, since a row may rely on what an earlier one set. EXPECT
// rather than ASSERT lets the remaining rows run after a mismatch.
void expectAll(const std::vector<Call>& calls) {
  for (const Call& c : calls)
    EXPECT_EQ(c.call(), c.want) << c.what;
}

// Each row has one thing wrong with it, so the status can be traced to that argument.
TEST(RuntimeErrors, DocumentCallsRefuseWrongArguments) {
  const std::string wind = exampleFile("wind.crv");
  DocumentHandle doc = loadFile(wind);
  // The address 1 is a marker that must never be followed or released. Starting from null would
  // hide a failed load that leaves the pointer untouched.
  qlr_document* out = reinterpret_cast<qlr_document*>(1);
  char error[128];
  char small[4];
  // A valid place for the size, so that in the save rows the document, the buffer or its capacity
  // is what gets refused.
  std::size_t needed = 0;
  // A null text with length 5 is a wrong argument, while a null text with length 0 counts as an
  // empty text and so as a bad document. The message buffer is optional: rows pass it as null with
  // capacity 0, and with capacities 0 and 1.
  expectAll({
      {"load without a place",
       [&] { return qlr_document_load("x", 1, nullptr, error, sizeof error); }, QLR_ERROR_ARGUMENT},
      {"load without text",
       [&] { return qlr_document_load(nullptr, 5, &out, error, sizeof error); },
       QLR_ERROR_ARGUMENT},
      {"load of nothing", [&] { return qlr_document_load(nullptr, 0, &out, nullptr, 0); },
       QLR_ERROR_DOCUMENT},
      {"file without a path", [&] { return qlr_document_load_file(nullptr, &out, error, 1); },
       QLR_ERROR_ARGUMENT},
      {"file without a place",
       [&] { return qlr_document_load_file(wind.c_str(), nullptr, error, 0); }, QLR_ERROR_ARGUMENT},
      {"missing file",
       [&] { return qlr_document_load_file("/nonexistent/a.crv", &out, error, 128); },
       QLR_ERROR_DOCUMENT},
      {"a folder", [&] { return qlr_document_load_file("/tmp", &out, nullptr, 0); },
       QLR_ERROR_DOCUMENT},
      {"save of no document", [&] { return qlr_document_save(nullptr, small, 4, &needed); },
       QLR_ERROR_ARGUMENT},
      {"save into no buffer", [&] { return qlr_document_save(doc.get(), nullptr, 4, &needed); },
       QLR_ERROR_ARGUMENT},
      {"save into a small buffer", [&] { return qlr_document_save(doc.get(), small, 4, &needed); },
       QLR_ERROR_ARGUMENT},
  });
  // Read after the whole table: the marker 1 must have been overwritten with null by a refused
  // load, and no later row may have put a document there.
  EXPECT_EQ(out, nullptr) << "a failed load leaves no document";
  EXPECT_EQ(qlr_document_duration(nullptr), 0.0);
  // Nothing to compare here; the test passes by coming back from the call.
  qlr_document_release(nullptr);
}

// The message: terminated, cut to the capacity, the path first for a file.
TEST(RuntimeErrors, MessagesFitTheBufferAndNameTheFile) {
  qlr_document* out = nullptr;
  char error[256];
  ASSERT_EQ(qlr_document_load_file("/nonexistent/a.crv", &out, error, sizeof error),
            QLR_ERROR_DOCUMENT);
  // The part after the path is the system's own text for a file that does not exist.
  EXPECT_STREQ(error, "/nonexistent/a.crv: No such file or directory");
  // Well-formed XML with a foreign root element, so the refusal comes from the content and not
  // from broken syntax.
  const std::string garbage = "<?xml version=\"1.0\"?>\n<other/>\n";
  ASSERT_EQ(qlr_document_load(garbage.data(), garbage.size(), &out, error, sizeof error),
            QLR_ERROR_DOCUMENT);
  EXPECT_STREQ(error, "Wrong format!");
  char cut[6];
  // Filled with a visible character, so a missing terminator would show: of \"Wrong format!\" five
  // characters and the terminating zero fit into the six bytes.
  std::memset(cut, 'x', sizeof cut);
  ASSERT_EQ(qlr_document_load(garbage.data(), garbage.size(), &out, cut, sizeof cut),
            QLR_ERROR_DOCUMENT);
  EXPECT_STREQ(cut, "Wrong");
  // With a capacity of 1 there is room for the terminator alone, which must replace the x.
  char one[1] = {'x'};
  ASSERT_EQ(qlr_document_load(garbage.data(), garbage.size(), &out, one, 1), QLR_ERROR_DOCUMENT);
  EXPECT_EQ(one[0], '\0');
  // A success leaves an empty message.
  const std::string text = readWholeFile(exampleFile("wind.crv"));
  // The buffer still holds \"Wrong format!\" from the load of the garbage above, so finding it
  // empty afterwards shows that the success cleared it.
  ASSERT_EQ(qlr_document_load(text.data(), text.size(), &out, error, sizeof error), QLR_OK);
  EXPECT_STREQ(error, "");
  qlr_document_release(out);
}

// Every fixture of the readers' fuzzing, every cut of a document and texts
// built to hurt a parser load or fail with a message; what loads plays.
TEST(RuntimeErrors, HostileAndTruncatedTextsFailWithAMessage) {
  // Failures are reported by index into this list. The order in which a directory is listed is
  // unspecified, so the same index may mean another fixture on another machine.
  std::vector<std::string> texts;
  for (const char* form : {"old", "xml"})
    for (const auto& entry : fs::directory_iterator(fs::path(QUELLORA_TEST_DATA) / "fuzz" / form))
      texts.push_back(readWholeFile(entry.path().string()));
  const std::string wind = readWholeFile(exampleFile("wind.crv"));
  // Cuts at 0, 97, 194 and so on: the empty text is among them, the whole document is not, because
  // cut stays below the size.
  for (std::size_t cut = 0; cut < wind.size(); cut += 97)
    texts.push_back(wind.substr(0, cut));
  const std::string old = readWholeFile(testData("old_form.crv"));
  for (std::size_t cut = 0; cut < old.size(); cut += 13)
    texts.push_back(old.substr(0, cut));
  // 100000 elements opened inside each other and never closed, which would exhaust the stack of a
  // parser that recurses without a limit.
  std::string deep = "<?xml version=\"1.0\"?><noise>";
  for (int i = 0; i < 100000; ++i)
    deep += "<filter>";
  texts.push_back(deep);
  // The explicit length keeps the zero byte in the middle: 21 + 7 + 1 + 9 + 8 = 46. Built from the
  // literal alone, the string would end after 28 characters. Change the text and the number has to
  // change too.
  texts.push_back(std::string("<?xml version=\"1.0\"?><noise>\0<filter/></noise>", 46));
  // Entities inside entities: b stands for eight times a, which is 80 characters in the attribute.
  texts.push_back("<?xml version=\"1.0\"?><!DOCTYPE n [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                  "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><noise version=\"&b;\"/>");
  texts.push_back("999999999\n");
  int loaded = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    qlr_document* doc = nullptr;
    // The preset text is not empty, so the length check alone could pass on an untouched buffer;
    // the comparison with \"unset\" below closes that gap.
    char error[200] = "unset";
    const qlr_status status =
        qlr_document_load(texts[i].data(), texts[i].size(), &doc, error, sizeof error);
    if (status == QLR_OK) {
      ++loaded;
      // The engine takes blocks of up to 256 frames, and one full block in two channels fills the
      // 512 floats.
      EngineHandle engine = makeEngine(configOf(44100, 0, 256));
      ASSERT_EQ(qlr_engine_set_document(engine.get(), doc), QLR_OK) << "text " << i;
      std::vector<float> out(512);
      EXPECT_EQ(qlr_engine_process_interleaved(engine.get(), out.data(), 2, 256), QLR_OK);
      // The engine given this document still exists here and goes at the end of the scope, after
      // the release.
      qlr_document_release(doc);
      continue;
    }
    EXPECT_EQ(status, QLR_ERROR_DOCUMENT) << "text " << i;
    EXPECT_EQ(doc, nullptr) << "text " << i;
    EXPECT_GT(std::strlen(error), 0u) << "text " << i;
    EXPECT_STRNE(error, "unset") << "text " << i;
  }
  // Both bounds keep the loop from passing on one branch alone: some text must have loaded and
  // played, and some must have been refused.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, static_cast<int>(texts.size()));
}

TEST(RuntimeErrors, EngineCreationRefusesBadConfigurations) {
  struct Case {
    const char* what;
    qlr_engine_config config;
    qlr_status want;
  };
  const qlr_engine_config good = configOf(48000, 0);
  // Works on a copy of the good configuration, so a row differs from it in the one field its
  // lambda sets.
  const auto with = [&](auto change) {
    qlr_engine_config c = good;
    change(c);
    return c;
  };
  // Limits are tested from both sides: 7999 and 8000, 192000 and 192001, 0 and 1, 65536 and 65537.
  // NaN needs its own row because it compares false with either bound and slips through a plain
  // range test. A struct_size 4 too small or 8 too large is refused alike.
  const Case cases[] = {
      {"good", good, QLR_OK},
      {"struct_size 0", with([](auto& c) { c.struct_size = 0; }), QLR_ERROR_ARGUMENT},
      {"struct_size short", with([](auto& c) { c.struct_size = sizeof c - 4; }),
       QLR_ERROR_ARGUMENT},
      {"struct_size long", with([](auto& c) { c.struct_size = sizeof c + 8; }), QLR_ERROR_ARGUMENT},
      {"rate 7999", with([](auto& c) { c.sample_rate = 7999; }), QLR_ERROR_ARGUMENT},
      {"rate 8000", with([](auto& c) { c.sample_rate = 8000; }), QLR_OK},
      {"rate 192000", with([](auto& c) { c.sample_rate = 192000; }), QLR_OK},
      {"rate 192001", with([](auto& c) { c.sample_rate = 192001; }), QLR_ERROR_ARGUMENT},
      {"rate NaN", with([](auto& c) { c.sample_rate = NaN; }), QLR_ERROR_ARGUMENT},
      {"rate infinite", with([](auto& c) { c.sample_rate = Inf; }), QLR_ERROR_ARGUMENT},
      {"block 0", with([](auto& c) { c.max_block_frames = 0; }), QLR_ERROR_ARGUMENT},
      {"block 1", with([](auto& c) { c.max_block_frames = 1; }), QLR_OK},
      {"block 65536", with([](auto& c) { c.max_block_frames = 65536; }), QLR_OK},
      {"block 65537", with([](auto& c) { c.max_block_frames = 65537; }), QLR_ERROR_ARGUMENT},
      {"seed 0xFFFFFFFF", with([](auto& c) { c.seed = 0xFFFFFFFFu; }), QLR_OK},
  };
  for (const Case& c : cases) {
    // Marker again: a refused creation has to set the pointer to null, not just return an error.
    qlr_engine* engine = reinterpret_cast<qlr_engine*>(1);
    EXPECT_EQ(qlr_engine_create(&c.config, &engine), c.want) << c.what;
    EXPECT_EQ(engine == nullptr, c.want != QLR_OK) << c.what;
    // For the refused rows this passes null, which destroy has to accept.
    qlr_engine_destroy(engine);
  }
  qlr_engine* engine = nullptr;
  EXPECT_EQ(qlr_engine_create(nullptr, &engine), QLR_ERROR_ARGUMENT);
  EXPECT_EQ(qlr_engine_create(&good, nullptr), QLR_ERROR_ARGUMENT);
}

// One engine serves the whole table, so accepted rows leave their seek, parameters and document
// behind for the rows after them.
TEST(RuntimeErrors, EngineCallsRefuseWrongArguments) {
  EngineHandle handle = makeEngine(configOf(48000, 0, 1024));
  qlr_engine* e = handle.get();
  DocumentHandle doc = loadFile(exampleFile("wind.crv"));
  // Twice the largest block of 1024, so the calls for 1025 frames are refused for the block limit
  // while the buffers themselves have room.
  std::vector<float> left(2048), right(2048);
  float* both[2] = {left.data(), right.data()};
  float* noRight[2] = {left.data(), nullptr};
  float* noLeft[2] = {nullptr, right.data()};
  // The returned lambda copies p and v, because both are gone by the time the row runs. The cast
  // from int lets the table ask for parameters such as 3 and -1.
  const auto param = [&](int p, double v) {
    return [=] { return qlr_engine_set_param(e, static_cast<qlr_param>(p), v); };
  };
  // The accepted ends are -144 and 48 for the gain, 0 and 8 for the rate, and 1 for the width.
  // Seeks and parameters are accepted before a document is set; the document row must stay ahead
  // of the process rows. A null right channel is refused for two channels and accepted for one.
  std::vector<Call> calls = {
      {"document of no engine", [&] { return qlr_engine_set_document(nullptr, doc.get()); },
       QLR_ERROR_ARGUMENT},
      {"no document", [&] { return qlr_engine_set_document(e, nullptr); }, QLR_ERROR_ARGUMENT},
      {"seek of no engine", [&] { return qlr_engine_seek(nullptr, 1.0); }, QLR_ERROR_ARGUMENT},
      {"seek NaN", [&] { return qlr_engine_seek(e, NaN); }, QLR_ERROR_ARGUMENT},
      {"seek infinite", [&] { return qlr_engine_seek(e, Inf); }, QLR_ERROR_ARGUMENT},
      {"seek before 0", [&] { return qlr_engine_seek(e, -0.5); }, QLR_ERROR_ARGUMENT},
      {"seek 3", [&] { return qlr_engine_seek(e, 3.0); }, QLR_OK},
      {"param of no engine", [&] { return qlr_engine_set_param(nullptr, QLR_PARAM_GAIN_DB, 0.0); },
       QLR_ERROR_ARGUMENT},
      {"unknown param", param(3, 0.0), QLR_ERROR_ARGUMENT},
      {"negative param", param(-1, 0.0), QLR_ERROR_ARGUMENT},
      {"gain NaN", param(QLR_PARAM_GAIN_DB, NaN), QLR_ERROR_ARGUMENT},
      {"gain -inf", param(QLR_PARAM_GAIN_DB, -Inf), QLR_ERROR_ARGUMENT},
      {"gain 49", param(QLR_PARAM_GAIN_DB, 49.0), QLR_ERROR_ARGUMENT},
      {"gain -145", param(QLR_PARAM_GAIN_DB, -145.0), QLR_ERROR_ARGUMENT},
      {"gain -144", param(QLR_PARAM_GAIN_DB, -144.0), QLR_OK},
      {"gain 48", param(QLR_PARAM_GAIN_DB, 48.0), QLR_OK},
      {"rate NaN", param(QLR_PARAM_RATE, NaN), QLR_ERROR_ARGUMENT},
      {"rate -0.1", param(QLR_PARAM_RATE, -0.1), QLR_ERROR_ARGUMENT},
      {"rate 8.01", param(QLR_PARAM_RATE, 8.01), QLR_ERROR_ARGUMENT},
      {"rate 0", param(QLR_PARAM_RATE, 0.0), QLR_OK},
      {"rate 8", param(QLR_PARAM_RATE, 8.0), QLR_OK},
      {"width NaN", param(QLR_PARAM_WIDTH, NaN), QLR_ERROR_ARGUMENT},
      {"width -0.01", param(QLR_PARAM_WIDTH, -0.01), QLR_ERROR_ARGUMENT},
      {"width 1.01", param(QLR_PARAM_WIDTH, 1.01), QLR_ERROR_ARGUMENT},
      {"width 1", param(QLR_PARAM_WIDTH, 1.0), QLR_OK},
      {"document", [&] { return qlr_engine_set_document(e, doc.get()); }, QLR_OK},
      {"process of no engine", [&] { return qlr_engine_process(nullptr, both, 2, 16); },
       QLR_ERROR_ARGUMENT},
      {"process into nothing", [&] { return qlr_engine_process(e, nullptr, 2, 16); },
       QLR_ERROR_ARGUMENT},
      {"process without left", [&] { return qlr_engine_process(e, noLeft, 2, 16); },
       QLR_ERROR_ARGUMENT},
      {"process without right", [&] { return qlr_engine_process(e, noRight, 2, 16); },
       QLR_ERROR_ARGUMENT},
      {"mono needs no right", [&] { return qlr_engine_process(e, noRight, 1, 16); }, QLR_OK},
      {"0 channels", [&] { return qlr_engine_process(e, both, 0, 16); }, QLR_ERROR_ARGUMENT},
      {"3 channels", [&] { return qlr_engine_process(e, both, 3, 16); }, QLR_ERROR_ARGUMENT},
      {"beyond the largest block", [&] { return qlr_engine_process(e, both, 2, 1025); },
       QLR_ERROR_ARGUMENT},
      {"the largest block", [&] { return qlr_engine_process(e, both, 2, 1024); }, QLR_OK},
      {"no frames", [&] { return qlr_engine_process(e, both, 2, 0); }, QLR_OK},
      {"interleaved of no engine",
       [&] { return qlr_engine_process_interleaved(nullptr, left.data(), 2, 16); },
       QLR_ERROR_ARGUMENT},
      {"interleaved into nothing",
       [&] { return qlr_engine_process_interleaved(e, nullptr, 2, 16); }, QLR_ERROR_ARGUMENT},
      {"interleaved 3 channels",
       [&] { return qlr_engine_process_interleaved(e, left.data(), 3, 16); }, QLR_ERROR_ARGUMENT},
      {"interleaved beyond the block",
       [&] { return qlr_engine_process_interleaved(e, left.data(), 1, 1025); }, QLR_ERROR_ARGUMENT},
      {"interleaved mono", [&] { return qlr_engine_process_interleaved(e, left.data(), 1, 1024); },
       QLR_OK},
  };
  expectAll(calls);
  // A refused block writes nothing.
  std::fill(left.begin(), left.end(), 7.0f);
  EXPECT_EQ(qlr_engine_process(e, both, 2, 1025), QLR_ERROR_ARGUMENT);
  // Compares the whole buffer, not just the 1025 frames asked for, so a partial write before the
  // refusal would show as well.
  EXPECT_EQ(left, std::vector<float>(left.size(), 7.0f));
  qlr_engine_collect(nullptr);
  qlr_engine_destroy(nullptr);
}

} // namespace
} // namespace quellora::runtimetest
