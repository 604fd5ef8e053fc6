#pragma once
// A progress bar for long renders, drawn on one terminal line of stderr.

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace quellora {

class TdProgressBar {
public:
  // Draws nothing unless Enabled (stderr is a terminal).
  TdProgressBar(std::ostream& Err, bool Enabled);
  ~TdProgressBar();
  TdProgressBar(const TdProgressBar&) = delete;
  TdProgressBar& operator=(const TdProgressBar&) = delete;

  // The bar appears only once the whole render looks like taking more than
  // about a second, and is redrawn at most ten times a second.
  void Update(std::int64_t Done, std::int64_t Total);
  // Ends the bar's line, if it was drawn.
  void Finish();

private:
  using TClock = std::chrono::steady_clock;
  void Draw(std::int64_t Done, std::int64_t Total);

  std::ostream& FErr;
  bool FEnabled;
  bool FShown = false;
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
};

} // namespace quellora
