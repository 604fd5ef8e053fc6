#include "doc/dpRenderFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sndfile.h>
#include <stdexcept>
#include <vector>

#include "curve/dpCurve.h"
#include "curve/dpSnap.h"
#include "doc/dpAtomicFile.h"
#include "doc/dpDocument.h"

namespace {

constexpr int Channels = 2;
constexpr std::int64_t WavHeaderBytes = 44;
constexpr std::int64_t BytesPerFrame = Channels * 2;
// A RIFF file counts its size in 32 bits.
constexpr std::int64_t MaxWavFrames = (0xFFFFFFFFLL - WavHeaderBytes) / BytesPerFrame;

std::string LowerCase(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Text;
}

bool EndsWith(const std::string& Text, const std::string& Suffix) {
  return Text.size() >= Suffix.size() &&
         Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

void Widen(std::optional<TdTimeSpan>& Span, const TdCurve& Curve) {
  for (int I = 0; I < Curve.Count(); ++I) {
    const double X = Curve.Nodes(I).X;
    if (!Span)
      Span = TdTimeSpan{X, X};
    Span->First = std::min(Span->First, X);
    Span->Last = std::max(Span->Last, X);
  }
}

// Closes a libsndfile handle on every path; Close reports the final error.
class TSoundFile {
public:
  TSoundFile(int Fd, TdAudioFileType Type) {
    SF_INFO Info{};
    Info.samplerate = RenderSampleRate;
    Info.channels = Channels;
    Info.format =
        (Type == TdAudioFileType::af_Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    FFile = sf_open_fd(Fd, SFM_WRITE, &Info, SF_FALSE);
    if (!FFile)
      throw std::runtime_error(std::string("cannot write the audio file: ") + sf_strerror(nullptr));
  }
  ~TSoundFile() {
    if (FFile)
      sf_close(FFile);
  }
  TSoundFile(const TSoundFile&) = delete;
  TSoundFile& operator=(const TSoundFile&) = delete;

  void WriteFrames(const std::int16_t* Frames, sf_count_t Count) {
    if (sf_writef_short(FFile, Frames, Count) != Count)
      throw std::runtime_error(std::string("cannot write the audio file: ") + sf_strerror(FFile));
  }
  void Close() {
    SNDFILE* File = FFile;
    FFile = nullptr;
    if (sf_close(File) != 0)
      throw std::runtime_error("cannot finish the audio file");
  }

private:
  SNDFILE* FFile = nullptr;
};

} // namespace

std::optional<TdAudioFileType> AudioFileTypeOf(const std::string& Path) {
  const std::string Lower = LowerCase(Path);
  if (EndsWith(Lower, ".wav"))
    return TdAudioFileType::af_Wav;
  if (EndsWith(Lower, ".flac"))
    return TdAudioFileType::af_Flac;
  return std::nullopt;
}

std::optional<TdTimeSpan> DocumentTimeSpan(const TdDocument& Doc) {
  std::optional<TdTimeSpan> Span;
  Widen(Span, Doc.AmpCurve());
  for (const auto& Filter : Doc.Filters())
    for (int K = 0; K < 3; ++K)
      Widen(Span, Filter->Curve(K));
  return Span;
}

std::int64_t RenderFrameCount(double Duration) {
  // Far beyond any useful render; keeps the frame count well inside 64 bits.
  constexpr double MaxDuration = 1e9;
  if (!std::isfinite(Duration) || Duration < 0.0 || Duration > MaxDuration)
    throw std::invalid_argument("the duration must be a number of seconds from 0 to 1e9");
  return static_cast<std::int64_t>(std::nearbyint(Duration * RenderSampleRate));
}

TdDocumentRenderer::TdDocumentRenderer(TdDocument& Doc, double Start) : FBaseTime(SnapTime(Start)) {
  if (Doc.FilterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  FChains = TdRenderChains::Make(Doc.Filters(), Doc.AmpFilter());
  SeekChains(FChains, FBaseTime);
}

void TdDocumentRenderer::NextBuffer(std::int16_t* Buffer) {
  RenderNoise(FChains, Buffer, FreshRender, RenderBufferFrames * Channels);
}

bool RenderToFile(TdDocument& Doc, const std::string& Path, double Start, double Duration,
                  const TdRenderControl& Control) {
  const std::optional<TdAudioFileType> Type = AudioFileTypeOf(Path);
  if (!Type)
    throw std::invalid_argument("the output file must end in .wav or .flac");
  const std::int64_t Total = RenderFrameCount(Duration);
  if (*Type == TdAudioFileType::af_Wav && Total > MaxWavFrames)
    throw std::invalid_argument("a WAV file holds at most " + std::to_string(MaxWavFrames) +
                                " frames (about 6.7 hours)");

  TdDocumentRenderer Renderer(Doc, Start);
  TdAtomicFile File(Path);
  TSoundFile Sound(File.Fd(), *Type);
  std::vector<std::int16_t> Buffer(static_cast<std::size_t>(RenderBufferFrames * Channels));
  std::int64_t Done = 0;
  if (Control.OnProgress)
    Control.OnProgress(Done, Total);
  while (Done < Total) {
    if (Control.Cancel && Control.Cancel->load())
      return false;
    Renderer.NextBuffer(Buffer.data());
    const std::int64_t Frames = std::min<std::int64_t>(RenderBufferFrames, Total - Done);
    Sound.WriteFrames(Buffer.data(), Frames);
    Done += Frames;
    if (Control.OnProgress)
      Control.OnProgress(Done, Total);
  }
  Sound.Close();
  File.Commit();
  return true;
}
