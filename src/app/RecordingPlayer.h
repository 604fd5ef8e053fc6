// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays a recording as it is (the New from Recording dialog's Play), through
// an output device of its own, from its start to its end or until stopped.
// The frames are made before the stream starts, at the device's rate, so
// that the device's thread only copies them.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "synth/audio/WaveOut.h"

class QTimer;

namespace quellora {

struct Recording;

class RecordingPlayer : public QObject {
  Q_OBJECT

public:
  using DeviceFactory = std::function<std::unique_ptr<WaveOut>()>;
  // The end is looked for this often while playing.
  static constexpr int EndCheckMs = 50;

  // MakeDevice is called at the first play; none takes the sound card.
  explicit RecordingPlayer(DeviceFactory makeDevice = {}, QObject* parent = nullptr);
  ~RecordingPlayer() override;

  // Plays Recording from its start in place of whatever plays; false when
  // no device opens (failureText says why).
  bool play(const Recording& recording);
  void stop();
  bool isPlaying() const { return m_playing; }
  const QString& failureText() const { return m_failure; }
  // The device, once made.
  WaveOut* device() const { return m_device.get(); }

signals:
  // The playing ended: at the recording's end or by stop.
  void stopped();

private:
  static void render(void* instance, std::int16_t* frames, int count) noexcept;
  void prepareFrames(const Recording& recording, double rate, double padSeconds);
  void checkEnd();

  DeviceFactory m_makeDevice;
  std::unique_ptr<WaveOut> m_device;
  std::vector<std::int16_t> m_frames; // stereo, at the open stream's rate
  std::atomic<std::size_t> m_next{0}; // the frame the device takes next
  bool m_playing = false;
  QString m_failure;
  QTimer* m_endTimer = nullptr;
};

} // namespace quellora
