// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A progress bar for long renders, drawn on one terminal line of stderr.

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace quellora {

class ProgressBar {
public:
  // Draws nothing unless Enabled (stderr is a terminal).
  ProgressBar(std::ostream& err, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The bar appears only once the whole render looks like taking more than
  // about a second, and is redrawn at most ten times a second.
  void update(std::int64_t done, std::int64_t total);
  // Ends the bar's line, if it was drawn.
  void finish();

private:
  using Clock = std::chrono::steady_clock;
  void draw(std::int64_t done, std::int64_t total);

  std::ostream& m_err;
  bool m_enabled;
  bool m_shown = false;
  Clock::time_point m_start;
  Clock::time_point m_lastDraw;
};

} // namespace quellora
