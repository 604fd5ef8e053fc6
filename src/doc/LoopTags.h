// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loop points in FLAC and Ogg files as the tags LOOPSTART and LOOPLENGTH
// (in frames), the form samplers and game engines read. libsndfile writes
// only its fixed set of comment fields, so the file is written with a
// placeholder comment of fixed length, and once libsndfile has finished it
// the comment block is rewritten in place, at the same size, to hold the
// two loop tags.

#include <cstdint>
#include <string>

namespace quellora {

// The comment to give libsndfile before the first frame is written.
std::string loopTagPlaceholder();

// Replaces the comments of the finished FLAC (Flac set) or Ogg Vorbis /
// Opus file open on Fd with LOOPSTART=Start and
// LOOPLENGTH=Length. Throws std::runtime_error when the file holds no
// comment block of the placeholder's size.
void writeLoopTags(int fd, bool flac, std::int64_t start, std::int64_t length);

} // namespace quellora
