// SPDX-License-Identifier: MIT
#pragma once
// A host's state streams, read and written whole (the state is the
// document's text).

#include <clap/stream.h>

#include <cstddef>
#include <optional>
#include <string>

namespace quellora {

// Everything Stream holds, up to Limit bytes; nothing when it fails or
// holds more.
std::optional<std::string> readStream(const clap_istream* stream, std::size_t limit);
// Writes Size bytes of Data, however the stream splits them; false when it
// fails or stops taking them.
bool writeStream(const clap_ostream* stream, const char* data, std::size_t size);

} // namespace quellora
