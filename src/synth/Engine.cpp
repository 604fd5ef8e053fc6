// SPDX-License-Identifier: MIT
#include "synth/Engine.h"

#include <algorithm>
#include <cmath>

#include "synth/EngineChains.h"
#include "synth/SampleFormats.h"

namespace quellora {

namespace {

// The 16-bit render's limit on v.
double limited(double v) {
  return std::clamp(v, -LimitedValue, LimitedValue);
}

} // namespace

// Both buffers hold two values per frame, left then right, and are allocated here because the
// audio thread may not allocate.
Engine::Engine(double sampleRate)
    : m_sampleRate(sampleRate), m_values(2 * MaxFrames), m_fade(2 * FadeFrames) {
  publishTransport();
}

// A set of chains belongs to one place at a time, the retired ring, the pending slot or m_chains,
// so each is deleted once. Process must have stopped, since m_chains is the audio thread's.
Engine::~Engine() {
  collect();
  delete m_pending.exchange(nullptr);
  delete m_chains;
}

// ------------------------------------------------------- publishing side

void Engine::publishTransport() {
  // The whole struct goes over at once, so the audio thread never pairs a new loop start with an
  // old loop end.
  m_transportBox.back() = m_transport;
  m_transportBox.publish();
}

void Engine::start(std::shared_ptr<const DesignSnapshot> snapshot, double t, std::uint32_t noise) {
  collect();
  delete m_pending.exchange(nullptr);
  delete m_chains;
  m_chains = new EngineChains(std::move(snapshot), m_sampleRate);
  m_chains->start(t, noise);
  // Everything the transport says holds from the first frame.
  m_transportBox.take();
  const Transport& now = m_transport;
  // A seek asked for before the start counts as done; otherwise the first boundary would jump away
  // from t.
  m_seekSerial = now.seekSerial;
  m_frame = 0;
  // No real frame has this number, so the block boundary at frame 0 is not taken for one already
  // handled.
  m_boundaryFrame = ~std::uint64_t{0};
  m_time = t;
  m_faded = FadeFrames;
  m_rate = effectiveRate(now);
  m_nextRate = m_rate;
  m_chains->setTimeRate(m_rate);
  m_gainTarget = std::pow(10.0, now.gainDb / 20.0);
  // The gain begins at its target with no ramp: -20 dB gives 0.1 from the first frame.
  m_gain = m_gainTarget;
  m_gainLeft = 0;
  m_soundFrames = now.soundFrames;
  m_loopOn = false;
  m_toJump = NoJump;
  // Must follow the setting of m_time and m_rate, from which it works out whether the loop's end
  // lies ahead and how many frames away it is.
  takeLoop(now);
  m_framesOut.store(0, std::memory_order_release);
  m_taken.store(0, std::memory_order_release);
  m_takenFrame.store(0, std::memory_order_release);
  m_anchorCount.store(0, std::memory_order_release);
  addAnchor(t);
}

void Engine::publish(std::shared_ptr<const DesignSnapshot> snapshot) {
  collect();
  handOver(new EngineChains(std::move(snapshot), m_sampleRate));
}

void Engine::replace(std::shared_ptr<const DesignSnapshot> snapshot, double t) {
  collect();
  auto* chains = new EngineChains(std::move(snapshot), m_sampleRate);
  chains->markReplacement(t);
  handOver(chains);
}

// The exchange settles ownership when both sides act at once: either the engine already has the
// old pointer and null comes back, or it comes back here and is deleted.
void Engine::handOver(EngineChains* chains) {
  // One the engine has not taken yet is never taken now.
  delete m_pending.exchange(chains, std::memory_order_acq_rel);
}

void Engine::collect() {
  EngineChains* chains = nullptr;
  while (m_retired.pop(chains))
    delete chains;
}

// The serial marks each seek as new, so that seeking twice to the same time jumps twice. Of
// several seeks before a block boundary, the last one counts.
void Engine::seek(double t) {
  m_transport.seekTime = t;
  ++m_transport.seekSerial;
  publishTransport();
}

void Engine::setLoop(double start, double end) {
  m_transport.loopOn = true;
  m_transport.loopStart = start;
  m_transport.loopEnd = end;
  publishTransport();
}

void Engine::clearLoop() {
  m_transport.loopOn = false;
  publishTransport();
}

void Engine::setRate(double rate) {
  // Not a number is caught first, as clamp would pass it through. A rate of 12 becomes 8 and -1
  // becomes 0.
  m_transport.rate = std::isnan(rate) ? 1.0 : std::clamp(rate, 0.0, MaxRate);
  publishTransport();
}

void Engine::setHold(bool hold) {
  m_transport.hold = hold;
  publishTransport();
}

void Engine::setGainDb(double gainDb) {
  m_transport.gainDb = std::isfinite(gainDb) ? gainDb : 0.0;
  publishTransport();
}

void Engine::setSoundFrames(std::int64_t frames) {
  m_transport.soundFrames = frames;
  // Kept a second time as an atomic because timeAt may run on any thread and cannot read the
  // transport.
  m_soundEnd.store(frames, std::memory_order_relaxed);
  publishTransport();
}

// Extends the line from the newest anchor at or before the frame. With an anchor at frame 1000,
// time 2.0 and rate 2 at 44100 Hz, frame 45100 gives 2.0 + 44100 * 2 / 44100 = 4.0.
std::optional<double> Engine::timeAt(std::uint64_t frame) const {
  const std::uint64_t count = m_anchorCount.load(std::memory_order_acquire);
  if (count == 0)
    return std::nullopt;
  // The silence after the sound's end stands where the sound ended (inside
  // a loop region, however long the silence).
  if (const std::int64_t end = m_soundEnd.load(std::memory_order_relaxed);
      end != NoEnd && frame > static_cast<std::uint64_t>(end))
    frame = static_cast<std::uint64_t>(end);
  // The newest few are read: older ones may be overwritten meanwhile.
  const std::uint64_t oldest = count > AnchorCount / 2 ? count - AnchorCount / 2 : 0;
  const Anchor* found = nullptr;
  // With 100 anchors written, this reads numbers 99 down to 68. If none is at or before the frame,
  // the oldest one read is used and the line runs backwards from it.
  for (std::uint64_t i = count; i-- > oldest;) {
    const Anchor& a = m_anchors[i % AnchorCount];
    found = &a;
    if (a.frame.load(std::memory_order_relaxed) <= frame)
      break;
  }
  // Each number becomes a double before the subtraction, since an unsigned difference would wrap
  // for a frame before the anchor.
  const double since = static_cast<double>(frame) -
                       static_cast<double>(found->frame.load(std::memory_order_relaxed));
  return found->time.load(std::memory_order_relaxed) +
         since * found->rate.load(std::memory_order_relaxed) / m_sampleRate;
}

std::uint32_t Engine::noise() const {
  return m_chains != nullptr ? m_chains->noise() : NoiseStartState;
}

// ------------------------------------------------------------ audio side

double Engine::effectiveRate(const Transport& t) const noexcept {
  // Hold does not touch the stored rate, so releasing it returns to the rate set before.
  return t.hold ? 0.0 : t.rate;
}

// Uses m_frame and m_rate as they stand, so callers update those first. The count is stored last
// with release order: a reader that sees the new count also sees the fields written before it.
void Engine::addAnchor(double time) noexcept {
  const std::uint64_t count = m_anchorCount.load(std::memory_order_relaxed);
  Anchor& a = m_anchors[count % AnchorCount];
  a.frame.store(m_frame, std::memory_order_relaxed);
  a.time.store(time, std::memory_order_relaxed);
  a.rate.store(m_rate, std::memory_order_relaxed);
  m_anchorCount.store(count + 1, std::memory_order_release);
}

// At 44100 Hz and rate 2, an end 0.5 s ahead is 11025 frames away. At rate 0 the end is never
// reached, hence NoJump; an end already reached gives 0, a jump at once.
std::int64_t Engine::framesToLoopEnd() const noexcept {
  if (!m_loopAhead || !(m_rate > 0.0))
    return NoJump;
  const double frames = std::round((m_loopEnd - m_time) * m_sampleRate / m_rate);
  if (!(frames > 0.0))
    return 0;
  // Compared before the cast, because converting a double too large for the integer is undefined.
  return frames < static_cast<double>(NoJump) ? static_cast<std::int64_t>(frames) : NoJump;
}

void Engine::takeLoop(const Transport& t) noexcept {
  m_loopOn = t.loopOn;
  m_loopStart = t.loopStart;
  m_loopEnd = t.loopEnd;
  // Zero frames marks a loop that does not act. At 44100 Hz a region of 0.01 s is 441 frames,
  // below MinLoopFrames, and stays at zero; one of 0.5 s gets 22050.
  m_loopFrames = 0;
  if (t.loopOn && std::isfinite(t.loopStart) && std::isfinite(t.loopEnd) &&
      t.loopEnd > t.loopStart) {
    const double length = std::round((t.loopEnd - t.loopStart) * m_sampleRate);
    if (length >= static_cast<double>(MinLoopFrames) && length < static_cast<double>(NoJump))
      m_loopFrames = static_cast<std::int64_t>(length);
  }
  // A playback past the end plays on.
  m_loopAhead = m_loopFrames > 0 && m_time < m_loopEnd;
  m_toJump = framesToLoopEnd();
}

void Engine::jumpTo(double t) noexcept {
  // The old sound goes on under the new one while it fades out.
  m_chains->render(m_fade.data(), FadeFrames);
  m_faded = 0;
  // Comes after the render above, which needs the chains still at their old place.
  m_chains->seek(t);
  m_time = t;
  addAnchor(t);
}

// Runs at a block boundary on the audio thread. The ring is checked for room before the pending
// slot is emptied; only this thread pushes to it, so the push at the end cannot fail.
void Engine::takeSnapshot() noexcept {
  if (m_frame < m_takeFrom.load(std::memory_order_relaxed))
    return;
  // The old copies must have somewhere to go; else the snapshot waits.
  if (m_pending.load(std::memory_order_relaxed) == nullptr || m_retired.full())
    return;
  // The window may have swapped in a newer snapshot since the check, so the pointer used is the
  // one the exchange returns.
  EngineChains* next = m_pending.exchange(nullptr, std::memory_order_acq_rel);
  if (next == nullptr)
    return;
  if (const std::optional<double> t = next->replacementTime()) {
    // The old design's continuation fades out under the new one.
    m_chains->render(m_fade.data(), FadeFrames);
    m_faded = 0;
    // Follows the fade's render, so that the new design's generator goes on from where those
    // frames left it.
    next->startAfter(*m_chains, *t);
    next->setTimeRate(m_rate);
    m_time = *t;
    addAnchor(*t);
    m_toJump = framesToLoopEnd();
  } else {
    next->takeOver(*m_chains);
  }
  // The old chains go back for the window's thread to delete in collect, as freeing memory here
  // could block.
  m_retired.push(m_chains);
  m_chains = next;
  m_taken.fetch_add(1, std::memory_order_acq_rel);
  m_takenFrame.store(m_frame, std::memory_order_release);
}

void Engine::applyTransport(const Transport& t) noexcept {
  m_soundFrames = t.soundFrames;
  // The block under way keeps its rate: the copies take the new one at
  // their next block.
  const double rate = effectiveRate(t);
  // Compared with m_nextRate, not m_rate, so that a rate already passed on but not yet in force is
  // not sent again.
  if (rate != m_nextRate) {
    m_nextRate = rate;
    m_chains->setTimeRate(rate);
  }
  const double gain = std::pow(10.0, t.gainDb / 20.0);
  if (gain != m_gainTarget) {
    m_gainTarget = gain;
    // The ramp lasts to the block's end and starts from the present gain, even amid an earlier
    // ramp. From 1.0 to 0.5 over 400 frames, the step is -0.00125. framesToBlockEnd is at least 1,
    // so the division holds.
    m_gainLeft = m_chains->framesToBlockEnd();
    m_gainStep = (m_gainTarget - m_gain) / m_gainLeft;
  }
  const bool loopChanged =
      t.loopOn != m_loopOn || t.loopStart != m_loopStart || t.loopEnd != m_loopEnd;
  // The jump comes first because takeLoop judges from the new m_time whether the loop's end lies
  // ahead. It runs even for an unchanged loop: a seek may cross the end either way.
  if (t.seekSerial != m_seekSerial) {
    m_seekSerial = t.seekSerial;
    jumpTo(t.seekTime);
    takeLoop(t);
  } else if (loopChanged) {
    takeLoop(t);
  }
}

// The order matters. The rate passed on at an earlier boundary takes force first, with an anchor
// so that timeAt follows it; then the snapshot is taken, so that a seek or rate from the transport
// acts on the new chains.
void Engine::takeBoundary() noexcept {
  m_boundaryFrame = m_frame;
  const bool rateChanged = m_nextRate != m_rate;
  if (rateChanged) {
    m_rate = m_nextRate;
    addAnchor(m_time);
  }
  takeSnapshot();
  if (m_transportBox.take())
    applyTransport(m_transportBox.current());
  // Away from rate 1 (or back to it) the frames to the loop's end follow
  // the time.
  if (m_rate != 1.0 || rateChanged)
    m_toJump = framesToLoopEnd();
}

void Engine::renderValues(int frames) noexcept {
  double* v = m_values.data();
  // Before the first start there is nothing to play.
  if (m_chains == nullptr) {
    std::fill(v, v + 2 * frames, 0.0);
    return;
  }
  int i = 0;
  while (i < frames) {
    // Comes before the run is measured, as it may replace the chains and change the distance to
    // the jump and the sound's end.
    if (m_chains->atBlockStart() && m_boundaryFrame != m_frame)
      takeBoundary();
    if (m_toJump <= 0) {
      jumpTo(m_loopStart);
      // At rate 1 each pass has the same whole number of frames, so rounding does not build up
      // over many loops.
      m_toJump = m_rate == 1.0 ? m_loopFrames : framesToLoopEnd();
    }
    // The run stops at whichever comes first: the end of the request, the block, the loop or the
    // sound. With 1000 frames asked for, 441 to the block's end and 300 to the jump, it is 300.
    std::int64_t run = std::min(frames - i, m_chains->framesToBlockEnd());
    run = std::min(run, m_toJump);
    if (m_soundFrames != NoEnd) {
      const std::int64_t left = m_soundFrames - static_cast<std::int64_t>(m_frame);
      // Past the sound's end the frame count goes on through the silence, while the chains and the
      // document time stand still.
      if (left <= 0) {
        std::fill(v + 2 * i, v + 2 * frames, 0.0);
        m_frame += static_cast<std::uint64_t>(frames - i);
        return;
      }
      run = std::min(run, left);
    }
    const int n = static_cast<int>(run);
    double* out = v + 2 * i;
    m_chains->render(out, n);
    // m_faded outlives the run, so a fade cut by a block's end or the buffer's goes on in the next
    // run. Its 257 frames take w from 0/256 to 256/256, so the first is all old sound and the last
    // all new.
    for (int k = 0; k < n && m_faded < FadeFrames; ++k, ++m_faded) {
      const double w = m_faded / 256.0;
      out[2 * k] = m_fade[2 * m_faded] * (1.0 - w) + out[2 * k] * w;
      out[2 * k + 1] = m_fade[2 * m_faded + 1] * (1.0 - w) + out[2 * k + 1] * w;
    }
    if (m_gainLeft > 0 || m_gain != 1.0) {
      for (int k = 0; k < n; ++k) {
        // The last step sets the target itself, so rounding in the added steps leaves no error.
        // From 0 to 1 in 4 frames: 0.25, 0.5, 0.75, then 1.
        if (m_gainLeft > 0 && --m_gainLeft == 0)
          m_gain = m_gainTarget;
        else if (m_gainLeft > 0)
          m_gain += m_gainStep;
        out[2 * k] *= m_gain;
        out[2 * k + 1] *= m_gain;
      }
    }
    // NoJump is a marker, and counting it down would make it look like a real distance.
    if (m_toJump != NoJump)
      m_toJump -= n;
    m_time += n * m_rate / m_sampleRate;
    m_frame += static_cast<std::uint64_t>(n);
    i += n;
  }
}

// A call for 10000 frames is rendered as 4096, 4096 and 1808. The frame count is published after
// store, so frames() does not count a piece before it is in the caller's buffer.
template <class Store> void Engine::renderInPieces(int frames, Store&& store) noexcept {
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, MaxFrames);
    renderValues(n);
    store(done, n);
    done += n;
    m_framesOut.store(m_frame, std::memory_order_release);
  }
}

void Engine::process(std::int16_t* out, int frames) noexcept {
  renderInPieces(frames, [&](int done, int n) {
    // k counts single values, not frames, so it runs to 2 * n and the piece starts at 2 * done.
    for (int k = 0; k < 2 * n; ++k)
      out[2 * done + k] = quantiseSample16(limited(m_values[static_cast<std::size_t>(k)]));
  });
}

// Unlike the 16-bit version, this does not pass the values through limited first.
void Engine::process(float* left, float* right, int frames) noexcept {
  renderInPieces(frames, [&](int done, int n) {
    for (int k = 0; k < n; ++k) {
      left[done + k] = quantiseSampleFloat(m_values[2 * static_cast<std::size_t>(k)]);
      right[done + k] = quantiseSampleFloat(m_values[2 * static_cast<std::size_t>(k) + 1]);
    }
  });
}

void Engine::processInterleaved(float* out, int frames) noexcept {
  renderInPieces(frames, [&](int done, int n) {
    for (int k = 0; k < 2 * n; ++k)
      out[2 * done + k] = quantiseSampleFloat(m_values[static_cast<std::size_t>(k)]);
  });
}

} // namespace quellora
