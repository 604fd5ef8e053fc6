// SPDX-License-Identifier: MIT
#pragma once
// Follows the host's transport: play and stop from its flags, and a jump of
// its song position (one that the frames played do not explain) as a seek.
// Between jumps the design runs at its own rate, so a rate other than 1
// leaves the song position behind as it would a tape.

#include <cstdint>
#include <optional>

namespace quellora {

class TransportFollower {
public:
  explicit TransportFollower(double sampleRate) : m_sampleRate(sampleRate) {}

  // The engine plays from the start again (a reset, another design): it
  // stands at song position 0 until the host's position says otherwise.
  void restart() { m_position = 0.0; }
  // A transport the host reports; Seconds is its song position when it has
  // one. Returns the document time to seek to when the position jumped.
  std::optional<double> update(bool playing, std::optional<double> seconds);
  // The host stopped: nothing plays and the engine stands still.
  bool stopped() const { return !m_playing; }
  // Frames the engine played.
  void advance(std::uint32_t frames);

private:
  // A position this close to the expected one is the same (hosts round it).
  static constexpr double Tolerance = 0.001;

  double m_sampleRate;
  bool m_playing = true;
  // The song position the engine's sound stands at.
  double m_position = 0.0;
};

} // namespace quellora
