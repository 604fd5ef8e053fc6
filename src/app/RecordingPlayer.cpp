// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordingPlayer.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/PreferencesDialog.h"
#include "doc/RecordingMatch.h"
#include "synth/audio/PortAudioOut.h"

namespace quellora {

namespace {

// Plays a recording by turning all of it into stereo 16-bit frames first and then letting an
// output device pull them. play() opens the device, since only then is its rate known, fills the
// frames and starts the stream. The device calls render, which copies and advances m_next; a timer
// on the player's thread watches that counter and stops at the end. The frames may change only
// while no stream runs.
constexpr int BufferFrames = 1024;
constexpr double Int16Scale = 32767.0;

std::int16_t toInt16(double value) {
  // Clamping comes first, so a peak of 1.5 becomes 32767 instead of wrapping round.
  return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * Int16Scale));
}

} // namespace

RecordingPlayer::RecordingPlayer(DeviceFactory makeDevice, QObject* parent)
    : QObject(parent), m_makeDevice(std::move(makeDevice)) {
  if (!m_makeDevice)
    m_makeDevice = [] { return std::make_unique<PortAudioOut>(); };
  m_endTimer = new QTimer(this);
  m_endTimer->setInterval(EndCheckMs);
  connect(m_endTimer, &QTimer::timeout, this, &RecordingPlayer::checkEnd);
}

RecordingPlayer::~RecordingPlayer() {
  // The stream has to end before the frames it reads are destroyed. stop() is not used, so no
  // signal leaves a dying object.
  if (m_device && m_device->isOpen()) {
    m_device->stop();
    m_device->close();
  }
}

void RecordingPlayer::render(void* instance, std::int16_t* frames, int count) noexcept {
  auto* player = static_cast<RecordingPlayer*>(instance);
  const std::size_t total = player->m_frames.size() / WaveOut::Channels;
  const std::size_t next = player->m_next.load(std::memory_order_relaxed);
  // With 1000 frames in all, 900 taken and 256 asked for, 100 are copied and 156 filled with
  // silence. The counter never passes the total, so the subtraction cannot wrap.
  const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(count), total - next);
  std::copy_n(player->m_frames.data() + next * WaveOut::Channels, taken * WaveOut::Channels,
              frames);
  std::fill(frames + taken * WaveOut::Channels, frames + count * WaveOut::Channels, 0);
  player->m_next.store(next + taken, std::memory_order_release);
}

void RecordingPlayer::prepareFrames(const Recording& recording, double rate, double padSeconds) {
  // Linear interpolation between the recording's samples: a preview, not
  // a render.
  const std::vector<float>& samples = recording.samples;
  const double step = recording.sampleRate / rate;
  // Needs at least one sample, which play() checks. Five samples at half the device's rate give a
  // step of 0.5 and 9 frames, the last exactly on the last sample.
  const auto count = static_cast<std::size_t>(std::floor((samples.size() - 1) / step)) + 1;
  const auto pad = static_cast<std::size_t>(std::ceil(padSeconds * rate));
  m_frames.assign((count + pad) * WaveOut::Channels, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const double at = static_cast<double>(i) * step;
    const auto j = std::min(static_cast<std::size_t>(at), samples.size() - 1);
    const double part = at - static_cast<double>(j);
    const double next = j + 1 < samples.size() ? samples[j + 1] : samples[j];
    const std::int16_t value = toInt16(samples[j] + (next - samples[j]) * part);
    m_frames[i * WaveOut::Channels] = value;
    m_frames[i * WaveOut::Channels + 1] = value;
  }
}

bool RecordingPlayer::play(const Recording& recording) {
  // Ends the old stream before its frames are overwritten.
  stop();
  m_failure.clear();
  if (recording.samples.empty() || recording.sampleRate <= 0)
    return false;
  if (!m_device) {
    m_device = m_makeDevice();
    m_device->allowDeviceRate(true);
  }
  // The output the window plays through, as Preferences chose it (read at
  // each play: Preferences may have changed it since).
  m_device->selectDevice(PlaybackPreferences::load().device.toStdString());
  if (!m_device->deviceExists() || !m_device->open(&RecordingPlayer::render, this, BufferFrames)) {
    const std::string why = m_device->failureText();
    m_failure = why.empty() ? QString("no audio output device") : QString::fromStdString(why);
    return false;
  }
  const double rate = m_device->openRate() > 0.0 ? m_device->openRate() : WaveOut::SampleRate;
  // The silence after the end lets the device play out what it holds.
  prepareFrames(recording, rate, m_device->outputLatency());
  m_next.store(0, std::memory_order_release);
  if (!m_device->start()) {
    const std::string why = m_device->failureText();
    m_failure =
        why.empty() ? QString("the audio output did not start") : QString::fromStdString(why);
    // m_playing is not set yet, so stop() would do nothing.
    m_device->close();
    return false;
  }
  m_playing = true;
  m_endTimer->start();
  return true;
}

void RecordingPlayer::stop() {
  if (!m_playing)
    return;
  m_endTimer->stop();
  m_device->stop();
  m_device->close();
  // Cleared before the signal, so that its receivers find the player idle.
  m_playing = false;
  emit stopped();
}

void RecordingPlayer::checkEnd() {
  if (m_next.load(std::memory_order_acquire) * WaveOut::Channels >= m_frames.size())
    stop();
}

} // namespace quellora
