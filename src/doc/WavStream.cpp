// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/WavStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "doc/Document.h"

namespace quellora {

namespace {

// Renders a document as a WAV byte stream written strictly forwards. All checks and the renderer's
// construction come before the header, whose sizes follow from the frame count alone. A loop then
// renders one buffer of stereo values, counts its clips, turns it into bytes and writes them,
// until the count is reached or the caller cancels.
constexpr int Channels = 2;
constexpr std::int64_t HeaderBytes = 44;
constexpr int FormatPcm = 1;
constexpr int FormatFloat = 3;

// Size is at most 4, since the value has 32 bits; higher bytes are dropped. 0x1234 at size 2
// becomes 34 12.
void putLittleEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The canonical 44-byte header.
std::string wavHeader(std::int64_t frames, int sampleRate, SampleBits bits, int fileChannels) {
  const int bytesPerFrame = fileChannels * sampleBytes(bits);
  // The narrowing loses nothing only because renderWavStream limits the frame count first. 48000
  // stereo frames at 16 bits give 192000 here and 192036 in the RIFF size, which leaves out its
  // own first 8 bytes.
  const auto dataBytes = static_cast<std::uint32_t>(frames * bytesPerFrame);
  std::string header = "RIFF";
  putLittleEndian(header, static_cast<std::uint32_t>(HeaderBytes - 8) + dataBytes, 4);
  header += "WAVEfmt ";
  putLittleEndian(header, 16, 4); // format chunk size
  putLittleEndian(header, bits == SampleBits::Float32 ? FormatFloat : FormatPcm, 2);
  putLittleEndian(header, static_cast<std::uint32_t>(fileChannels), 2);
  putLittleEndian(header, static_cast<std::uint32_t>(sampleRate), 4);
  putLittleEndian(header, static_cast<std::uint32_t>(sampleRate * bytesPerFrame), 4);
  putLittleEndian(header, static_cast<std::uint32_t>(bytesPerFrame), 2);
  putLittleEndian(header, static_cast<std::uint32_t>(8 * sampleBytes(bits)), 2);
  header += "data";
  putLittleEndian(header, dataBytes, 4);
  return header;
}

// A failed stream stays failed, so testing after each write ends the render at the first buffer
// whose loss the stream notices.
void writeOrThrow(std::ostream& out, const std::string& bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write the sound");
}

// Appends one sample of value V in the stream's format.
void putSample(std::string& bytes, double v, SampleBits bits) {
  switch (bits) {
  case SampleBits::Bits16:
    putLittleEndian(bytes, static_cast<std::uint16_t>(quantiseSample16(v)), 2);
    break;
  case SampleBits::Bits24:
    // The unsigned cast keeps the two's complement bits, so -1 goes out as FF FF FF.
    putLittleEndian(bytes, static_cast<std::uint32_t>(quantiseSample24(v)), 3);
    break;
  case SampleBits::Float32: {
    const float f = quantiseSampleFloat(v);
    std::uint32_t word;
    // Copies the float's bits instead of converting its value: 1.0 becomes the word 0x3F800000,
    // written as 00 00 80 3F.
    std::memcpy(&word, &f, sizeof(word));
    putLittleEndian(bytes, word, 4);
    break;
  }
  }
}

} // namespace

bool renderWavStream(Document& doc, std::ostream& out, double start, double duration,
                     const RenderControl& control) {
  RenderSettings settings;
  settings.start = start;
  settings.duration = duration;
  return renderWavStream(doc, out, settings, control);
}

bool renderWavStream(Document& doc, std::ostream& out, const RenderSettings& settings,
                     const RenderControl& control, std::optional<ClipReport>* clips) {
  checkRenderSettings(settings, AudioFileType::Wav);
  if (settings.level.mode != LevelMode::Off || settings.loopFade > 0.0)
    throw std::invalid_argument("a stream cannot be normalised or looped; write a file instead");
  if (settings.broadcast)
    throw std::invalid_argument("a stream carries no Broadcast WAV chunk; write a file instead");
  const std::int64_t total = renderFrameCount(settings.duration, settings.sampleRate);
  // A RIFF stream counts its size in 32 bits.
  const std::int64_t maxFrames =
      (0xFFFFFFFFLL - HeaderBytes) / (settings.channels * sampleBytes(settings.bits));
  // For 16-bit stereo the limit is 4294967251 / 4, rounded down to 1073741812 frames. Beyond it
  // the sizes in the header would wrap.
  if (total > maxFrames)
    throw std::invalid_argument("a WAV stream holds at most " + std::to_string(maxFrames) +
                                " frames; write a file, which turns into RF64");
  // Declared before the renderer so that it is destroyed after it: the document played may be the
  // one held here.
  std::unique_ptr<Document> varied;
  Document& played = documentToRender(doc, settings, varied);
  DocumentRenderer renderer(played, settings.start, settings.sampleRate, settings.seed);
  const ValueRange range = valueRangeOf(settings, AudioFileType::Wav);
  ClipCount count;
  // Nothing has been written up to here, so any exception thrown earlier leaves the output
  // untouched.
  writeOrThrow(out, wavHeader(total, settings.sampleRate, settings.bits, settings.channels));
  // Mono takes the left sample of every frame.
  const std::int64_t stride = Channels / settings.channels;
  std::vector<double> values(static_cast<std::size_t>(RenderBufferFrames * Channels));
  std::string bytes;
  std::int64_t done = 0;
  if (control.onProgress)
    control.onProgress(done, total);
  while (done < total) {
    // Tested once per buffer. The header and the buffers already written stay in the output, and
    // Clips is left as it was.
    if (control.cancel && control.cancel->load())
      return false;
    const std::int64_t frames = std::min<std::int64_t>(RenderBufferFrames, total - done);
    renderer.nextValues(values.data(), static_cast<int>(frames), range);
    if (range == ValueRange::Limited)
      count.addLimited(values.data(), static_cast<std::size_t>(frames));
    else
      count.addAboveFullScale(values.data(), static_cast<std::size_t>(frames), 1.0);
    bytes.clear();
    // The buffer holds left and right in turn. Stereo has stride 1 and takes every value; mono has
    // stride 2 and takes values 0, 2, 4 and so on.
    for (std::int64_t i = 0; i < frames * settings.channels; ++i)
      putSample(bytes, values[static_cast<std::size_t>(i * stride)], settings.bits);
    writeOrThrow(out, bytes);
    done += frames;
    if (control.onProgress)
      control.onProgress(done, total);
  }
  // The stream may still hold bytes back, so a failure to deliver the last ones can show only
  // after this flush.
  out.flush();
  if (!out)
    throw std::runtime_error("cannot write the sound");
  if (clips)
    *clips = clipReportOf(played, settings, AudioFileType::Wav, count);
  return true;
}

} // namespace quellora
