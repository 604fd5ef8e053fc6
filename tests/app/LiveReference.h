#pragma once
// What the window's playback must play when its chain changes while playing
// (a filter muted, soloed, moved): an independent playback of a copy of the
// document, and the live update the engine makes, on copies of their own.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "doc/dpDocument.h"
#include "synth/audio/dpTestWaveOut.h"
#include "synth/dpNoise.h"
#include "synth/dpPlayback.h"

namespace quellora {

using TFrames = std::vector<std::int16_t>;

// The playing and the queued buffer, read while the engine waits.
struct TEngineBuffers {
  TFrames Playing;
  TFrames Queued;
};

inline TEngineBuffers EngineBuffers(TPlayEngine& Engine) {
  const std::lock_guard<std::mutex> Guard(Engine.RenderLock());
  const TPlayState& S = Engine.State();
  const std::int16_t* Playing = S.Buffers[S.CurBuffer ^ 1];
  const std::int16_t* Queued = S.Buffers[S.CurBuffer];
  return {TFrames(Playing, Playing + S.Values()), TFrames(Queued, Queued + S.Values())};
}

// Renders the filters of a document as a playback that started at BaseTime
// from the generator state Noise does, up to the end of its second buffer
// (the engine's state once it plays the first and has queued the second).
// The documents are copies: the reference never reads a curve the engine
// reads.
class TLiveReference {
public:
  TLiveReference(std::unique_ptr<TdDocument> Before, double BaseTime, std::uint32_t Noise,
                 int Frames)
      : FFrames(Frames), Buffers{TFrames(Values()), TFrames(Values())} {
    FChains = TdRenderChains::Make(Before->Filters(), Before->AmpFilter(), Noise);
    FDocuments.push_back(std::move(Before));
    SeekChains(FChains, BaseTime);
    RenderNoise(FChains, Buffers.Playing.data(), FreshRender, Values());
    RenderNoise(FChains, Buffers.Queued.data(), FreshRender, Values());
  }

  // The chain becomes After's filters once Played frames of the playing
  // buffer were heard: fresh copies, the gain copy and the generator kept,
  // sought to the playing buffer's start and spliced SpliceLead frames
  // after the play point, as the engine's live update does.
  void Change(std::unique_ptr<TdDocument> After, int Played, int SpliceLead) {
    TdRenderChains Fresh = TdRenderChains::Make(After->Filters(), After->AmpFilter());
    FChains.LeftChain = std::move(Fresh.LeftChain);
    FChains.RightChain = std::move(Fresh.RightChain);
    FDocuments.push_back(std::move(After));
    const double T = FChains.GainCopy->CurrentTime() - 2.0 * FFrames / TWaveOut::SampleRate;
    SeekChains(FChains, T);
    const int Start = Played + SpliceLead;
    RenderNoise(FChains, Buffers.Playing.data(), Start, Values());
    RenderNoise(FChains, Buffers.Queued.data(), Start - FFrames, Values());
  }

  TFrames NextBuffer() {
    TFrames Out(Values());
    RenderNoise(FChains, Out.data(), FreshRender, Values());
    return Out;
  }

  int Values() const { return FFrames * TWaveOut::Channels; }

private:
  int FFrames;
  std::vector<std::unique_ptr<TdDocument>> FDocuments; // the curves the chains read
  TdRenderChains FChains;

public:
  TEngineBuffers Buffers;
};

// The engine holds what the reference rendered, and the device then plays
// those buffers and a next one that goes on as the reference does. Played
// frames of the playing buffer were heard before the change.
inline void ExpectPlaysAsReference(TPlayEngine& Engine, TTestWaveOut& Device,
                                   TLiveReference& Reference, int Played) {
  const TEngineBuffers After = EngineBuffers(Engine);
  EXPECT_TRUE(After.Playing == Reference.Buffers.Playing) << "the playing buffer differs";
  EXPECT_TRUE(After.Queued == Reference.Buffers.Queued) << "the queued buffer differs";
  const int Frames = Reference.Values() / TWaveOut::Channels;
  const int Writes = Device.Stats().Writes;
  Device.Advance(static_cast<std::size_t>(Frames - Played));
  ASSERT_TRUE(
      Device.WaitFor([Writes](const TTestWaveOut::TStats& S) { return S.Writes > Writes; }));
  Device.Advance(static_cast<std::size_t>(2 * Frames));
  Engine.Stop();
  TFrames Expected = Reference.Buffers.Playing;
  Expected.insert(Expected.end(), Reference.Buffers.Queued.begin(), Reference.Buffers.Queued.end());
  const TFrames Next = Reference.NextBuffer();
  Expected.insert(Expected.end(), Next.begin(), Next.end());
  const TFrames Heard = Device.Played();
  ASSERT_EQ(Heard.size(), Expected.size());
  EXPECT_TRUE(Heard == Expected) << "the device did not play the spliced sound";
}

} // namespace quellora
