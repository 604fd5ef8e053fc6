// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliProgress.h"

#include <ostream>
#include <string>

namespace quellora {

namespace {

// Draws a text progress bar that rewrites one line in place. update() stays silent until the
// elapsed time, scaled by total over done, predicts a long enough run, then passes each redraw
// that is due to draw(); finish(), which the destructor also calls, ends the line.
constexpr int BarWidth = 40;
constexpr std::chrono::milliseconds FirstLook{250};
constexpr std::chrono::milliseconds RedrawEvery{100};
constexpr double ShowAboveSeconds = 1.0;

} // namespace

ProgressBar::ProgressBar(std::ostream& err, bool enabled)
    : m_err(err), m_enabled(enabled), m_start(Clock::now()), m_lastDraw(m_start) {}

ProgressBar::~ProgressBar() {
  finish();
}

void ProgressBar::update(std::int64_t done, std::int64_t total) {
  if (!m_enabled || total <= 0)
    return;
  const Clock::time_point now = Clock::now();
  if (!m_shown) {
    const std::chrono::duration<double> elapsed = now - m_start;
    if (elapsed < FirstLook || done <= 0 || done >= total)
      return;
    // Assumes steady progress: 0.3 s spent on 200 of 1000 predicts 1.5 s, so the bar appears.
    const double expected =
        elapsed.count() * static_cast<double>(total) / static_cast<double>(done);
    if (expected < ShowAboveSeconds)
      return;
    m_shown = true;
  } else if (now - m_lastDraw < RedrawEvery && done < total) {
    // A call with done equal to total gets past this throttle, so a visible bar reaches 100%.
    return;
  }
  m_lastDraw = now;
  draw(done, total);
}

void ProgressBar::draw(std::int64_t done, std::int64_t total) {
  const int percent = static_cast<int>(done * 100 / total);
  const int filled = static_cast<int>(done * BarWidth / total);
  std::string line = "\rrendering [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(BarWidth - filled), '.');
  line += "] " + std::to_string(percent) + "%";
  m_err << line << std::flush;
}

void ProgressBar::finish() {
  if (!m_shown)
    return;
  // Cleared so that the destructor adds no second newline after an explicit finish().
  m_shown = false;
  m_err << '\n' << std::flush;
}

} // namespace quellora
