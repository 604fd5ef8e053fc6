// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What New from Recording is asked for, and what it makes of it: the
// recording read, its spectrogram for the map strip and the matched design.

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/RecordingMatch.h"
#include "doc/Spectrogram.h"

namespace quellora {

// The file, the stretch of it and the settings of the match.
struct RecordingChoice {
  QString path;
  double start = 0.0;
  std::optional<double> duration; // none: to the file's end
  MatchSettings settings;

  // The same stretch of the same file.
  bool readsAsThe(const RecordingChoice& other) const;
};

// A recording read and analysed, and the design matched to it when asked.
struct RecordingOutcome {
  RecordingChoice choice;
  std::shared_ptr<const Recording> recording;
  std::shared_ptr<const Spectrogram> spectrogram;
  std::unique_ptr<Document> design; // none when only analysed
  std::vector<std::string> notes;
};

// The grid a whole recording's spectrogram is gathered on: short columns
// (a few thousand over its length at most) from time 0 at its first sample.
AnalysisRequest recordingGrid(const Recording& recording);

// The nodes of all of Design's curves, the amplitude's included.
int nodeCount(const Document& design);
// "1 filter, 22 nodes": what a design is made of.
QString designCounts(const Document& design);

} // namespace quellora
