// Rendering a document leaves the shared noise generator as it found it, so
// an export between two playbacks does not change what the second one plays.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "curve/curve_helpers.h"
#include "curve/dpCurve.h"
#include "doc/doc_test_support.h"
#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"
#include "synth/dpNoise.h"

namespace {

class RenderNoiseState : public ::testing::Test {
protected:
  void SetUp() override {
    Doc.AddFilter();
    Doc.SetFilterType(0, ft_LowPass);
    AddPoints(Doc.Filter(0).Curve(0), {{0, 500}, {2, 5000}});
    AddPoints(Doc.Filter(0).Curve(1), {{0, 50}});
    // Somewhere in the middle of a sequence, as after a playback.
    NoiseState = 0x12345678;
  }
  void TearDown() override { NoiseState = NoiseStartState; }

  std::vector<std::int16_t> FirstBuffer() {
    TdDocumentRenderer Renderer(Doc, 0.0);
    std::vector<std::int16_t> Buffer(RenderBufferFrames * 2);
    Renderer.NextBuffer(Buffer.data());
    return Buffer;
  }

  TdDocument Doc;
};

TEST_F(RenderNoiseState, ARendererPutsTheGeneratorBack) {
  const std::vector<std::int16_t> First = FirstBuffer();
  EXPECT_EQ(NoiseState, 0x12345678u);
  // Every render starts from the generator's start value all the same.
  EXPECT_EQ(FirstBuffer(), First);
}

TEST_F(RenderNoiseState, RenderToFilePutsTheGeneratorBackOnEveryOutcome) {
  const TTempDir Temp;
  ASSERT_TRUE(RenderToFile(Doc, Temp.File("out.wav"), 0.0, 0.5));
  EXPECT_EQ(NoiseState, 0x12345678u);

  const std::atomic<bool> Cancelled{true};
  TdRenderControl Control;
  Control.Cancel = &Cancelled;
  EXPECT_FALSE(RenderToFile(Doc, Temp.File("cancelled.wav"), 0.0, 0.5, Control));
  EXPECT_EQ(NoiseState, 0x12345678u);

  EXPECT_THROW(RenderToFile(Doc, Temp.File("missing/out.wav"), 0.0, 0.5), std::runtime_error);
  EXPECT_EQ(NoiseState, 0x12345678u);
}

} // namespace
