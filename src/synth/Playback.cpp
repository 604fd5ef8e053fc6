// SPDX-License-Identifier: MIT
#include "synth/Playback.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quellora {

PlayEngine::PlayEngine(std::unique_ptr<WaveOut> device) : m_device(std::move(device)) {}

PlayEngine::~PlayEngine() {
  // The stream has to end before the members go: m_engine is declared after m_device and so is
  // destroyed first, while the device's callback still holds a plain pointer to it.
  stop();
}

bool PlayEngine::deviceExists() {
  return m_device->deviceExists();
}

void PlayEngine::renderCallback(void* instance, std::int16_t* frames, int count) noexcept {
  // Runs on the device's thread; instance is the engine pointer that startWith passed to open.
  static_cast<Engine*>(instance)->process(frames, count);
}

// Each start makes a new engine, so the transport kept in the members is loaded into it here; the
// setters store their value at any time but forward it only while the stream runs.
void PlayEngine::applyTransport() {
  if (m_engine == nullptr)
    return;
  if (m_loopOn)
    m_engine->setLoop(m_loopStart, m_loopEnd);
  else
    m_engine->clearLoop();
  m_engine->setRate(m_rate);
  m_engine->setHold(m_hold);
  m_engine->setGainDb(m_gainDb);
}

void PlayEngine::startWith(double baseTime, const std::vector<const Filter*>& filters,
                           const Filter& ampFilter, std::int64_t soundFrames, std::uint32_t noise,
                           const NoiseSource& source) {
  if (m_playing)
    stop();
  m_playing = true;
  m_started = true;
  m_openFailed = false;
  // If the list is empty or the device fails, stop() then hands back the state given here, and the
  // noise sequence is not lost.
  m_stoppedNoise = noise;
  m_builder.clear();
  m_snapshot = m_builder.build(filters, ampFilter, source);
  // Nothing to play: no device is opened.
  if (filters.empty())
    return;
  // The engine is made for the device's rate, once the device has opened;
  // the callback reaches it through this pointer, set before the stream
  // starts.
  auto engine = std::make_unique<Engine>(WaveOut::SampleRate);
  Engine* slot = engine.get();
  if (!m_device->open(renderCallback, slot, m_bufferFrames)) {
    m_openFailed = true;
    return;
  }
  // A device that reports no rate counts as running at WaveOut::SampleRate. One that opened at
  // 48000 against an engine made for 44100 is closed and reopened with a new 48000 engine; closing
  // comes first because the assignment destroys the engine the callback points to.
  const double rate = m_device->openRate() > 0.0 ? m_device->openRate() : WaveOut::SampleRate;
  if (rate != slot->sampleRate()) {
    // Reopened for the engine at the device's rate.
    m_device->close();
    engine = std::make_unique<Engine>(rate);
    if (!m_device->open(renderCallback, engine.get(), m_bufferFrames)) {
      m_openFailed = true;
      return;
    }
  }
  m_engine = std::move(engine);
  // Transport, length and start position are all set before the stream starts, so the first
  // callback finds a complete engine.
  applyTransport();
  m_engine->setSoundFrames(soundFrames);
  m_engine->start(m_snapshot, baseTime, noise);
  if (!m_device->start()) {
    m_device->close();
    m_openFailed = true;
    return;
  }
  m_running = true;
}

std::uint32_t PlayEngine::stop() {
  if (!m_playing)
    return m_stoppedNoise;
  if (m_running) {
    m_device->stop();
    m_device->close();
    // Read only after the stream has stopped, when the callback no longer moves the generator on.
    m_stoppedNoise = m_engine->noise();
  } else if (m_device->isOpen()) {
    m_device->close();
  }
  m_running = false;
  m_playing = false;
  return m_stoppedNoise;
}

std::optional<double> PlayEngine::playingTime() {
  // Tests m_running rather than m_engine, since the engine outlives stop().
  if (!m_running)
    return std::nullopt;
  m_engine->collect();
  return m_engine->timeAt(m_device->heardFrames());
}

double PlayEngine::playedSeconds() {
  if (!m_running)
    return 0.0;
  // Counts output frames, not document time: 96000 frames heard at 48000 Hz give 2 seconds at any
  // rate, loop or hold.
  return static_cast<double>(m_device->heardFrames()) / m_engine->sampleRate();
}

bool PlayEngine::updateWith(const std::vector<const Filter*>& filters, const Filter& ampFilter,
                            const NoiseSource& source) {
  // Checked first, so that a bad width throws even when nothing plays and leaves the last snapshot
  // in place.
  if (!validSourceWidth(source.width))
    throw std::invalid_argument("a stereo width lies from 0 to 1");
  if (!m_running)
    return false;
  m_snapshot = m_builder.build(filters, ampFilter, source);
  m_engine->publish(m_snapshot);
  return true;
}

void PlayEngine::timeChanged(double t) {
  if (m_running)
    m_engine->seek(t);
}

void PlayEngine::setLoop(double start, double end) {
  m_loopOn = true;
  m_loopStart = start;
  m_loopEnd = end;
  if (m_running)
    m_engine->setLoop(start, end);
}

void PlayEngine::clearLoop() {
  m_loopOn = false;
  if (m_running)
    m_engine->clearLoop();
}

void PlayEngine::setRate(double rate) {
  // std::clamp would let a NaN through, so it becomes 1; a rate of -2 becomes 0.
  m_rate = std::isnan(rate) ? 1.0 : std::clamp(rate, 0.0, Engine::MaxRate);
  if (m_running)
    m_engine->setRate(m_rate);
}

void PlayEngine::setHold(bool hold) {
  m_hold = hold;
  if (m_running)
    m_engine->setHold(hold);
}

void PlayEngine::setGainDb(double gainDb) {
  m_gainDb = gainDb;
  if (m_running)
    m_engine->setGainDb(gainDb);
}

std::string PlayEngine::diagnosticText() const {
  if (!m_started)
    return {};
  return std::to_string(m_device->lateCallbacks()) + " late";
}

double PlayEngine::outputLatency() {
  return m_device->outputLatency();
}

std::string PlayEngine::failureText() {
  return m_device->failureText();
}

double PlayEngine::deviceRate() {
  return m_device->openRate();
}

void PlayEngine::selectDevice(const std::string& name) {
  m_device->selectDevice(name);
}

void PlayEngine::allowDeviceRate(bool allow) {
  m_device->allowDeviceRate(allow);
}

std::vector<WaveDevice> PlayEngine::devices() {
  return m_device->devices();
}

void PlayEngine::setBufferFrames(int frames) {
  m_bufferFrames = std::clamp(frames, WaveOut::MinBufferFrames, WaveOut::MaxBufferFrames);
}

void PlayEngine::enableTap(std::uint32_t capacityFrames) {
  // A second call keeps the first ring and its capacity. A start that failed also counts as
  // playing until stop().
  if (m_tap != nullptr || m_playing)
    return;
  m_tap = std::make_unique<SampleRing>(capacityFrames);
  m_device->setTap(m_tap.get());
}

std::optional<double> PlayEngine::fetchedFrameTime(std::uint64_t frame) {
  if (!m_running)
    return std::nullopt;
  // The same mapping as playingTime, but for a frame the caller names instead of the one now
  // heard.
  return m_engine->timeAt(frame);
}

} // namespace quellora
