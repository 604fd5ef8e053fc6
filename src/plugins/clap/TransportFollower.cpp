// SPDX-License-Identifier: MIT
#include "TransportFollower.h"

#include <cmath>

namespace quellora {

std::optional<double> TransportFollower::update(bool playing, std::optional<double> seconds) {
  m_playing = playing;
  // A position that moves while the host stands still is taken when it plays.
  if (!playing || !seconds || !std::isfinite(*seconds))
    return std::nullopt;
  if (std::abs(*seconds - m_position) <= Tolerance)
    return std::nullopt;
  m_position = *seconds;
  // Before the song's start (a pre-roll) the design stands at its start.
  return m_position > 0.0 ? m_position : 0.0;
}

void TransportFollower::advance(std::uint32_t frames) {
  m_position += frames / m_sampleRate;
}

} // namespace quellora
