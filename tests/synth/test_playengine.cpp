// Playback as the window and the player drive it: the device opened with the
// buffer chosen and pulled through the engine, start and stop, the
// generator carried from one playback to the next, failures, the time heard,
// live updates and the transport.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "test_playback_support.h"

namespace quellora {

using playtest::DocFilters;
using playtest::Rate;
using playtest::referenceFrames;
using playtest::Rig;

TEST(PlayEngine, PlaysTheRenderThroughTheDevice) {
  DocFilters refDoc;
  Rig r;
  r.engine->setBufferFrames(128);
  r.start(0.4);
  ASSERT_TRUE(r.engine->ready());
  EXPECT_EQ(r.device->stats().bufferFrames, 128);
  r.pull(30000, 128);
  EXPECT_EQ(r.device->played(), referenceFrames(refDoc, 0.4, 30000));
  r.engine->stop();
  EXPECT_FALSE(r.engine->playing());
  EXPECT_FALSE(r.device->isOpen());
}

TEST(PlayEngine, KeepsTheBufferWithinTheDevicesRange) {
  Rig r;
  for (const auto& [asked, kept] :
       {std::pair{10, 64}, std::pair{256, 256}, std::pair{8192, 4096}}) {
    r.engine->setBufferFrames(asked);
    EXPECT_EQ(r.engine->bufferFrames(), kept);
  }
}

// The next playback continues the generator where the last one stopped.
TEST(PlayEngine, StopHandsBackTheGeneratorState) {
  Rig r;
  EXPECT_EQ(r.engine->stop(), NoiseStartState);
  r.start();
  r.pull(1000);
  const std::uint32_t stopped = r.engine->stop();
  EXPECT_NE(stopped, NoiseStartState);
  r.device->clearPlayed();
  r.engine->start(0.0, r.doc.filters, r.doc.amp, PlayEngine::NoEnd, stopped);
  r.pull(1000);
  const std::vector<std::int16_t> second = r.device->played();
  RenderChains chains = RenderChains::make(r.doc.filters, r.doc.amp, stopped);
  seekChains(chains, 0.0);
  std::vector<std::int16_t> want(2000);
  renderNoise(chains, want.data(), RenderRequest::fresh(), 2000);
  EXPECT_EQ(second, want);
}

TEST(PlayEngine, NothingPlaysForAnEmptyListOrADeviceThatWillNotOpen) {
  {
    Rig r;
    std::vector<std::unique_ptr<Filter>> none;
    r.engine->start(0.0, none, r.doc.amp);
    EXPECT_TRUE(r.engine->playing());
    EXPECT_TRUE(r.engine->endedEarly());
    EXPECT_FALSE(r.engine->openFailed());
    EXPECT_EQ(r.device->stats().opens, 0);
    r.engine->stop();
    EXPECT_FALSE(r.engine->playing());
  }
  for (const auto fault : {TestWaveOut::Fault::OpenFails, TestWaveOut::Fault::RefusesRate}) {
    Rig r(fault);
    r.start();
    EXPECT_TRUE(r.engine->openFailed());
    EXPECT_FALSE(r.engine->ready());
    EXPECT_FALSE(r.engine->playingTime().has_value());
    EXPECT_FALSE(r.engine->failureText().empty());
    EXPECT_EQ(r.engine->stop(), NoiseStartState);
  }
}

// A device that never asks for a buffer: the time stands at the start, and
// stop returns.
TEST(PlayEngine, ADeviceThatNeverAsksKeepsTheStartTimeAndStops) {
  Rig r(TestWaveOut::Fault::NeverPulls);
  r.start(0.75);
  ASSERT_TRUE(r.engine->ready());
  EXPECT_EQ(r.device->pull(256), 0u);
  EXPECT_NEAR(*r.engine->playingTime(), 0.75, 1e-12);
  EXPECT_EQ(r.engine->stop(), NoiseStartState);
  EXPECT_FALSE(r.device->isOpen());
}

// A device that refuses 44100 Hz plays at its own rate when allowed: the
// engine renders at that rate.
TEST(PlayEngine, RendersAtTheRateTheDeviceOpensWith) {
  DocFilters refDoc;
  Rig r(TestWaveOut::Fault::RefusesRate);
  r.engine->allowDeviceRate(true);
  r.start(0.1);
  ASSERT_TRUE(r.engine->ready());
  EXPECT_EQ(r.engine->playbackRate(), 48000.0);
  EXPECT_EQ(r.engine->deviceRate(), 48000.0);
  r.pull(20000);
  EXPECT_EQ(r.device->played(), referenceFrames(refDoc, 0.1, 20000, 48000.0));
}

// The time heard lags what was handed out by the device's latency.
TEST(PlayEngine, TellsTheTimeHeard) {
  Rig r;
  r.device->setLatency(0.05, 0.05);
  EXPECT_FALSE(r.engine->playingTime().has_value());
  r.start(1.0);
  EXPECT_NEAR(*r.engine->playingTime(), 1.0, 1e-12);
  r.pull(44100);
  EXPECT_NEAR(*r.engine->playingTime(), 1.95, 1e-9);
  EXPECT_NEAR(r.engine->playedSeconds(), 0.95, 1e-9);
  EXPECT_NEAR(*r.engine->fetchedFrameTime(44099), 1.0 + 44099 / Rate, 1e-9);
  r.engine->timeChanged(0.2);
  r.pull(4410);
  EXPECT_NEAR(*r.engine->fetchedFrameTime(44100 + 4409), 0.2 + 4409 / Rate, 0.011);
}

// A live update publishes a snapshot that the sound takes within a block;
// one that changes nothing changes no sample; updates are refused while
// nothing plays, and a bad width throws.
TEST(PlayEngine, LiveUpdatesReachTheSoundWithinABlock) {
  DocFilters refDoc;
  Rig r;
  EXPECT_FALSE(r.engine->update(r.doc.filters, r.doc.amp, r.doc.source));
  r.start(0.0);
  r.pull(4096, 256);
  ASSERT_TRUE(r.engine->update(r.doc.filters, r.doc.amp, r.doc.source));
  EXPECT_THROW(r.engine->update(r.doc.filters, r.doc.amp, NoiseSource{SourceColor::Pink, 1.5}),
               std::invalid_argument);
  r.pull(4096, 256);
  EXPECT_EQ(r.device->played(), referenceFrames(refDoc, 0.0, 8192));
  r.doc.edit();
  ASSERT_TRUE(r.engine->update(r.doc.filters, r.doc.amp, r.doc.source));
  r.pull(256, 256);
  const Engine& engine = *r.engine->engine();
  EXPECT_EQ(engine.snapshotsTaken(), 2u);
  EXPECT_LT(engine.lastTakenFrame() - 8192, 441u);
  r.pull(4096, 256);
  const std::vector<std::int16_t> played = r.device->played();
  const std::vector<std::int16_t> unedited = referenceFrames(refDoc, 0.0, 12544);
  EXPECT_NE(played, unedited);
  EXPECT_EQ(r.engine->snapshot()->filters.size(), 2u);
}

TEST(PlayEngine, HoldAndRateAreKeptForTheNextStart) {
  Rig r;
  r.engine->setHold(true);
  r.engine->setRate(2.0);
  EXPECT_TRUE(r.engine->held());
  r.start(0.5);
  r.pull(44100);
  EXPECT_NEAR(*r.engine->playingTime(), 0.5, 1e-12);
  r.engine->setHold(false);
  r.pull(44100);
  EXPECT_NEAR(*r.engine->playingTime(), 2.5, 0.05);
}

// The tap holds exactly the frames the device was handed, stamped with
// their index, across a live update and a seek.
TEST(PlaybackTap, HoldsExactlyTheFramesHandedOut) {
  Rig r;
  r.engine->enableTap();
  ASSERT_NE(r.engine->tap(), nullptr);
  r.start(0.25);
  r.pull(3000, 300);
  r.doc.edit();
  r.engine->update(r.doc.filters, r.doc.amp, r.doc.source);
  r.pull(3000, 300);
  r.engine->timeChanged(1.0);
  r.pull(3000, 1000);
  r.engine->stop();
  std::vector<std::int16_t> tapped(2 * 9000);
  std::uint64_t got = 0;
  for (SampleRing::Read read; (read = r.engine->tap()->pop(tapped.data() + 2 * got,
                                                           static_cast<std::uint32_t>(9000 - got)))
                                  .frames > 0;) {
    EXPECT_EQ(read.deviceFrame, got);
    got += read.frames;
  }
  EXPECT_EQ(got, 9000u);
  EXPECT_EQ(tapped, r.device->played());
}

TEST(PlaybackTap, IsMadeOnlyWhileNothingPlays) {
  Rig r;
  r.start();
  r.engine->enableTap();
  EXPECT_EQ(r.engine->tap(), nullptr);
  r.engine->stop();
  r.engine->enableTap();
  EXPECT_NE(r.engine->tap(), nullptr);
}

} // namespace quellora
