// SPDX-License-Identifier: MIT
#include "StateStream.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace quellora {

// Moves a whole state between a host's stream and memory by looping over partial reads and writes,
// and reports a stream error, an impossible byte count or lack of memory as failure.
std::optional<std::string> readStream(const clap_istream* stream, std::size_t limit) {
  if (!stream || !stream->read)
    return std::nullopt;
  constexpr std::size_t Chunk = 64 * 1024;
  std::string text;
  try {
    for (;;) {
      const std::size_t at = text.size();
      // One byte past the limit tells a stream that holds more.
      const std::size_t want = std::min(Chunk, limit + 1 - at);
      text.resize(at + want);
      const std::int64_t got = stream->read(stream, text.data() + at, want);
      if (got < 0 || static_cast<std::uint64_t>(got) > want)
        return std::nullopt;
      // Cuts the text back from the room offered to the bytes that came.
      text.resize(at + static_cast<std::size_t>(got));
      // Zero marks the end; an empty stream gives an empty text, not a failure.
      if (got == 0)
        return text;
      if (text.size() > limit)
        return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool writeStream(const clap_ostream* stream, const char* data, std::size_t size) {
  if (!stream || !stream->write)
    return false;
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t wrote = stream->write(stream, data + done, size - done);
    // A write that takes nothing counts as failure, or the loop might never end.
    if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > size - done)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

} // namespace quellora
