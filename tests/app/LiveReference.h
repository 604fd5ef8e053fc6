#pragma once
// What the window's playback must play when its chain changes while playing
// (a filter muted, soloed, moved): the engine's own snapshots, copied, played
// offline from the start, the latest taking over where the engine took it.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "doc/Document.h"
#include "synth/EngineChains.h"
#include "synth/Playback.h"
#include "synth/SampleFormats.h"
#include "synth/audio/TestWaveOut.h"

namespace quellora {

using Frames = std::vector<std::int16_t>;

class LiveReference {
public:
  // The sound of Engine's snapshot as it started at baseTime from the
  // generator state Noise.
  LiveReference(const PlayEngine& engine, double baseTime, std::uint32_t noise)
      : m_baseTime(baseTime), m_noise(noise), m_first(copyOf(*engine.snapshot())),
        m_latest(m_first) {}

  // The engine's latest snapshot, published after a change: the one it
  // takes at its next block boundary.
  void change(const PlayEngine& engine) { m_latest = copyOf(*engine.snapshot()); }

  // Whether the latest snapshot is the design of Heard.
  bool isDesignOf(const Document& heard) const {
    if (static_cast<int>(m_latest->filters.size()) != heard.filterCount())
      return false;
    for (int j = 0; j < heard.filterCount(); ++j)
      if (!sameDesign(*m_latest->filters[static_cast<std::size_t>(j)].filter, heard.filter(j)))
        return false;
    return sameDesign(*m_latest->amplitude, heard.ampFilter());
  }

  // The first Count frames, the latest snapshot taking over at frame
  // TakenAt (none when it is the first).
  Frames frames(std::uint64_t count, std::uint64_t takenAt, double rate) const {
    EngineChains a(m_first, rate);
    a.start(m_baseTime, m_noise);
    std::vector<double> v(2 * count);
    std::uint64_t done = 0;
    if (m_latest != m_first) {
      for (; done < takenAt;) {
        const auto n = std::min<std::uint64_t>(takenAt - done,
                                               static_cast<std::uint64_t>(a.framesToBlockEnd()));
        a.render(v.data() + 2 * done, static_cast<int>(n));
        done += n;
      }
      EngineChains b(m_latest, rate);
      b.takeOver(a);
      b.render(v.data() + 2 * done, static_cast<int>(count - done));
    } else {
      a.render(v.data(), static_cast<int>(count));
    }
    Frames out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      out[i] = quantiseSample16(std::clamp(v[i], -LimitedValue, LimitedValue));
    return out;
  }

private:
  // A copy with curves of its own (the engine's copies read the
  // snapshot's), keys kept, and one copy for a filter the snapshots share.
  std::shared_ptr<const DesignSnapshot> copyOf(const DesignSnapshot& s) {
    auto copy = std::make_shared<DesignSnapshot>();
    for (const SnapshotFilter& f : s.filters)
      copy->filters.push_back({f.key, copyOf(*f.filter)});
    copy->amplitude = copyOf(*s.amplitude);
    copy->source = s.source;
    return copy;
  }
  std::shared_ptr<const Filter> copyOf(const Filter& f) {
    std::shared_ptr<Filter>& slot = m_copies[&f];
    if (slot == nullptr) {
      slot = std::make_shared<Filter>();
      copyDesign(f, *slot);
    }
    return slot;
  }

  double m_baseTime;
  std::uint32_t m_noise;
  std::map<const Filter*, std::shared_ptr<Filter>> m_copies;
  std::shared_ptr<const DesignSnapshot> m_first;
  std::shared_ptr<const DesignSnapshot> m_latest;
};

// After More frames more, asked for in buffers of 256 frames, the device
// played what the reference renders; the engine is stopped.
inline void expectPlaysAsReference(PlayEngine& engine, TestWaveOut& device,
                                   const LiveReference& reference, int more) {
  for (int done = 0; done < more; done += 256)
    ASSERT_EQ(device.pull(256), 256u);
  engine.stop();
  const Frames heard = device.played();
  const Frames expected =
      reference.frames(heard.size() / 2, engine.engine()->lastTakenFrame(), engine.playbackRate());
  EXPECT_TRUE(heard == expected) << "the device did not play the design's snapshots";
}

} // namespace quellora
