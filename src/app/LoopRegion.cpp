// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LoopRegion.h"

#include <algorithm>
#include <cmath>

namespace quellora {

// Holds a loop region whose start never lies after its end: the setters order their times first,
// and update stores them and emits changed once, only when something differs.
void LoopRegion::setRegion(double from, double to) {
  if (!std::isfinite(from) || !std::isfinite(to))
    return;
  update(std::min(from, to), std::max(from, to), m_on);
}

void LoopRegion::setStart(double time) {
  if (std::isfinite(time))
    update(time, std::max(m_end, time), m_on);
}

void LoopRegion::setEnd(double time) {
  if (std::isfinite(time))
    update(std::min(m_start, time), time, m_on);
}

void LoopRegion::setOn(bool on) {
  update(m_start, m_end, on);
}

void LoopRegion::clear() {
  update(0.0, 0.0, false);
}

void LoopRegion::assign(double start, double end, bool on) {
  // Unusable times, such as a start of 5 with an end of 3, give no region and loop off; they are
  // not swapped.
  if (std::isfinite(start) && std::isfinite(end) && start <= end)
    update(start, end, on);
  else
    update(0.0, 0.0, false);
}

void LoopRegion::update(double start, double end, bool on) {
  if (start == m_start && end == m_end && on == m_on)
    return;
  m_start = start;
  m_end = end;
  m_on = on;
  emit changed();
}

} // namespace quellora
