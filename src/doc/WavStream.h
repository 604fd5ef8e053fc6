// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rendering a document as a WAV stream to an output stream that cannot seek
// (a pipe to a player, standard output): the header is written first with
// the exact sizes, since the frame count is known before the first frame.

#include <optional>
#include <ostream>

#include "doc/RenderFile.h"

namespace quellora {

// Writes exactly the bytes renderToFile writes to a .wav file for the same
// arguments. Returns false when cancelled (the stream then ends early).
// Throws std::invalid_argument for a bad or too long duration and
// std::runtime_error when the document plays nothing or Out fails.
bool renderWavStream(Document& doc, std::ostream& out, double start, double duration,
                     const RenderControl& control = {});

// The same at the rate, bit depth, channels, seed and curve variation of
// Settings (a level and a loop need the whole render first, and a bext chunk
// a file: they are refused here with std::invalid_argument). At 16 bits the
// bytes are those of a .wav file;
// 24-bit samples go in 3 bytes, float ones in 4 with the IEEE float format
// tag, both from the values with headroom (16 bits keep the limit). Clips,
// when given, takes what a file of the same render would report.
bool renderWavStream(Document& doc, std::ostream& out, const RenderSettings& settings,
                     const RenderControl& control = {}, std::optional<ClipReport>* clips = nullptr);

} // namespace quellora
