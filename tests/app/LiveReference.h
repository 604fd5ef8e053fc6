#pragma once
// What the window's playback must play when its chain changes while playing
// (a filter muted, soloed, moved): an independent playback of a copy of the
// document, and the live update the engine makes, on copies of their own.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "doc/Document.h"
#include "synth/Noise.h"
#include "synth/Playback.h"
#include "synth/audio/TestWaveOut.h"

namespace quellora {

using Frames = std::vector<std::int16_t>;

// The playing and the queued buffer, read while the engine waits.
struct EngineBuffers {
  Frames playing;
  Frames queued;
};

inline EngineBuffers engineBuffers(PlayEngine& engine) {
  const std::lock_guard<std::mutex> guard(engine.renderLock());
  const PlayState& s = engine.state();
  const std::int16_t* playing = s.buffers[s.curBuffer ^ 1];
  const std::int16_t* queued = s.buffers[s.curBuffer];
  return {Frames(playing, playing + s.values()), Frames(queued, queued + s.values())};
}

// Renders the filters of a document as a playback that started at baseTime
// from the generator state Noise does, up to the end of its second buffer
// (the engine's state once it plays the first and has queued the second).
// The documents are copies: the reference never reads a curve the engine
// reads.
class LiveReference {
public:
  LiveReference(std::unique_ptr<Document> before, double baseTime, std::uint32_t noise, int frames)
      : m_frames(frames), buffers{Frames(values()), Frames(values())} {
    m_chains = RenderChains::make(before->filters(), before->ampFilter(), noise);
    m_documents.push_back(std::move(before));
    seekChains(m_chains, baseTime);
    renderNoise(m_chains, buffers.playing.data(), RenderRequest::fresh(), values());
    renderNoise(m_chains, buffers.queued.data(), RenderRequest::fresh(), values());
  }

  // The chain becomes After's filters once Played frames of the playing
  // buffer were heard: fresh copies, the gain copy and the generator kept,
  // sought to the playing buffer's start and spliced spliceLead frames
  // after the play point, as the engine's live update does.
  void change(std::unique_ptr<Document> after, int played, int spliceLead) {
    RenderChains fresh = RenderChains::make(after->filters(), after->ampFilter());
    m_chains.plans = std::move(fresh.plans);
    m_chains.sections = std::move(fresh.sections);
    m_documents.push_back(std::move(after));
    const double t = m_chains.gainPlan->currentTime() - 2.0 * m_frames / WaveOut::SampleRate;
    seekChains(m_chains, t);
    const int start = played + spliceLead;
    renderNoise(m_chains, buffers.playing.data(), RenderRequest::spliceAt(start), values());
    renderNoise(m_chains, buffers.queued.data(), RenderRequest::spliceAt(start - m_frames),
                values());
  }

  Frames nextBuffer() {
    Frames out(values());
    renderNoise(m_chains, out.data(), RenderRequest::fresh(), values());
    return out;
  }

  int values() const { return m_frames * WaveOut::Channels; }

private:
  int m_frames;
  std::vector<std::unique_ptr<Document>> m_documents; // the curves the chains read
  RenderChains m_chains;

public:
  EngineBuffers buffers;
};

// The engine holds what the reference rendered, and the device then plays
// those buffers and a next one that goes on as the reference does. Played
// frames of the playing buffer were heard before the change.
inline void expectPlaysAsReference(PlayEngine& engine, TestWaveOut& device,
                                   LiveReference& reference, int played) {
  const EngineBuffers after = engineBuffers(engine);
  EXPECT_TRUE(after.playing == reference.buffers.playing) << "the playing buffer differs";
  EXPECT_TRUE(after.queued == reference.buffers.queued) << "the queued buffer differs";
  const int frames = reference.values() / WaveOut::Channels;
  const int writes = device.stats().writes;
  device.advance(static_cast<std::size_t>(frames - played));
  ASSERT_TRUE(device.waitFor([writes](const TestWaveOut::Stats& s) { return s.writes > writes; }));
  device.advance(static_cast<std::size_t>(2 * frames));
  engine.stop();
  Frames expected = reference.buffers.playing;
  expected.insert(expected.end(), reference.buffers.queued.begin(), reference.buffers.queued.end());
  const Frames next = reference.nextBuffer();
  expected.insert(expected.end(), next.begin(), next.end());
  const Frames heard = device.played();
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected) << "the device did not play the spliced sound";
}

} // namespace quellora
