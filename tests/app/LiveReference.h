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

using TFrames = std::vector<std::int16_t>;

// The playing and the queued buffer, read while the engine waits.
struct TEngineBuffers {
  TFrames Playing;
  TFrames queued;
};

inline TEngineBuffers EngineBuffers(PlayEngine& Engine) {
  const std::lock_guard<std::mutex> Guard(Engine.renderLock());
  const PlayState& S = Engine.state();
  const std::int16_t* Playing = S.buffers[S.curBuffer ^ 1];
  const std::int16_t* queued = S.buffers[S.curBuffer];
  return {TFrames(Playing, Playing + S.values()), TFrames(queued, queued + S.values())};
}

// Renders the filters of a document as a playback that started at baseTime
// from the generator state Noise does, up to the end of its second buffer
// (the engine's state once it plays the first and has queued the second).
// The documents are copies: the reference never reads a curve the engine
// reads.
class TLiveReference {
public:
  TLiveReference(std::unique_ptr<Document> Before, double BaseTime, std::uint32_t Noise, int Frames)
      : FFrames(Frames), Buffers{TFrames(Values()), TFrames(Values())} {
    FChains = RenderChains::make(Before->filters(), Before->ampFilter(), Noise);
    FDocuments.push_back(std::move(Before));
    seekChains(FChains, BaseTime);
    renderNoise(FChains, Buffers.Playing.data(), FreshRender, Values());
    renderNoise(FChains, Buffers.queued.data(), FreshRender, Values());
  }

  // The chain becomes After's filters once Played frames of the playing
  // buffer were heard: fresh copies, the gain copy and the generator kept,
  // sought to the playing buffer's start and spliced SpliceLead frames
  // after the play point, as the engine's live update does.
  void Change(std::unique_ptr<Document> After, int Played, int SpliceLead) {
    RenderChains Fresh = RenderChains::make(After->filters(), After->ampFilter());
    FChains.leftChain = std::move(Fresh.leftChain);
    FChains.rightChain = std::move(Fresh.rightChain);
    FDocuments.push_back(std::move(After));
    const double T = FChains.gainCopy->currentTime() - 2.0 * FFrames / WaveOut::SampleRate;
    seekChains(FChains, T);
    const int Start = Played + SpliceLead;
    renderNoise(FChains, Buffers.Playing.data(), Start, Values());
    renderNoise(FChains, Buffers.queued.data(), Start - FFrames, Values());
  }

  TFrames NextBuffer() {
    TFrames Out(Values());
    renderNoise(FChains, Out.data(), FreshRender, Values());
    return Out;
  }

  int Values() const { return FFrames * WaveOut::Channels; }

private:
  int FFrames;
  std::vector<std::unique_ptr<Document>> FDocuments; // the curves the chains read
  RenderChains FChains;

public:
  TEngineBuffers Buffers;
};

// The engine holds what the reference rendered, and the device then plays
// those buffers and a next one that goes on as the reference does. Played
// frames of the playing buffer were heard before the change.
inline void ExpectPlaysAsReference(PlayEngine& Engine, TestWaveOut& Device,
                                   TLiveReference& Reference, int Played) {
  const TEngineBuffers After = EngineBuffers(Engine);
  EXPECT_TRUE(After.Playing == Reference.Buffers.Playing) << "the playing buffer differs";
  EXPECT_TRUE(After.queued == Reference.Buffers.queued) << "the queued buffer differs";
  const int Frames = Reference.Values() / WaveOut::Channels;
  const int Writes = Device.stats().writes;
  Device.advance(static_cast<std::size_t>(Frames - Played));
  ASSERT_TRUE(Device.waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes > Writes; }));
  Device.advance(static_cast<std::size_t>(2 * Frames));
  Engine.stop();
  TFrames Expected = Reference.Buffers.Playing;
  Expected.insert(Expected.end(), Reference.Buffers.queued.begin(), Reference.Buffers.queued.end());
  const TFrames Next = Reference.NextBuffer();
  Expected.insert(Expected.end(), Next.begin(), Next.end());
  const TFrames Heard = Device.played();
  ASSERT_EQ(Heard.size(), Expected.size());
  EXPECT_TRUE(Heard == Expected) << "the device did not play the spliced sound";
}

} // namespace quellora
