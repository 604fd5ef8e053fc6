/*
 * Writes a document's render to an output stream as a WAV file, front to back without seeking. The
 * settings are checked first, because the header goes out before any sample and must already state
 * the final size. After that, each pass renders one buffer, counts its clipped samples, packs it
 * into little-endian bytes and writes it. A clip report is filled in only once everything has been
 * written and flushed.
 */
#include "doc/dpWavStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "doc/dpDocument.h"

namespace quellora {

namespace {

constexpr int Channels = 2;
constexpr std::int64_t HeaderBytes = 44;
constexpr int FormatPcm = 1;
constexpr int FormatFloat = 3;

// Appends the low Size bytes of Value, lowest first: 0x1234 with Size 2 gives 34 12. Higher bytes
// are dropped, so a negative sample cast to unsigned keeps its two's complement form, and -2 in
// three bytes becomes FE FF FF.
void PutLittleEndian(std::string& Bytes, std::uint32_t Value, int Size) {
  for (int I = 0; I < Size; ++I)
    Bytes += static_cast<char>((Value >> (8 * I)) & 0xFF);
}

// The canonical 44-byte header.
std::string WavHeader(std::int64_t Frames, int SampleRate, SampleBits Bits, int FileChannels) {
  // For 1000 stereo frames of 24 bits this is 6 bytes a frame and 6000 bytes of data, so the RIFF
  // size below reads 6036: it leaves out its own field and the tag before it. The caller must keep
  // the data size within 32 bits.
  const int BytesPerFrame = FileChannels * sampleBytes(Bits);
  const auto DataBytes = static_cast<std::uint32_t>(Frames * BytesPerFrame);
  std::string Header = "RIFF";
  PutLittleEndian(Header, static_cast<std::uint32_t>(HeaderBytes - 8) + DataBytes, 4);
  Header += "WAVEfmt ";
  PutLittleEndian(Header, 16, 4); // format chunk size
  PutLittleEndian(Header, Bits == SampleBits::Float32 ? FormatFloat : FormatPcm, 2);
  PutLittleEndian(Header, static_cast<std::uint32_t>(FileChannels), 2);
  PutLittleEndian(Header, static_cast<std::uint32_t>(SampleRate), 4);
  PutLittleEndian(Header, static_cast<std::uint32_t>(SampleRate * BytesPerFrame), 4);
  PutLittleEndian(Header, static_cast<std::uint32_t>(BytesPerFrame), 2);
  PutLittleEndian(Header, static_cast<std::uint32_t>(8 * sampleBytes(Bits)), 2);
  Header += "data";
  PutLittleEndian(Header, DataBytes, 4);
  return Header;
}

void WriteOrThrow(std::ostream& Out, const std::string& Bytes) {
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out)
    throw std::runtime_error("cannot write the sound");
}

// Appends one sample of value V in the stream's format.
void PutSample(std::string& Bytes, double V, SampleBits Bits) {
  switch (Bits) {
  case SampleBits::Bits16:
    PutLittleEndian(Bytes, static_cast<std::uint16_t>(quantiseSample16(V)), 2);
    break;
  case SampleBits::Bits24:
    PutLittleEndian(Bytes, static_cast<std::uint32_t>(quantiseSample24(V)), 3);
    break;
  case SampleBits::Float32: {
    // The float's bit pattern is copied unchanged into an integer, so that the byte order in the
    // stream does not depend on the machine.
    const float F = quantiseSampleFloat(V);
    std::uint32_t Word;
    std::memcpy(&Word, &F, sizeof(Word));
    PutLittleEndian(Bytes, Word, 4);
    break;
  }
  }
}

} // namespace

bool RenderWavStream(TdDocument& Doc, std::ostream& Out, double Start, double Duration,
                     const TdRenderControl& Control) {
  TdRenderSettings Settings;
  Settings.Start = Start;
  Settings.Duration = Duration;
  return RenderWavStream(Doc, Out, Settings, Control);
}

bool RenderWavStream(TdDocument& Doc, std::ostream& Out, const TdRenderSettings& Settings,
                     const TdRenderControl& Control, std::optional<TdClipReport>* Clips) {
  CheckRenderSettings(Settings, TdAudioFileType::af_Wav);
  if (Settings.Level.Mode != TdLevelMode::lm_Off || Settings.LoopFade > 0.0)
    throw std::invalid_argument("a stream cannot be normalised or looped; write a file instead");
  if (Settings.Broadcast)
    throw std::invalid_argument("a stream carries no Broadcast WAV chunk; write a file instead");
  const std::int64_t Total = RenderFrameCount(Settings.Duration, Settings.SampleRate);
  // A RIFF stream counts its size in 32 bits.
  const std::int64_t MaxFrames =
      (0xFFFFFFFFLL - HeaderBytes) / (Settings.Channels * sampleBytes(Settings.Bits));
  if (Total > MaxFrames)
    throw std::invalid_argument("a WAV stream holds at most " + std::to_string(MaxFrames) +
                                " frames; write a file, which turns into RF64");
  // Declared before Renderer and so destroyed after it: a document that DocumentToRender stores
  // here lasts as long as the renderer that reads it.
  std::unique_ptr<TdDocument> Varied;
  TdDocumentRenderer Renderer(DocumentToRender(Doc, Settings, Varied), Settings.Start,
                              Settings.SampleRate, Settings.Seed);
  const ValueRange Range =
      Settings.Bits == SampleBits::Bits16 ? ValueRange::Limited : ValueRange::Headroom;
  ClipCount Count;
  WriteOrThrow(Out, WavHeader(Total, Settings.SampleRate, Settings.Bits, Settings.Channels));
  // Mono takes the left sample of every frame.
  const std::int64_t Stride = Channels / Settings.Channels;
  std::vector<double> Values(static_cast<std::size_t>(RenderBufferFrames * Channels));
  std::string Bytes;
  std::int64_t Done = 0;
  if (Control.OnProgress)
    Control.OnProgress(Done, Total);
  while (Done < Total) {
    // On cancelling, the header and the finished buffers are already in Out, while the header
    // still announces Total frames; the caller has to discard them.
    if (Control.Cancel && Control.Cancel->load())
      return false;
    const std::int64_t Frames = std::min<std::int64_t>(RenderBufferFrames, Total - Done);
    Renderer.NextValues(Values.data(), static_cast<int>(Frames), Range);
    if (Range == ValueRange::Limited)
      Count.addLimited(Values.data(), static_cast<std::size_t>(Frames));
    else
      Count.addAboveFullScale(Values.data(), static_cast<std::size_t>(Frames), 1.0);
    Bytes.clear();
    // Values holds left and right in turn. Mono has a stride of 2 and reads entries 0, 2, 4;
    // stereo has a stride of 1 and reads them all.
    for (std::int64_t I = 0; I < Frames * Settings.Channels; ++I)
      PutSample(Bytes, Values[static_cast<std::size_t>(I * Stride)], Settings.Bits);
    WriteOrThrow(Out, Bytes);
    Done += Frames;
    if (Control.OnProgress)
      Control.OnProgress(Done, Total);
  }
  // A buffered stream may fail only when its last bytes are pushed out, so the state is tested
  // once more before success is reported.
  Out.flush();
  if (!Out)
    throw std::runtime_error("cannot write the sound");
  // Without a counted sample *Clips is left untouched. In mono the right channel was rendered but
  // not written, so its count neither triggers a report nor appears in one.
  if (Clips && Count.samples[0] + (Settings.Channels == 2 ? Count.samples[1] : 0) > 0) {
    TdClipReport& Report = Clips->emplace();
    Report.Samples = Count.samples;
    if (Settings.Channels == 1) {
      Report.Samples[1] = 0;
      Report.Mono = true;
    }
    Report.Kept = Settings.Bits == SampleBits::Float32;
    // What the limit held is measured again without it.
    Report.peak =
        (Range == ValueRange::Limited ? MeasureDesignPeak(Doc, Settings).value_or(LimitedValue)
                                      : Count.peak) /
        ValueFullScale;
  }
  return true;
}

} // namespace quellora
