/*
 * Draws a one-line progress bar, but only for work that looks likely to take long. Update decides
 * whether to draw, Draw rewrites the line in place after a carriage return, and Finish ends it.
 */
#include "cli/dpCliProgress.h"

#include <ostream>
#include <string>

namespace quellora {

namespace {

constexpr int BarWidth = 40;
constexpr std::chrono::milliseconds FirstLook{250};
constexpr std::chrono::milliseconds RedrawEvery{100};
constexpr double ShowAboveSeconds = 1.0;

} // namespace

TdProgressBar::TdProgressBar(std::ostream& Err, bool Enabled)
    : FErr(Err), FEnabled(Enabled), FStart(TClock::now()), FLastDraw(FStart) {}

TdProgressBar::~TdProgressBar() {
  Finish();
}

void TdProgressBar::Update(std::int64_t Done, std::int64_t Total) {
  if (!FEnabled || Total <= 0)
    return;
  const TClock::time_point Now = TClock::now();
  if (!FShown) {
    const std::chrono::duration<double> Elapsed = Now - FStart;
    if (Elapsed < FirstLook || Done <= 0 || Done >= Total)
      return;
    // Assumes steady speed: 0.3 s for 10 of 100 predicts 3 s, enough to show the bar.
    const double Expected =
        Elapsed.count() * static_cast<double>(Total) / static_cast<double>(Done);
    if (Expected < ShowAboveSeconds)
      return;
    FShown = true;
  } else if (Now - FLastDraw < RedrawEvery && Done < Total) {
    // The final update passes this limit, so 100% is drawn.
    return;
  }
  FLastDraw = Now;
  Draw(Done, Total);
}

void TdProgressBar::Draw(std::int64_t Done, std::int64_t Total) {
  const int Percent = static_cast<int>(Done * 100 / Total);
  // Rounds down: 1 of 3 fills 13 of 40 cells.
  const int Filled = static_cast<int>(Done * BarWidth / Total);
  std::string Line = "\rrendering [";
  Line.append(static_cast<std::size_t>(Filled), '#');
  Line.append(static_cast<std::size_t>(BarWidth - Filled), '.');
  Line += "] " + std::to_string(Percent) + "%";
  FErr << Line << std::flush;
}

void TdProgressBar::Finish() {
  if (!FShown)
    return;
  // Keeps a second call, such as the destructor's, from adding another newline.
  FShown = false;
  FErr << '\n' << std::flush;
}

} // namespace quellora
