#include "doc/dpWavStream.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int Channels = 2;
constexpr int BytesPerSample = 2;
constexpr std::int64_t BytesPerFrame = Channels * BytesPerSample;
constexpr std::int64_t HeaderBytes = 44;
// A RIFF file counts its size in 32 bits.
constexpr std::int64_t MaxFrames = (0xFFFFFFFFLL - HeaderBytes) / BytesPerFrame;

void PutLittleEndian(std::string& Bytes, std::uint32_t Value, int Size) {
  for (int I = 0; I < Size; ++I)
    Bytes += static_cast<char>((Value >> (8 * I)) & 0xFF);
}

// The canonical 44-byte header of 16-bit PCM stereo.
std::string WavHeader(std::int64_t Frames) {
  const auto DataBytes = static_cast<std::uint32_t>(Frames * BytesPerFrame);
  std::string Header = "RIFF";
  PutLittleEndian(Header, static_cast<std::uint32_t>(HeaderBytes - 8) + DataBytes, 4);
  Header += "WAVEfmt ";
  PutLittleEndian(Header, 16, 4); // format chunk size
  PutLittleEndian(Header, 1, 2);  // PCM
  PutLittleEndian(Header, Channels, 2);
  PutLittleEndian(Header, RenderSampleRate, 4);
  PutLittleEndian(Header, RenderSampleRate * BytesPerFrame, 4);
  PutLittleEndian(Header, BytesPerFrame, 2);
  PutLittleEndian(Header, 8 * BytesPerSample, 2);
  Header += "data";
  PutLittleEndian(Header, DataBytes, 4);
  return Header;
}

void WriteOrThrow(std::ostream& Out, const std::string& Bytes) {
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out)
    throw std::runtime_error("cannot write the sound");
}

} // namespace

bool RenderWavStream(TdDocument& Doc, std::ostream& Out, double Start, double Duration,
                     const TdRenderControl& Control) {
  const std::int64_t Total = RenderFrameCount(Duration);
  if (Total > MaxFrames)
    throw std::invalid_argument("a WAV file holds at most " + std::to_string(MaxFrames) +
                                " frames (about 6.7 hours)");
  TdDocumentRenderer Renderer(Doc, Start);
  WriteOrThrow(Out, WavHeader(Total));
  std::vector<std::int16_t> Buffer(static_cast<std::size_t>(RenderBufferFrames * Channels));
  std::string Bytes;
  std::int64_t Done = 0;
  if (Control.OnProgress)
    Control.OnProgress(Done, Total);
  while (Done < Total) {
    if (Control.Cancel && Control.Cancel->load())
      return false;
    Renderer.NextBuffer(Buffer.data());
    const std::int64_t Frames = std::min<std::int64_t>(RenderBufferFrames, Total - Done);
    Bytes.clear();
    for (std::int64_t I = 0; I < Frames * Channels; ++I)
      PutLittleEndian(Bytes, static_cast<std::uint16_t>(Buffer[static_cast<std::size_t>(I)]), 2);
    WriteOrThrow(Out, Bytes);
    Done += Frames;
    if (Control.OnProgress)
      Control.OnProgress(Done, Total);
  }
  Out.flush();
  if (!Out)
    throw std::runtime_error("cannot write the sound");
  return true;
}
