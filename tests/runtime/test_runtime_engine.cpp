// SPDX-License-Identifier: MIT
// An engine of the runtime library while it plays: another design swapped in
// at the next block with the seek's cross-fade, the parameters a game
// drives, silence before any design, seeks.

#include <cmath>

#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "runtime_support.h"
#include "synth/NoiseValues.h"

namespace quellora::runtimetest {
namespace {

constexpr int Rate = 48000;
// The design's 10 ms coefficient block at that rate.
constexpr std::size_t BlockFrames = 480;

std::unique_ptr<Document> openDocument(const std::string& path) {
  auto doc = std::make_unique<Document>();
  doc->open(path);
  return doc;
}

// The values v the float render of Path computes before they are stored.
std::vector<double> renderValues(const std::string& path, std::uint32_t seed, int frames) {
  std::unique_ptr<Document> doc = openDocument(path);
  DocumentRenderer renderer(*doc, 0.0, Rate, seed);
  std::vector<double> v(2 * static_cast<std::size_t>(frames));
  renderer.nextValues(v.data(), frames, ValueRange::Headroom);
  return v;
}

// The generator's state after Frames frames of the render of Path.
std::uint32_t noiseAfter(const std::string& path, std::uint32_t seed, int frames) {
  std::unique_ptr<Document> doc = openDocument(path);
  RenderChains chains = RenderChains::make(doc->filters(), doc->ampFilter(), seed, doc->source());
  setChainsSampleRate(chains, static_cast<float>(Rate));
  seekChains(chains, 0.0);
  std::vector<double> v(2 * static_cast<std::size_t>(frames));
  renderNoiseValues(chains, v.data(), frames, ValueRange::Headroom);
  return chains.noise;
}

std::vector<float> pullStereo(qlr_engine* engine, std::size_t frames, std::uint32_t block = 1000) {
  return pull(engine, frames, 2, Layout::Planar, [=](int) { return block; });
}

// Another design set while one plays takes over at the next block boundary:
// up to there the old design's render, then its continuation fading into
// the new design's render from 0 s, whose generator goes on from the old
// one's state after that continuation. The caller's handles may go at once: the engine keeps its
// own.
TEST(RuntimeEngine, SetDocumentWhilePlayingSwapsAtTheNextBlockWithACrossFade) {
  const std::string wind = exampleFile("wind.crv"), sweep = exampleFile("sweep.crv");
  constexpr std::size_t before = 10000, frames = 30000;
  constexpr std::size_t swap = (before + BlockFrames - 1) / BlockFrames * BlockFrames;
  EngineHandle engine = makeEngine(configOf(Rate, 0));
  {
    DocumentHandle doc = loadFile(wind);
    ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  }
  std::vector<float> got = pullStereo(engine.get(), before);
  {
    DocumentHandle next = loadFile(sweep);
    ASSERT_EQ(qlr_engine_set_document(engine.get(), next.get()), QLR_OK);
  }
  const std::vector<float> rest = pullStereo(engine.get(), frames - before);
  got.insert(got.end(), rest.begin(), rest.end());

  const std::vector<float> old = cliRender(wind, 0, Rate, 1.0);
  constexpr std::size_t faded = swap + 257;
  const std::uint32_t state = noiseAfter(wind, NoiseStartState, static_cast<int>(faded));
  const std::vector<float> fresh = cliRender(sweep, state, Rate, 1.0);
  ASSERT_GE(old.size(), 2 * frames);
  // The fade starts with the old sound alone.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * (swap + 1), old.begin()));
  EXPECT_NE(got[2 * (swap + 1)], old[2 * (swap + 1)]);
  EXPECT_TRUE(std::equal(got.begin() + 2 * faded, got.end(), fresh.begin() + 2 * (faded - swap)));
  qlr_engine_collect(engine.get());
}

double decibels(double x) {
  return 20.0 * std::log10(x);
}

// A gain set before the design plays scales every value from the first
// frame; a change while playing ramps over one block and then holds.
TEST(RuntimeEngine, GainScalesTheValuesAfterARampOfOneBlock) {
  const std::string wind = exampleFile("wind.crv");
  constexpr int frames = 20000;
  const std::vector<double> v = renderValues(wind, NoiseStartState, frames);
  DocumentHandle doc = loadFile(wind);
  EngineHandle engine = makeEngine(configOf(Rate, 0));
  ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_GAIN_DB, -6.0), QLR_OK);
  ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  std::vector<float> got = pullStereo(engine.get(), 5000);
  ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_GAIN_DB, 3.5), QLR_OK);
  const std::vector<float> rest = pullStereo(engine.get(), frames - 5000);
  got.insert(got.end(), rest.begin(), rest.end());

  const double before = std::pow(10.0, -6.0 / 20.0), after = std::pow(10.0, 3.5 / 20.0);
  constexpr std::size_t ramp = (5000 / BlockFrames + 1) * BlockFrames;
  for (std::size_t i = 0; i < 2 * ramp; ++i)
    ASSERT_EQ(got[i], quantiseSampleFloat(v[i] * before)) << "sample " << i;
  for (std::size_t i = 2 * (ramp + BlockFrames); i < got.size(); ++i)
    ASSERT_EQ(got[i], quantiseSampleFloat(v[i] * after)) << "sample " << i;
  // Within the ramp the level lies between the two.
  const std::size_t mid = 2 * (ramp + BlockFrames / 2);
  const double level = decibels(std::abs(got[mid] * 32768.0 / v[mid]));
  EXPECT_GT(level, -6.0);
  EXPECT_LT(level, 3.5);
}

// Zero crossings a second of the left channel over quarter seconds: how
// high the sweep's band-pass stands.
std::vector<double> crossingRates(const std::vector<float>& stereo) {
  constexpr std::size_t window = Rate / 4;
  std::vector<double> rates;
  for (std::size_t start = 0; start + window <= stereo.size() / 2; start += window) {
    int crossings = 0;
    for (std::size_t i = start + 1; i < start + window; ++i)
      crossings += (stereo[2 * i] < 0.0f) != (stereo[2 * (i - 1)] < 0.0f);
    rates.push_back(crossings * 4.0);
  }
  return rates;
}

// The rate runs the design's time: the sweep (120 Hz up to 6000 Hz at 5 s
// and back by 10 s) peaks after 5 s at rate 1 and after 2.5 s at rate 2,
// still rises after 6 s at rate 0.5; rate 0 holds the moment sought, low at
// 0 s and high at 5 s, for all the 6 s played.
TEST(RuntimeEngine, RateRunsTheDesignsTimeAndZeroHoldsIt) {
  DocumentHandle doc = loadFile(exampleFile("sweep.crv"));
  const auto play = [&](double rate, double from) {
    EngineHandle engine = makeEngine(configOf(Rate, 0));
    EXPECT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_RATE, rate), QLR_OK);
    EXPECT_EQ(qlr_engine_seek(engine.get(), from), QLR_OK);
    EXPECT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
    return crossingRates(pullStereo(engine.get(), 6 * Rate, 4096));
  };
  struct Moving {
    double rate;
    double peakSeconds; // when the crossings peak within the 6 s played
  };
  for (const Moving& c : {Moving{1.0, 5.0}, Moving{2.0, 2.5}, Moving{0.5, 6.0}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    const std::vector<double> rates = play(c.rate, 0.0);
    const auto peak = std::max_element(rates.begin(), rates.end());
    EXPECT_NEAR((peak - rates.begin() + 0.5) / 4.0, c.peakSeconds, 0.5);
    EXPECT_GT(*peak, 3.0 * rates.front());
  }
  const std::vector<double> low = play(0.0, 0.0), high = play(0.0, 5.0);
  EXPECT_LT(*std::max_element(low.begin(), low.end()), 2500.0);
  EXPECT_GT(*std::min_element(high.begin(), high.end()), 12000.0);
}

double correlation(const std::vector<float>& stereo) {
  double ll = 0.0, rr = 0.0, lr = 0.0;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    ll += double(stereo[i]) * stereo[i];
    rr += double(stereo[i + 1]) * stereo[i + 1];
    lr += double(stereo[i]) * stereo[i + 1];
  }
  return lr / std::sqrt(ll * rr);
}

// The width replaces the source's own: the left channel stays the render's,
// the right one takes the second generator in, the channels correlating by
// 1 - width; width 0 makes them identical.
TEST(RuntimeEngine, WidthSpreadsTheRightChannelAndKeepsTheLeft) {
  struct Case {
    std::string doc;
    double width;
  };
  const Case cases[] = {{exampleFile("wind.crv"), 1.0},
                        {exampleFile("wind.crv"), 0.5},
                        {testData("runtime/wide.crv"), 0.0},
                        {testData("runtime/wide.crv"), 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.doc << " at width " << c.width);
    const std::vector<float> render = cliRender(c.doc, 0, Rate, 1.5);
    DocumentHandle doc = loadFile(c.doc);
    EngineHandle engine = makeEngine(configOf(Rate, 0));
    ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_WIDTH, c.width), QLR_OK);
    ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
    const std::vector<float> got = pullStereo(engine.get(), render.size() / 2);
    EXPECT_EQ(leftOf(got), leftOf(render));
    EXPECT_NEAR(correlation(got), 1.0 - c.width, 0.05);
  }
}

// A width set while playing takes the new source at the next block and
// carries the filters' sound over: the left channel goes on unchanged.
TEST(RuntimeEngine, WidthWhilePlayingLeavesTheLeftChannel) {
  const std::string wind = exampleFile("wind.crv");
  const std::vector<float> render = cliRender(wind, 0, Rate, 1.0);
  DocumentHandle doc = loadFile(wind);
  EngineHandle engine = makeEngine(configOf(Rate, 0));
  ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  std::vector<float> got = pullStereo(engine.get(), 12000);
  ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_WIDTH, 0.8), QLR_OK);
  const std::vector<float> rest = pullStereo(engine.get(), render.size() / 2 - 12000);
  EXPECT_EQ(got, std::vector<float>(render.begin(), render.begin() + 24000));
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(leftOf(got), leftOf(render));
  EXPECT_NEAR(correlation(rest), 0.2, 0.06);
}

// Parameters at their neutral values change no sample of the render.
TEST(RuntimeEngine, NeutralParametersKeepTheRenderExact) {
  const std::string wide = testData("runtime/wide.crv");
  const std::vector<float> render = cliRender(wide, 5, Rate, 1.0);
  DocumentHandle doc = loadFile(wide);
  EngineHandle engine = makeEngine(configOf(Rate, 5));
  ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  std::vector<float> got = pullStereo(engine.get(), 7000);
  ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_GAIN_DB, 0.0), QLR_OK);
  ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_RATE, 1.0), QLR_OK);
  ASSERT_EQ(qlr_engine_set_param(engine.get(), QLR_PARAM_WIDTH, 0.6), QLR_OK);
  const std::vector<float> rest = pullStereo(engine.get(), render.size() / 2 - 7000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, render);
}

// Before any design the engine plays silence and says it did; a seek then
// sets where the design starts.
TEST(RuntimeEngine, SilenceBeforeADesignAndASeekSetsItsStart) {
  EngineHandle engine = makeEngine(configOf(Rate, 0, 512));
  std::vector<float> left(512, 1.0f), right(512, 1.0f), interleaved(1024, 1.0f);
  float* channels[2] = {left.data(), right.data()};
  EXPECT_EQ(qlr_engine_process(engine.get(), channels, 2, 512), QLR_OK);
  EXPECT_EQ(qlr_engine_process_interleaved(engine.get(), interleaved.data(), 2, 512), QLR_OK);
  for (const std::vector<float>* buffer : {&left, &right, &interleaved})
    EXPECT_EQ(*buffer, std::vector<float>(buffer->size(), 0.0f));

  const std::string wind = exampleFile("wind.crv");
  ASSERT_EQ(qlr_engine_seek(engine.get(), 0.5), QLR_OK);
  DocumentHandle doc = loadFile(wind);
  ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  const std::vector<float> got =
      pull(engine.get(), 4800, 2, Layout::Interleaved, [](int) { return 512u; });
  // From 0.5 s the render's frames there, the generator from its start.
  std::unique_ptr<Document> reference = openDocument(wind);
  DocumentRenderer renderer(*reference, 0.5, Rate, NoiseStartState);
  std::vector<double> v(2 * 4800);
  renderer.nextValues(v.data(), 4800, ValueRange::Headroom);
  for (std::size_t i = 0; i < v.size(); ++i)
    ASSERT_EQ(got[i], quantiseSampleFloat(v[i])) << "sample " << i;
}

// A seek while playing jumps at the next block boundary: up to there the
// render, from there on (after the fade) the sound from the time sought.
TEST(RuntimeEngine, SeekWhilePlayingJumpsAtTheNextBlock) {
  const std::string wind = exampleFile("wind.crv");
  const std::vector<float> render = cliRender(wind, 0, Rate, 1.0);
  DocumentHandle doc = loadFile(wind);
  EngineHandle engine = makeEngine(configOf(Rate, 0));
  ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  std::vector<float> got = pullStereo(engine.get(), 3000);
  ASSERT_EQ(qlr_engine_seek(engine.get(), 7.0), QLR_OK);
  const std::vector<float> rest = pullStereo(engine.get(), 9000);
  got.insert(got.end(), rest.begin(), rest.end());
  constexpr std::size_t jump = (3000 / BlockFrames + 1) * BlockFrames;
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * (jump + 1), render.begin()));
  EXPECT_FALSE(
      std::equal(got.begin() + 2 * (jump + 257), got.end(), render.begin() + 2 * (jump + 257)));
}

} // namespace
} // namespace quellora::runtimetest
