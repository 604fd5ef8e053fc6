#include "doc/dpRenderFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <limits>
#include <mutex>
#include <sndfile.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/Rounding.h"
#include "curve/Snap.h"
#include "doc/dpAtomicFile.h"
#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"
#include "doc/dpLoopFade.h"
#include "doc/dpLoopTags.h"
#include "dpVersion.h"
#include "synth/NoiseValues.h"
#include "synth/Variations.h"

namespace quellora {

namespace {

constexpr int Channels = 2;
// A RIFF file counts its size in 32 bits; beyond this the file is RF64.
constexpr std::int64_t RiffLimitBytes = 0xFFFFFFFFLL - 4096;

// tolower is undefined for negative values, so the bytes pass through unsigned char; a path may
// hold bytes above 127.
std::string LowerCase(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Text;
}

// One decimal, as the level reports print a figure.
std::string OneDecimalText(double Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.1f", Value);
  return Text;
}

// The size test comes first, because the unsigned subtraction would wrap for a Text shorter than
// Suffix.
bool EndsWith(const std::string& Text, const std::string& Suffix) {
  return Text.size() >= Suffix.size() &&
         Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

void Widen(std::optional<TdTimeSpan>& Span, const Curve& curve) {
  for (int I = 0; I < curve.count(); ++I) {
    const double X = curve.nodes(I).x;
    if (!Span)
      Span = TdTimeSpan{X, X};
    Span->First = std::min(Span->First, X);
    Span->Last = std::max(Span->Last, X);
  }
}

bool OpusRate(int Rate) {
  return Rate == 8000 || Rate == 12000 || Rate == 16000 || Rate == 24000 || Rate == 48000;
}

bool IsLossy(TdAudioFileType Type) {
  return Type == TdAudioFileType::af_Ogg || Type == TdAudioFileType::af_Opus;
}

int SubFormatOf(TdAudioFileType Type, SampleBits Bits) {
  if (Type == TdAudioFileType::af_Ogg)
    return SF_FORMAT_VORBIS;
  if (Type == TdAudioFileType::af_Opus)
    return SF_FORMAT_OPUS;
  switch (Bits) {
  case SampleBits::Bits16:
    return SF_FORMAT_PCM_16;
  case SampleBits::Bits24:
    return SF_FORMAT_PCM_24;
  case SampleBits::Float32:
    return SF_FORMAT_FLOAT;
  }
  return SF_FORMAT_PCM_16;
}

int MajorFormatOf(TdAudioFileType Type, SampleBits Bits, std::int64_t Samples) {
  switch (Type) {
  case TdAudioFileType::af_Wav:
    return Samples * sampleBytes(Bits) > RiffLimitBytes ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
  case TdAudioFileType::af_Flac:
    return SF_FORMAT_FLAC;
  case TdAudioFileType::af_Ogg:
  case TdAudioFileType::af_Opus:
    return SF_FORMAT_OGG;
  }
  return SF_FORMAT_WAV;
}

// What a bext loudness field holds for a value not measured.
constexpr std::int16_t NotMeasured = 0x7FFF;

// A bext loudness field: hundredths of a LUFS, LU or dBTP.
std::int16_t BroadcastHundredths(double Value) {
  const double Hundredths = std::round(Value * 100.0);
  if (!std::isfinite(Hundredths) || Hundredths < -32768.0 || Hundredths >= NotMeasured)
    return NotMeasured;
  return static_cast<std::int16_t>(Hundredths);
}

void FillBroadcastLoudness(SF_BROADCAST_INFO& Info, const std::optional<TdLoudness>& Loudness) {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  const TdLoudness Unknown{none, none, none, none, none, none};
  const TdLoudness& L = Loudness ? *Loudness : Unknown;
  Info.loudness_value = BroadcastHundredths(L.Integrated);
  Info.loudness_range = BroadcastHundredths(L.Range);
  Info.max_true_peak_level = BroadcastHundredths(LevelDecibels(L.TruePeak));
  Info.max_momentary_loudness = BroadcastHundredths(L.MaxMomentary);
  Info.max_shortterm_loudness = BroadcastHundredths(L.MaxShortTerm);
}

// Text into a fixed bext field, unterminated when it fills the field.
void CopyField(char* Field, std::size_t Size, const std::string& Text) {
  std::memcpy(Field, Text.data(), std::min(Size, Text.size()));
}

// One line in the form of EBU R 98, e.g. "A=PCM,F=48000,W=24,M=stereo,T=Quellora 0.1".
std::string CodingHistoryLine(const TdRenderSettings& Settings) {
  return "A=PCM,F=" + std::to_string(Settings.SampleRate) +
         ",W=" + std::to_string(8 * sampleBytes(Settings.Bits)) +
         ",M=" + (Settings.Channels == 1 ? "mono" : "stereo") +
         ",T=Quellora " QUELLORA_VERSION "\r\n";
}

SF_BROADCAST_INFO BroadcastChunk(const TdRenderSettings& Settings,
                                 const std::optional<TdLoudness>& Loudness) {
  SF_BROADCAST_INFO Info{};
  CopyField(Info.description, sizeof(Info.description), Settings.Broadcast->Description);
  CopyField(Info.originator, sizeof(Info.originator), "Quellora");
  // The seed alone renders this file again (with --seed), a variation too.
  char Reference[32];
  std::snprintf(Reference, sizeof(Reference), "seed 0x%X", static_cast<unsigned>(Settings.Seed));
  CopyField(Info.originator_reference, sizeof(Info.originator_reference), Reference);
  const auto Time = static_cast<std::time_t>(Settings.Broadcast->OriginationTime);
  std::tm Utc{};
  gmtime_r(&Time, &Utc);
  char Date[16], Clock[16];
  std::strftime(Date, sizeof(Date), "%Y-%m-%d", &Utc);
  std::strftime(Clock, sizeof(Clock), "%H:%M:%S", &Utc);
  CopyField(Info.origination_date, sizeof(Info.origination_date), Date);
  CopyField(Info.origination_time, sizeof(Info.origination_time), Clock);
  // The first sample's document time, in samples.
  const auto Start =
      static_cast<std::uint64_t>(roundHalfEven(snapTime(Settings.Start) * Settings.SampleRate));
  Info.time_reference_low = static_cast<std::uint32_t>(Start);
  Info.time_reference_high = static_cast<std::uint32_t>(Start >> 32);
  Info.version = 2; // the one with the loudness fields
  FillBroadcastLoudness(Info, Loudness);
  const std::string History = CodingHistoryLine(Settings);
  CopyField(Info.coding_history, sizeof(Info.coding_history), History);
  Info.coding_history_size = static_cast<std::uint32_t>(History.size());
  return Info;
}

// The descriptor libsndfile writes through. Its own writers do not all pass
// the system's reason for a failed write on (the Vorbis writer reports any
// as an internal error), so the first one is kept here.
struct TFileIo {
  int Fd = -1;
  int Error = 0; // errno of the first failed call, 0 while none failed

  sf_count_t Failed() {
    if (Error == 0)
      Error = errno;
    return -1;
  }
  static TFileIo& Of(void* Data) { return *static_cast<TFileIo*>(Data); }

  static sf_count_t Length(void* Data) {
    struct stat Info;
    return fstat(Of(Data).Fd, &Info) == 0 ? Info.st_size : Of(Data).Failed();
  }
  static sf_count_t Seek(sf_count_t Offset, int Whence, void* Data) {
    const off_t At = lseek(Of(Data).Fd, Offset, Whence);
    return At >= 0 ? At : Of(Data).Failed();
  }
  static sf_count_t Tell(void* Data) { return Seek(0, SEEK_CUR, Data); }
  static sf_count_t read(void* Ptr, sf_count_t Count, void* Data) {
    sf_count_t Done = 0;
    while (Done < Count) {
      const ssize_t Got = ::read(Of(Data).Fd, static_cast<char*>(Ptr) + Done,
                                 static_cast<std::size_t>(Count - Done));
      if (Got < 0 && errno == EINTR)
        continue;
      if (Got < 0)
        Of(Data).Failed();
      if (Got <= 0)
        break;
      Done += Got;
    }
    return Done;
  }
  static sf_count_t Write(const void* Ptr, sf_count_t Count, void* Data) {
    sf_count_t Done = 0;
    while (Done < Count) {
      const ssize_t Put = write(Of(Data).Fd, static_cast<const char*>(Ptr) + Done,
                                static_cast<std::size_t>(Count - Done));
      if (Put < 0 && errno == EINTR)
        continue;
      if (Put <= 0) {
        Of(Data).Failed();
        break;
      }
      Done += Put;
    }
    return Done;
  }
};

SF_VIRTUAL_IO FileIoCalls{TFileIo::Length, TFileIo::Seek, TFileIo::read, TFileIo::Write,
                          TFileIo::Tell};

// Closes a libsndfile handle on every path; Close reports the final error.
// Converts the renderer's values to the file's samples in buffers made
// once, so that writing allocates nothing.
class TSoundFile {
public:
  TSoundFile(int Fd, TdAudioFileType Type, const TdRenderSettings& Settings, std::int64_t Frames)
      : FType(Type), FBits(Settings.Bits), FChannels(Settings.Channels) {
    SF_INFO Info{};
    Info.samplerate = Settings.SampleRate;
    Info.channels = FChannels;
    Info.format =
        MajorFormatOf(Type, Settings.Bits, Frames * FChannels) | SubFormatOf(Type, Settings.Bits);
    FIo.Fd = Fd;
    FFile = sf_open_virtual(&FileIoCalls, SFM_WRITE, &Info, &FIo);
    if (!FFile)
      throw std::runtime_error("cannot write the audio file: " + Reason(nullptr));
    // A float WAV would carry a PEAK chunk stamped with the time of writing:
    // the same render must give the same bytes.
    sf_command(FFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (Type == TdAudioFileType::af_Ogg) {
      double Quality = Settings.Quality / 10.0;
      sf_command(FFile, SFC_SET_VBR_ENCODING_QUALITY, &Quality, sizeof(Quality));
    }
    FInts.resize(static_cast<std::size_t>(RenderBufferFrames * Channels));
    FFloats.resize(static_cast<std::size_t>(RenderBufferFrames * Channels));
    FShorts.resize(static_cast<std::size_t>(RenderBufferFrames * Channels));
    FBytes.resize(static_cast<std::size_t>(RenderBufferFrames * Channels * 3));
    FLeft.resize(static_cast<std::size_t>(RenderBufferFrames));
  }
  ~TSoundFile() {
    if (FFile)
      sf_close(FFile);
  }
  TSoundFile(const TSoundFile&) = delete;
  TSoundFile& operator=(const TSoundFile&) = delete;

  // A WAV loop carries a sampler chunk with one forward loop over every
  // frame; FLAC and Ogg take their loop tags from ReserveLoopTags.
  void MarkLoop(std::int64_t Frames) {
    if (FType == TdAudioFileType::af_Wav) {
      SF_INSTRUMENT Instrument{};
      Instrument.gain = 1;
      Instrument.basenote = 60;
      Instrument.key_lo = 0;
      Instrument.key_hi = 127;
      Instrument.velocity_lo = 1;
      Instrument.velocity_hi = 127;
      Instrument.loop_count = 1;
      Instrument.loops[0].mode = SF_LOOP_FORWARD;
      Instrument.loops[0].start = 0;
      Instrument.loops[0].end = static_cast<unsigned>(Frames);
      // In a sampler chunk a play count of 0 stands for an endless loop.
      Instrument.loops[0].count = 0;
      if (sf_command(FFile, SFC_SET_INSTRUMENT, &Instrument, sizeof(Instrument)) != SF_TRUE)
        throw std::runtime_error("cannot mark the loop in the audio file");
      return;
    }
    // The text only reserves room: WriteLoopTags overwrites it once the file is closed, so both
    // must agree on when a loop is marked.
    if (sf_set_string(FFile, SF_STR_COMMENT, LoopTagPlaceholder().c_str()) != 0)
      throw std::runtime_error("cannot mark the loop in the audio file");
  }

  // Before the first frame: libsndfile writes the chunk into the header.
  void MarkBroadcast(const SF_BROADCAST_INFO& Info) {
    if (sf_command(FFile, SFC_SET_BROADCAST_INFO, const_cast<SF_BROADCAST_INFO*>(&Info),
                   sizeof(Info)) != SF_TRUE)
      throw std::runtime_error(std::string("cannot write the Broadcast WAV chunk: ") +
                               sf_strerror(FFile));
  }

  // Count stereo frames; a mono file takes their left samples.
  void WriteShorts(const std::int16_t* Frames, sf_count_t Count) {
    if (FChannels == 1) {
      for (sf_count_t I = 0; I < Count; ++I)
        FShorts[static_cast<std::size_t>(I)] = Frames[2 * I];
      Frames = FShorts.data();
    }
    Check(sf_writef_short(FFile, Frames, Count), Count);
  }

  // Count stereo frames of V times Gain in the file's format; a mono file
  // takes their left samples. Stored, when given, takes the samples as the
  // file holds them, on the scale of v, as stereo frames (a mono file's
  // sample in both places).
  void WriteValues(const double* V, sf_count_t Count, double Gain, double* Stored = nullptr) {
    V = ChannelsOf(V, Count);
    const std::size_t N = static_cast<std::size_t>(Count * FChannels);
    if (IsLossy(FType) || FBits == SampleBits::Float32) {
      for (std::size_t I = 0; I < N; ++I)
        FFloats[I] = quantiseSampleFloat(V[I] * Gain);
      if (Stored)
        for (std::size_t I = 0; I < N; ++I)
          Stored[I] = FFloats[I] * ValueFullScale;
      Check(sf_writef_float(FFile, FFloats.data(), Count), Count);
    } else if (FBits == SampleBits::Bits24) {
      Write24(V, Count, Gain, Stored);
    } else {
      for (std::size_t I = 0; I < N; ++I)
        FShorts[I] = quantiseSample16(V[I] * Gain);
      if (Stored)
        for (std::size_t I = 0; I < N; ++I)
          Stored[I] = FShorts[I];
      Check(sf_writef_short(FFile, FShorts.data(), Count), Count);
    }
    if (Stored && FChannels == 1)
      SpreadToFrames(Stored, N);
  }

  void Close() {
    SNDFILE* File = FFile;
    FFile = nullptr;
    const bool Closed = sf_close(File) == 0;
    if (FIo.Error != 0)
      throw std::runtime_error("cannot write the audio file: " + Reason(nullptr));
    if (!Closed)
      throw std::runtime_error("cannot finish the audio file");
  }

private:
  // The values of the file's channels: the frames themselves, or for mono
  // their left samples.
  const double* ChannelsOf(const double* V, sf_count_t Count) {
    if (FChannels == Channels)
      return V;
    for (sf_count_t I = 0; I < Count; ++I)
      FLeft[static_cast<std::size_t>(I)] = V[2 * I];
    return FLeft.data();
  }

  // A mono file's N stored samples, spread in place to the frames they
  // came from.
  static void SpreadToFrames(double* Stored, std::size_t N) {
    for (std::size_t I = N; I-- > 0;)
      Stored[2 * I] = Stored[2 * I + 1] = Stored[I];
  }

  // WriteValues at 24 bits.
  void Write24(const double* V, sf_count_t Count, double Gain, double* Stored) {
    const std::size_t N = static_cast<std::size_t>(Count * FChannels);
    if (FType == TdAudioFileType::af_Wav) {
      // WAV holds packed little-endian samples: written as they are, without
      // libsndfile's conversion pass.
      unsigned char* P = FBytes.data();
      for (std::size_t I = 0; I < N; ++I, P += 3) {
        const std::int32_t S = quantiseSample24(V[I] * Gain);
        if (Stored)
          Stored[I] = S / 256.0;
        const auto U = static_cast<std::uint32_t>(S);
        P[0] = static_cast<unsigned char>(U);
        P[1] = static_cast<unsigned char>(U >> 8);
        P[2] = static_cast<unsigned char>(U >> 16);
      }
      const sf_count_t Bytes = static_cast<sf_count_t>(N * 3);
      Check(sf_write_raw(FFile, FBytes.data(), Bytes), Bytes);
      return;
    }
    // libsndfile takes the top 24 bits of each int.
    for (std::size_t I = 0; I < N; ++I) {
      const std::int32_t S = quantiseSample24(V[I] * Gain);
      if (Stored)
        Stored[I] = S / 256.0;
      FInts[I] = static_cast<int>(static_cast<std::uint32_t>(S) << 8);
    }
    Check(sf_writef_int(FFile, FInts.data(), Count), Count);
  }

  void Check(sf_count_t Written, sf_count_t Count) {
    if (Written != Count || FIo.Error != 0)
      throw std::runtime_error("cannot write the audio file: " + Reason(FFile));
  }
  // The system's reason when a call on the file failed, else libsndfile's.
  std::string Reason(SNDFILE* File) const {
    return FIo.Error != 0 ? std::strerror(FIo.Error) : sf_strerror(File);
  }

  TFileIo FIo;
  SNDFILE* FFile = nullptr;
  TdAudioFileType FType;
  SampleBits FBits;
  int FChannels;
  std::vector<int> FInts;
  std::vector<float> FFloats;
  std::vector<std::int16_t> FShorts;
  std::vector<unsigned char> FBytes;
  std::vector<double> FLeft;
};

// Counts the frames of every pass against the total and watches for a
// cancel.
class TProgress {
public:
  // Reports 0 of Total at once, so that a listener knows the total before the first block is
  // rendered.
  TProgress(const TdRenderControl& Control, std::int64_t Total) : FControl(Control), FTotal(Total) {
    Report();
  }
  // False when the render is to stop.
  bool Continue() const { return !(FControl.Cancel && FControl.Cancel->load()); }
  void Add(std::int64_t Frames) {
    FDone += Frames;
    Report();
  }

private:
  // FDone is capped at FTotal, so the callback does not see more done than there is to do.
  void Report() const {
    if (FControl.OnProgress)
      FControl.OnProgress(std::min(FDone, FTotal), FTotal);
  }
  // A reference, so the control must outlive this object.
  const TdRenderControl& FControl;
  std::int64_t FTotal;
  std::int64_t FDone = 0;
};

// The file's frames as values v (limited or with headroom), before any
// gain, in file order: the render of Frames frames, its first loopFrames
// cross-faded with the loopFrames after the end. Held: everything is
// rendered once into memory. Otherwise each pass renders again, and a
// loop's end comes from a second renderer on a copy of the document (both
// read the curves' playback cursor), run ahead to the end, so that memory
// stays flat whatever the lengths. Limits, when given, counts the rendered
// values that reach the file and stand at the limit, before the cross-fade
// (give it for a source of one pass).
class TFrameSource {
public:
  using TSink = std::function<void(const double* V, int Frames)>;

  TFrameSource(TdDocument& Doc, const TdRenderSettings& Settings, std::int64_t Frames,
               std::int64_t LoopFrames, bool Held, ValueRange Range, ClipCount* Limits = nullptr)
      : FDoc(Doc), FSettings(Settings), FFrames(Frames), FLoopFrames(LoopFrames), FHeld(Held),
        FRange(Range), FLimits(Limits),
        FBuffer(static_cast<std::size_t>(RenderBufferFrames * Channels)) {}

  // Frames the source renders for Passes passes.
  std::int64_t FramesToRender(int Passes) const {
    // For 1000 frames and a fade of 100, a held source renders 1100 once, whatever the passes. A
    // streaming one renders 2100 per pass: 1000 for the file, 1000 to bring the tail to the end
    // and 100 for the fade.
    const std::int64_t Whole = FFrames + FLoopFrames;
    if (FHeld)
      return Whole;
    return Passes * (FFrames + (FLoopFrames > 0 ? Whole : 0));
  }

  // Hands every frame to Sink in blocks of at most RenderBufferFrames.
  // False when cancelled.
  bool Pass(TProgress& Progress, const TSink& Sink) {
    return FHeld ? HeldPass(Progress, Sink) : StreamPass(Progress, Sink);
  }

private:
  using TBlockSink = std::function<void(std::int64_t First, double* V, int Frames)>;

  // Renders Count frames through Renderer, block by block, into Sink.
  bool RenderFrames(TdDocumentRenderer& Renderer, std::int64_t Count, TProgress& Progress,
                    const TBlockSink& Sink) {
    for (std::int64_t Done = 0; Done < Count;) {
      if (!Progress.Continue())
        return false;
      const int block = static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, Count - Done));
      Renderer.NextValues(FBuffer.data(), block, FRange);
      Sink(Done, FBuffer.data(), block);
      Done += block;
      Progress.Add(block);
    }
    return true;
  }

  TdDocumentRenderer MakeRenderer(TdDocument& Doc) const {
    return TdDocumentRenderer(Doc, FSettings.Start, FSettings.SampleRate, FSettings.Seed);
  }

  bool HeldPass(TProgress& Progress, const TSink& Sink) {
    if (FAll.empty()) {
      const std::int64_t Whole = FFrames + FLoopFrames;
      FAll.resize(static_cast<std::size_t>(Whole * Channels));
      TdDocumentRenderer Renderer = MakeRenderer(FDoc);
      if (!RenderFrames(Renderer, Whole, Progress, [&](std::int64_t First, double* V, int N) {
            CountLimits(V, N);
            std::copy(V, V + N * Channels, FAll.begin() + First * Channels);
          })) {
        FAll.clear();
        return false;
      }
      CrossFadeLoop(FAll.data(), FAll.data() + FFrames * Channels, 0, FLoopFrames, FLoopFrames);
    }
    for (std::int64_t Done = 0; Done < FFrames; Done += RenderBufferFrames) {
      if (!Progress.Continue())
        return false;
      Sink(FAll.data() + Done * Channels,
           static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, FFrames - Done)));
    }
    return true;
  }

  bool StreamPass(TProgress& Progress, const TSink& Sink) {
    std::unique_ptr<TdDocument> TailDoc;
    std::optional<TdDocumentRenderer> Tail;
    std::vector<double> TailValues;
    if (FLoopFrames > 0) {
      TailDoc = FDoc.Clone();
      Tail.emplace(*TailDoc, FSettings.Start, FSettings.SampleRate, FSettings.Seed);
      if (!RenderFrames(*Tail, FFrames, Progress, [](std::int64_t, double*, int) {}))
        return false;
      TailValues.resize(FBuffer.size());
    }
    TdDocumentRenderer Renderer = MakeRenderer(FDoc);
    return RenderFrames(Renderer, FFrames, Progress, [&](std::int64_t First, double* V, int N) {
      CountLimits(V, N);
      if (First < FLoopFrames) {
        const int Fade = static_cast<int>(std::min<std::int64_t>(N, FLoopFrames - First));
        Tail->NextValues(TailValues.data(), Fade, FRange);
        CountLimits(TailValues.data(), Fade);
        CrossFadeLoop(V, TailValues.data(), First, Fade, FLoopFrames);
        Progress.Add(Fade);
      }
      Sink(V, N);
    });
  }

  void CountLimits(const double* V, int Frames) {
    if (FLimits)
      FLimits->addLimited(V, static_cast<std::size_t>(Frames));
  }

  TdDocument& FDoc;
  const TdRenderSettings& FSettings;
  std::int64_t FFrames;
  std::int64_t FLoopFrames;
  bool FHeld;
  ValueRange FRange;
  ClipCount* FLimits;
  std::vector<double> FBuffer;
  std::vector<double> FAll;
};

// The factor for the write pass, and whether the true-peak ceiling rather than the target decided
// it.
struct TLevelGain {
  double Gain = 1.0;
  bool PeakLimited = false;
};

TLevelGain LevelGain(const TdLevelTarget& Level, double CeilingDb, const TdLoudness& Measured) {
  TLevelGain Result;
  if (Level.Mode == TdLevelMode::lm_Peak) {
    if (!(Measured.SamplePeak > 0.0))
      throw std::runtime_error("the render is silent, so it has no peak to set");
    Result.Gain = std::pow(10.0, Level.Target / 20.0) / Measured.SamplePeak;
    return Result;
  }
  if (!std::isfinite(Measured.Integrated))
    throw std::runtime_error("the render is too quiet to measure its loudness");
  Result.Gain = std::pow(10.0, (Level.Target - Measured.Integrated) / 20.0);
  const double Ceiling = std::pow(10.0, CeilingDb / 20.0);
  if (Measured.TruePeak * Result.Gain > Ceiling) {
    Result.Gain = Ceiling / Measured.TruePeak;
    Result.PeakLimited = true;
  }
  return Result;
}

// The loudness of the same sound after a gain: every measure scales with it.
TdLoudness ScaledLoudness(TdLoudness L, double Gain) {
  L.Integrated += LevelDecibels(Gain);
  L.SamplePeak *= Gain;
  L.TruePeak *= Gain;
  L.MaxMomentary += LevelDecibels(Gain);
  L.MaxShortTerm += LevelDecibels(Gain);
  return L;
}

// The most that storing moves a sample, on the scale of v: half a step of
// the format (a whole one at the 16-bit end of the range, where 32768
// becomes 32767); float keeps a relative precision of 2^-24, which no
// printed figure shows.
double StorageError(SampleBits Bits, TdAudioFileType Type) {
  if (IsLossy(Type) || Bits == SampleBits::Float32)
    return 0.0;
  return Bits == SampleBits::Bits24 ? 1.0 / 256.0 : 1.0;
}

// The written file's true peak is taken from the unrounded one where
// storing cannot move it by more than 0.05 dB.
const double TruePeakTolerance = std::pow(10.0, 0.05 / 20.0) - 1.0;

// Whether the written samples' true peak must be measured on them: storing
// could move it by more than the tolerance from TruePeak, that of the
// unrounded samples after the gain (linear, full scale 1).
bool WrittenTruePeakNeeded(double TruePeak, SampleBits Bits, TdAudioFileType Type) {
  const double Error = TruePeakGainBound * StorageError(Bits, Type) / ValueFullScale;
  return Error > TruePeakTolerance * TruePeak;
}

std::int64_t LoopFramesOf(const TdRenderSettings& Settings) {
  // A fade of zero, below zero or NaN gives 0 here without reaching the duration check;
  // CheckRenderSettings refuses the last two before it calls this.
  return Settings.LoopFade > 0.0 ? RenderFrameCount(Settings.LoopFade, Settings.SampleRate) : 0;
}

// The 16-bit render without a level keeps the limit of what Play sends to
// the sound card; every other render has the room above it.
ValueRange ValueRangeOf(const TdRenderSettings& Settings, TdAudioFileType Type) {
  return !IsLossy(Type) && Settings.Bits == SampleBits::Bits16 &&
                 Settings.Level.Mode == TdLevelMode::lm_Off
             ? ValueRange::Limited
             : ValueRange::Headroom;
}

// Whether the plain 16-bit render (no level, no loop) applies: it writes
// the renderer's 16-bit buffers as they are.
bool PlainRender(const TdRenderSettings& Settings, TdAudioFileType Type) {
  return ValueRangeOf(Settings, Type) == ValueRange::Limited && LoopFramesOf(Settings) == 0;
}

// Counts the limited samples of every buffer written into Limits.
bool WritePlain(TdDocument& Doc, const TdRenderSettings& Settings, std::int64_t Frames,
                TSoundFile& Sound, const TdRenderControl& Control, ClipCount& Limits) {
  TdDocumentRenderer Renderer(Doc, Settings.Start, Settings.SampleRate, Settings.Seed);
  std::vector<std::int16_t> Buffer(static_cast<std::size_t>(RenderBufferFrames * Channels));
  TProgress Progress(Control, Frames);
  for (std::int64_t Done = 0; Done < Frames;) {
    if (!Progress.Continue())
      return false;
    Renderer.NextBuffer(Buffer.data());
    const std::int64_t block = std::min<std::int64_t>(RenderBufferFrames, Frames - Done);
    Limits.addLimited(Buffer.data(), static_cast<std::size_t>(block));
    Sound.WriteShorts(Buffer.data(), block);
    Done += block;
    Progress.Add(block);
  }
  return true;
}

// Before the first frame is written, with the loudness when it was measured.
void MarkBroadcast(TSoundFile& Sound, const TdRenderSettings& Settings,
                   const std::optional<TdLoudness>& Loudness) {
  if (Settings.Broadcast)
    Sound.MarkBroadcast(BroadcastChunk(Settings, Loudness));
}

void CheckBroadcast(const TdRenderSettings& Settings, TdAudioFileType Type) {
  if (Type != TdAudioFileType::af_Wav)
    throw std::invalid_argument("a Broadcast WAV (bext) chunk goes into .wav files only");
  const std::size_t Length = Settings.Broadcast->Description.size();
  if (Length > MaxBroadcastDescription)
    throw std::invalid_argument("the Broadcast WAV description holds at most 256 bytes, not " +
                                std::to_string(Length));
  if (snapTime(Settings.Start) < 0.0)
    throw std::invalid_argument(
        "the Broadcast WAV time reference counts samples from 0 s; start at 0 s or later");
  const std::int64_t Time = Settings.Broadcast->OriginationTime;
  if (Time < 0 || Time > MaxOriginationTime)
    throw std::invalid_argument("the origination time must lie from 1970 to the end of 9999");
}

bool HoldsInMemory(const TdRenderSettings& Settings, std::int64_t Frames) {
  // A stereo frame of doubles takes 16 bytes: one minute at 44100 Hz is 2646000 frames, or
  // 42336000 bytes. Above the limit TFrameSource streams instead, with more rendering but flat
  // memory.
  return (Frames + LoopFramesOf(Settings)) * Channels * static_cast<std::int64_t>(sizeof(double)) <=
         Settings.MemoryLimitBytes;
}

} // namespace

// Only the ending of the name counts, in any letter case; the callers treat an empty result as an
// unusable name.
std::optional<TdAudioFileType> AudioFileTypeOf(const std::string& Path) {
  const std::string Lower = LowerCase(Path);
  if (EndsWith(Lower, ".wav"))
    return TdAudioFileType::af_Wav;
  if (EndsWith(Lower, ".flac"))
    return TdAudioFileType::af_Flac;
  if (EndsWith(Lower, ".ogg"))
    return TdAudioFileType::af_Ogg;
  if (EndsWith(Lower, ".opus"))
    return TdAudioFileType::af_Opus;
  return std::nullopt;
}

// Whether libsndfile can write Opus depends on how the library was built, so it is asked at run
// time. 48000 Hz is a rate Opus takes, so the answer turns on the format alone.
bool OpusSupported() {
  SF_INFO Info{};
  Info.samplerate = 48000;
  Info.channels = Channels;
  Info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  return sf_format_check(&Info) == SF_TRUE;
}

std::optional<TdTimeSpan> DocumentTimeSpan(const TdDocument& Doc) {
  std::optional<TdTimeSpan> Span;
  Widen(Span, Doc.AmpCurve());
  for (const auto& filter : Doc.Filters())
    for (int K = 0; K < 3; ++K)
      Widen(Span, filter->curve(K));
  return Span;
}

std::optional<double> DocumentPeriod(const TdDocument& Doc) {
  std::optional<double> Period;
  bool Cyclic = true;
  const auto Take = [&](const Curve& curve) {
    // A curve of one node is constant, whatever the period.
    if (curve.count() < 2)
      return;
    const double Span = curve.nodes(curve.count() - 1).x - curve.nodes(0).x;
    if (!Period)
      Period = Span;
    else if (std::abs(Span - *Period) > 1e-9 * std::max(1.0, std::abs(*Period)))
      Cyclic = false;
  };
  Take(Doc.AmpCurve());
  for (const auto& filter : Doc.Filters())
    for (int K = 0; K < 3; ++K)
      Take(filter->curve(K));
  if (!Cyclic || !Period || !(*Period > 0.0) || !std::isfinite(*Period))
    return std::nullopt;
  return Period;
}

std::int64_t RenderFrameCount(double Duration, int SampleRate) {
  // Far beyond any useful render; keeps the frame count well inside 64 bits.
  constexpr double MaxDuration = 1e9;
  if (!std::isfinite(Duration) || Duration < 0.0 || Duration > MaxDuration)
    throw std::invalid_argument("the duration must be a number of seconds from 0 to 1e9");
  return static_cast<std::int64_t>(roundHalfEven(Duration * SampleRate));
}

TdDocumentRenderer::TdDocumentRenderer(TdDocument& Doc, double Start, int SampleRate,
                                       std::uint32_t Noise)
    : FBaseTime(snapTime(Start)) {
  if (Doc.FilterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  FChains = RenderChains::make(Doc.Filters(), Doc.AmpFilter(), Noise, Doc.Source());
  if (SampleRate != RenderSampleRate)
    setChainsSampleRate(FChains, static_cast<float>(SampleRate));
  seekChains(FChains, FBaseTime);
}

void TdDocumentRenderer::NextBuffer(std::int16_t* Buffer) {
  renderNoise(FChains, Buffer, FreshRender, RenderBufferFrames * Channels);
}

void TdDocumentRenderer::NextValues(double* V, int Frames, ValueRange Range) {
  renderNoiseValues(FChains, V, Frames, Range);
}

namespace {

void CheckLevelTarget(const TdLevelTarget& Level) {
  if (Level.Mode == TdLevelMode::lm_Peak && Level.Target > 0.0)
    throw std::invalid_argument("a peak level lies at 0 dBFS or below");
  if (Level.Mode == TdLevelMode::lm_Peak && !(Level.Target >= MinPeakTarget))
    throw std::invalid_argument("a peak level lies at -100 dBFS or above");
  if (Level.Mode == TdLevelMode::lm_Loudness && Level.Target > 0.0)
    throw std::invalid_argument("a loudness target lies at 0 LUFS or below");
  if (Level.Mode == TdLevelMode::lm_Loudness && !(Level.Target >= MinLoudnessTarget))
    throw std::invalid_argument("a loudness target lies at -70 LUFS or above");
}

} // namespace

TdLevelTarget ParseLevelTarget(const std::string& Text) {
  const std::size_t Colon = Text.find(':');
  const std::string Kind = LowerCase(Text.substr(0, Colon));
  TdLevelTarget Level;
  if (Kind == "peak")
    Level.Mode = TdLevelMode::lm_Peak;
  else if (Kind == "lufs")
    Level.Mode = TdLevelMode::lm_Loudness;
  else
    throw std::invalid_argument("unknown normalisation \"" + Text +
                                "\"; use peak:DBFS or lufs:LUFS (e.g. peak:-1, lufs:-23)");
  if (Colon == std::string::npos)
    throw std::invalid_argument("the normalisation \"" + Text +
                                "\" needs a target after the colon");
  try {
    Level.Target = textToFloat(Text.substr(Colon + 1));
  } catch (const std::runtime_error&) {
    throw std::invalid_argument("the normalisation target in \"" + Text + "\" is not a number");
  }
  if (!std::isfinite(Level.Target))
    throw std::invalid_argument("the normalisation target must be finite");
  CheckLevelTarget(Level);
  return Level;
}

void CheckRenderSettings(const TdRenderSettings& Settings, TdAudioFileType Type) {
  if (Settings.SampleRate < MinRenderSampleRate || Settings.SampleRate > MaxRenderSampleRate)
    throw std::invalid_argument("the sample rate must be from 8000 to 192000 Hz, not " +
                                std::to_string(Settings.SampleRate));
  if (Type == TdAudioFileType::af_Flac && Settings.Bits == SampleBits::Float32)
    throw std::invalid_argument("FLAC holds 16 or 24 bits, not float; use .wav for 32f");
  if (Type == TdAudioFileType::af_Opus && !OpusSupported())
    throw std::invalid_argument("the installed libsndfile cannot write Opus");
  if (Type == TdAudioFileType::af_Opus && !OpusRate(Settings.SampleRate))
    throw std::invalid_argument("Opus holds 8000, 12000, 16000, 24000 or 48000 Hz, not " +
                                std::to_string(Settings.SampleRate) + "; use 48000 Hz");
  if (Settings.Quality < 0 || Settings.Quality > 10)
    throw std::invalid_argument("the quality must be from 0 to 10");
  if (Settings.Seed == 0)
    throw std::invalid_argument("the seed must be from 1 to 4294967295 (0 renders silence)");
  if (noiseStandsStill(Settings.Seed))
    throw std::invalid_argument("the seed " + std::to_string(Settings.Seed) +
                                " makes the generator stand still (a constant); choose another");
  const std::int64_t Frames = RenderFrameCount(Settings.Duration, Settings.SampleRate);
  if (!std::isfinite(Settings.LoopFade) || Settings.LoopFade < 0.0)
    throw std::invalid_argument("the loop cross-fade must be a length of 0 seconds or more");
  if (LoopFramesOf(Settings) > Frames)
    throw std::invalid_argument("the loop cross-fade (" + FloatText(Settings.LoopFade) +
                                " s) is longer than the render (" + FloatText(Settings.Duration) +
                                " s)");
  CheckLevelTarget(Settings.Level);
  if (!(Settings.TruePeakCeiling >= MinTruePeakCeiling && Settings.TruePeakCeiling <= 0.0))
    throw std::invalid_argument("the true-peak ceiling lies from -20 to 0 dBTP");
  if (Settings.Channels != 1 && Settings.Channels != 2)
    throw std::invalid_argument("the channel count must be 1 (mono) or 2 (stereo), not " +
                                std::to_string(Settings.Channels));
  if (Settings.Broadcast)
    CheckBroadcast(Settings, Type);
}

// What every render to a file checks before it starts: the file type the
// name asks for, the settings that type can hold, a document that sounds.
TdAudioFileType CheckRenderRequest(const TdDocument& Doc, const std::string& Path,
                                   const TdRenderSettings& Settings) {
  const std::optional<TdAudioFileType> Type = AudioFileTypeOf(Path);
  if (!Type)
    throw std::invalid_argument("the output file must end in .wav, .flac, .ogg or .opus");
  CheckRenderSettings(Settings, *Type);
  if (Doc.FilterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  return *Type;
}

TdDocument& DocumentToRender(TdDocument& Doc, const TdRenderSettings& Settings,
                             std::unique_ptr<TdDocument>& Varied) {
  if (!Settings.Vary.Any())
    return Doc;
  Varied = Doc.Clone();
  VaryCurves(*Varied, Settings.Vary, Settings.Seed);
  return *Varied;
}

namespace {

// A clip report as the file's channels see it: a mono file holds the left
// channel alone.
std::optional<TdClipReport> ClipsOfChannels(std::optional<TdClipReport> Clips, int Channels) {
  if (!Clips || Channels == 2)
    return Clips;
  Clips->Samples[1] = 0;
  Clips->Mono = true;
  if (Clips->Samples[0] == 0)
    return std::nullopt;
  return Clips;
}

// The clip report of a limited render whose limits Limits counted: the
// design's peak comes from a pass without the limit, made only when
// something stood at the limit.
std::optional<TdClipReport> LimitedClips(TdDocument& Doc, const TdRenderSettings& Settings,
                                         const ClipCount& Limits) {
  if (Limits.total() == 0)
    return std::nullopt;
  TdClipReport Clips;
  Clips.Samples = Limits.samples;
  Clips.peak = MeasureDesignPeak(Doc, Settings).value_or(LimitedValue) / ValueFullScale;
  return Clips;
}

// The clip report of a render with headroom: its samples beyond full scale,
// kept where the file holds floats.
std::optional<TdClipReport> HeadroomClips(const ClipCount& Over, const TdRenderSettings& Settings,
                                          TdAudioFileType Type) {
  if (Over.total() == 0)
    return std::nullopt;
  TdClipReport Clips;
  Clips.Samples = Over.samples;
  Clips.peak = Over.peak / ValueFullScale;
  Clips.Kept = IsLossy(Type) || Settings.Bits == SampleBits::Float32;
  return Clips;
}

// The first pass of a level: what the gain needs (the peak or the
// loudness, and the true peak for the guard and, scaled, for the report;
// the rest is measured on the samples written), and the gain. Scaled takes
// the measures times the gain. Nothing when cancelled.
std::optional<TLevelGain> MeasureLevelGain(TFrameSource& Source, TProgress& Progress,
                                           const TdRenderSettings& Settings, TdLoudness& Scaled) {
  const bool peak = Settings.Level.Mode == TdLevelMode::lm_Peak;
  // A bext chunk, written before the samples, takes every measure from here.
  const unsigned Parts = Settings.Broadcast
                             ? TdLoudnessMeter::mp_All
                             : TdLoudnessMeter::mp_TruePeak | (peak ? TdLoudnessMeter::mp_SamplePeak
                                                                    : TdLoudnessMeter::mp_Loudness);
  TdLoudnessMeter Meter(Settings.SampleRate, Settings.Channels, Parts);
  if (!Source.Pass(Progress, [&](const double* V, int N) { Meter.AddFrames(V, N); }))
    return std::nullopt;
  const TdLoudness Measured = Meter.Result();
  const TLevelGain Gain = LevelGain(Settings.Level, Settings.TruePeakCeiling, Measured);
  Scaled = ScaledLoudness(Measured, Gain.Gain);
  return Gain;
}

// What the written samples are measured for: everything, the true peak
// only when storing could have moved it.
unsigned WrittenParts(bool TruePeak) {
  return TdLoudnessMeter::mp_Loudness | TdLoudnessMeter::mp_Range | TdLoudnessMeter::mp_SamplePeak |
         (TruePeak ? TdLoudnessMeter::mp_TruePeak : 0u);
}

// The pass that writes: Source's frames times Gain into Sound; with
// headroom the samples beyond full scale are counted into Over, and the
// samples as stored go through Written when given. False when cancelled.
bool WriteFrames(TFrameSource& Source, TProgress& Progress, TSoundFile& Sound, double Gain,
                 ValueRange Range, ClipCount& Over, TdLoudnessMeter* Written) {
  std::vector<double> Stored(Written ? RenderBufferFrames * Channels : 0);
  return Source.Pass(Progress, [&](const double* V, int N) {
    if (Range == ValueRange::Headroom)
      Over.addAboveFullScale(V, static_cast<std::size_t>(N), Gain);
    Sound.WriteValues(V, N, Gain, Written ? Stored.data() : nullptr);
    if (Written)
      Written->AddFrames(Stored.data(), static_cast<std::size_t>(N));
  });
}

// The loudness the written samples have, measured on them as they are
// stored; their true peak from Scaled (the unrounded samples after the
// gain) unless it had to be measured too.
TdLoudness WrittenLoudness(const TdLoudnessMeter& Meter, const TdLoudness& Scaled,
                           bool TruePeakMeasured) {
  TdLoudness L = Meter.Result();
  if (!TruePeakMeasured)
    L.TruePeak = Scaled.TruePeak;
  return L;
}

// Writes the render into File, for the caller to commit; the request has
// been checked (CheckRenderRequest). Nothing when cancelled.
std::optional<TdRenderReport> RenderInto(TdAtomicFile& File, TdDocument& Doc, TdAudioFileType Type,
                                         const std::string& Path, const TdRenderSettings& Settings,
                                         const TdRenderControl& Control) {
  const std::int64_t Frames = RenderFrameCount(Settings.Duration, Settings.SampleRate);
  const std::int64_t LoopFrames = LoopFramesOf(Settings);

  TdRenderReport Report;
  Report.Path = Path;
  Report.Frames = Frames;
  Report.SampleRate = Settings.SampleRate;
  Report.Seed = Settings.Seed;
  TSoundFile Sound(File.Fd(), Type, Settings, Frames);
  if (LoopFrames > 0)
    Sound.MarkLoop(Frames);
  const ValueRange Range = ValueRangeOf(Settings, Type);
  ClipCount Limits; // of a limited render
  ClipCount Over;   // of a render with headroom
  if (PlainRender(Settings, Type)) {
    MarkBroadcast(Sound, Settings, std::nullopt);
    if (!WritePlain(Doc, Settings, Frames, Sound, Control, Limits))
      return std::nullopt;
  } else {
    const bool Levelled = Settings.Level.Mode != TdLevelMode::lm_Off;
    // One pass needs nothing held, unless a loop is to be closed.
    const bool Held = (Levelled || LoopFrames > 0) && HoldsInMemory(Settings, Frames);
    TFrameSource Source(Doc, Settings, Frames, LoopFrames, Held, Range,
                        Range == ValueRange::Limited ? &Limits : nullptr);
    TProgress Progress(Control, Source.FramesToRender(Levelled ? 2 : 1));
    std::optional<TdLoudnessMeter> Written;
    TdLoudness Scaled;
    bool TruePeakMeasured = false;
    if (Levelled) {
      const std::optional<TLevelGain> Gain = MeasureLevelGain(Source, Progress, Settings, Scaled);
      if (!Gain)
        return std::nullopt;
      Report.Gain = Gain->Gain;
      Report.PeakLimited = Gain->PeakLimited;
      TruePeakMeasured = WrittenTruePeakNeeded(Scaled.TruePeak, Settings.Bits, Type);
      Written.emplace(Settings.SampleRate, Settings.Channels, WrittenParts(TruePeakMeasured));
    }
    MarkBroadcast(Sound, Settings, Levelled ? std::optional<TdLoudness>(Scaled) : std::nullopt);
    if (!WriteFrames(Source, Progress, Sound, Report.Gain, Range, Over,
                     Written ? &*Written : nullptr))
      return std::nullopt;
    if (Written)
      Report.Loudness = WrittenLoudness(*Written, Scaled, TruePeakMeasured);
  }
  Sound.Close();
  if (LoopFrames > 0 && Type != TdAudioFileType::af_Wav)
    WriteLoopTags(File.Fd(), Type == TdAudioFileType::af_Flac, 0, Frames);
  Report.Clips = ClipsOfChannels(Range == ValueRange::Limited ? LimitedClips(Doc, Settings, Limits)
                                                              : HeadroomClips(Over, Settings, Type),
                                 Settings.Channels);
  return Report;
}

} // namespace

std::optional<TdRenderReport> RenderAudioFile(TdDocument& Doc, const std::string& Path,
                                              const TdRenderSettings& Settings,
                                              const TdRenderControl& Control) {
  const TdAudioFileType Type = CheckRenderRequest(Doc, Path, Settings);
  std::unique_ptr<TdDocument> Varied;
  TdDocument& Played = DocumentToRender(Doc, Settings, Varied);
  TdAtomicFile File(Path);
  std::optional<TdRenderReport> Report = RenderInto(File, Played, Type, Path, Settings, Control);
  if (Report)
    File.Commit();
  return Report;
}

std::optional<TdLoudness> MeasureRender(TdDocument& Doc, const TdRenderSettings& Settings,
                                        const TdRenderControl& Control, ClipCount* Limited) {
  CheckRenderSettings(Settings, TdAudioFileType::af_Wav);
  if (Doc.FilterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  const std::int64_t Frames = RenderFrameCount(Settings.Duration, Settings.SampleRate);
  TFrameSource Source(Doc, Settings, Frames, LoopFramesOf(Settings), false, ValueRange::Headroom);
  TProgress Progress(Control, Source.FramesToRender(1));
  TdLoudnessMeter Meter(Settings.SampleRate, Settings.Channels);
  if (!Source.Pass(Progress, [&](const double* V, int N) {
        Meter.AddFrames(V, N);
        if (Limited)
          Limited->addLimited(V, static_cast<std::size_t>(N));
      }))
    return std::nullopt;
  return Meter.Result();
}

std::optional<double> MeasureDesignPeak(TdDocument& Doc, const TdRenderSettings& Settings,
                                        const TdRenderControl& Control) {
  const std::int64_t Frames = RenderFrameCount(Settings.Duration, Settings.SampleRate);
  TFrameSource Source(Doc, Settings, Frames, LoopFramesOf(Settings), false, ValueRange::Headroom);
  TProgress Progress(Control, Source.FramesToRender(1));
  ClipCount peak;
  if (!Source.Pass(Progress, [&](const double* V, int N) {
        peak.addPeak(V, static_cast<std::size_t>(N) * Channels);
      }))
    return std::nullopt;
  return peak.peak;
}

std::string SignedDecibelText(double Linear) {
  const double Db = LevelDecibels(Linear);
  if (!std::isfinite(Db))
    return "-inf";
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%+.1f", Db);
  return Text;
}

std::string ClipFactsText(const TdClipReport& Clips) {
  const std::string Counts = std::to_string(Clips.Total()) + " samples " +
                             (Clips.Kept ? "above full scale" : "clipped") +
                             (Clips.Mono ? std::string()
                                         : " (left " + std::to_string(Clips.Samples[0]) +
                                               ", right " + std::to_string(Clips.Samples[1]) + ")");
  if (Clips.Kept)
    return Counts + ", peak " + SignedDecibelText(Clips.peak) + " dBFS";
  return Counts + "; the design peaks at " + SignedDecibelText(Clips.peak) + " dBFS";
}

std::optional<std::string> LevelShortfallText(const TdRenderReport& Report,
                                              const TdLevelTarget& Level) {
  if (!Report.Loudness || Level.Mode == TdLevelMode::lm_Off)
    return std::nullopt;
  const bool Loudness = Level.Mode == TdLevelMode::lm_Loudness;
  if (Loudness && Report.PeakLimited)
    return std::nullopt;
  const double Reached =
      Loudness ? Report.Loudness->Integrated : LevelDecibels(Report.Loudness->SamplePeak);
  const std::string Unit = Loudness ? " LUFS" : " dBFS";
  const std::string Asked = OneDecimalText(Level.Target) + Unit + " asked";
  std::string Text;
  if (!std::isfinite(Reached))
    Text = "the file is silent, not at the " + Asked;
  else if (std::abs(Reached - Level.Target) > 0.1)
    Text = std::string("the file's ") + (Loudness ? "loudness" : "peak") + " is " +
           OneDecimalText(Reached) + Unit + ", not the " + Asked;
  else
    return std::nullopt;
  // A gain sets a peak exactly but for the rounding; a loudness misses
  // only where the meter's absolute gate leaves out the quieter blocks of
  // the quieter file (or all of them).
  if (!Loudness)
    return Text + ": its samples round to too few steps";
  return Text + ": the loudness meter leaves out what lies below its -70 LUFS gate";
}

// Variation 3 of "out/rain.wav" is "out/rain-3.wav". The dot in "out.d/rain" lies before the slash
// and is no extension, giving "out.d/rain-3"; a dot right after the slash does not count either.
std::string VariationPath(const std::string& Path, int K) {
  const std::size_t Slash = Path.find_last_of('/');
  const std::size_t Dot = Path.find_last_of('.');
  const bool HasExtension =
      Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash + 1);
  const std::string Suffix = "-" + std::to_string(K);
  if (!HasExtension)
    return Path + Suffix;
  return Path.substr(0, Dot) + Suffix + Path.substr(Dot);
}

std::string SeedText(std::uint32_t Seed) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08X", static_cast<unsigned>(Seed));
  return Text;
}

namespace {

// Descriptors kept free for the rest of the process while a set is written
// (libraries, the window, standard streams).
constexpr std::int64_t SpareDescriptors = 64;

std::int64_t OpenDescriptors() {
  std::int64_t Count = 0;
  if (DIR* Fds = opendir("/proc/self/fd")) {
    while (const dirent* Entry = readdir(Fds))
      Count += Entry->d_name[0] != '.';
    closedir(Fds);
  }
  return Count;
}

// How many more descriptors this process may hold, after raising its limit
// of open files (never beyond the hard limit) to make room for Wanted.
std::int64_t DescriptorRoom(std::int64_t Wanted) {
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0)
    return 0;
  const std::int64_t Open = OpenDescriptors();
  const auto Needed = static_cast<rlim_t>(Open + Wanted + SpareDescriptors);
  if (Limit.rlim_cur != RLIM_INFINITY && Limit.rlim_cur < Needed) {
    rlimit Raised = Limit;
    Raised.rlim_cur = Limit.rlim_max == RLIM_INFINITY ? Needed : std::min(Needed, Limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
      Limit = Raised;
  }
  if (Limit.rlim_cur == RLIM_INFINITY)
    return Wanted;
  return static_cast<std::int64_t>(Limit.rlim_cur) - Open - SpareDescriptors;
}

} // namespace

std::optional<std::vector<TdRenderReport>>
RenderVariations(const TdDocument& Doc, const std::string& Path, const TdRenderSettings& Settings,
                 int Count, int Jobs, const TdRenderControl& Control, int First) {
  if (Count < 1 || Count > MaxVariations)
    throw std::invalid_argument("the number of variations must be from 1 to " +
                                std::to_string(MaxVariations));
  if (First < 1 || First > Count)
    throw std::invalid_argument("the first variation must be from 1 to " + std::to_string(Count));
  const TdAudioFileType Type = CheckRenderRequest(Doc, Path, Settings);
  const int Members = Count - First + 1;
  std::vector<std::string> Paths;
  for (int K = First; K <= Count; ++K)
    Paths.push_back(VariationPath(Path, K));
  for (const std::string& Member : Paths) {
    try {
      CheckWritable(Member);
    } catch (const std::runtime_error& Error) {
      throw TdFileError(Member, Error.what());
    }
  }
  Jobs = std::clamp(Jobs, 1, Members);
  // Finished members hold their descriptors up to this many; the rest are
  // sealed at once. The jobs need one each for the member they write.
  const std::int64_t Holdable = DescriptorRoom(Members) - Jobs;

  // Each job renders its variations on its own copy: the renderer moves the
  // curves' playback cursor.
  std::vector<std::unique_ptr<TdAtomicFile>> Files(static_cast<std::size_t>(Members));
  std::vector<std::optional<TdRenderReport>> Reports(Files.size());
  std::vector<std::int64_t> Progress(Files.size(), 0);
  std::int64_t PerVariation = 0;
  std::int64_t Held = 0;
  std::mutex Lock;
  std::exception_ptr Failure;
  std::atomic<bool> Stop{false};
  std::size_t Next = 0;
  const auto Cancelled = [&] { return Stop.load() || (Control.Cancel && Control.Cancel->load()); };
  const auto Work = [&] {
    const std::unique_ptr<TdDocument> Copy = Doc.Clone();
    for (;;) {
      std::size_t M;
      {
        std::lock_guard Guard(Lock);
        if (Next >= Files.size() || Failure || Cancelled())
          return;
        M = Next++;
      }
      TdRenderSettings Own = Settings;
      Own.Seed = variationNoiseState(Settings.Seed, static_cast<std::uint32_t>(First + M));
      TdRenderControl Sub;
      Sub.Cancel = &Stop;
      Sub.OnProgress = [&, M](std::int64_t Done, std::int64_t Total) {
        std::lock_guard Guard(Lock);
        PerVariation = std::max(PerVariation, Total);
        Progress[M] = Done;
        if (Control.Cancel && Control.Cancel->load())
          Stop.store(true);
        if (Control.OnProgress) {
          std::int64_t Sum = 0;
          for (const std::int64_t P : Progress)
            Sum += P;
          Control.OnProgress(Sum, PerVariation * Members);
        }
      };
      try {
        std::unique_ptr<TdDocument> Varied;
        TdDocument& Played = DocumentToRender(*Copy, Own, Varied);
        auto File = std::make_unique<TdAtomicFile>(Paths[M]);
        std::optional<TdRenderReport> Report = RenderInto(*File, Played, Type, Paths[M], Own, Sub);
        if (!Report)
          return;
        bool Hold;
        {
          std::lock_guard Guard(Lock);
          Hold = Held < Holdable;
          Held += Hold;
        }
        if (!Hold)
          File->Seal();
        std::lock_guard Guard(Lock);
        Files[M] = std::move(File);
        Reports[M] = std::move(Report);
      } catch (const std::runtime_error& Error) {
        std::lock_guard Guard(Lock);
        if (!Failure)
          Failure = std::make_exception_ptr(TdFileError(Paths[M], Error.what()));
        Stop.store(true);
        return;
      } catch (...) {
        std::lock_guard Guard(Lock);
        if (!Failure)
          Failure = std::current_exception();
        Stop.store(true);
        return;
      }
    }
  };
  std::vector<std::thread> Threads;
  for (int J = 1; J < Jobs; ++J)
    Threads.emplace_back(Work);
  Work();
  for (std::thread& T : Threads)
    T.join();

  // Whatever is not committed goes with Files.
  if (Failure)
    std::rethrow_exception(Failure);
  const bool Complete =
      std::all_of(Reports.begin(), Reports.end(), [](const auto& R) { return R.has_value(); });
  if (!Complete || Cancelled())
    return std::nullopt;
  if (Control.OnCommit)
    Control.OnCommit();
  std::vector<TdAtomicFile*> Set;
  for (const auto& File : Files)
    Set.push_back(File.get());
  CommitTogether(Set);
  std::vector<TdRenderReport> Result;
  for (auto& R : Reports)
    Result.push_back(std::move(*R));
  return Result;
}

// False means cancelled; failures throw. Settings other than the start and duration keep their
// defaults.
bool RenderToFile(TdDocument& Doc, const std::string& Path, double Start, double Duration,
                  const TdRenderControl& Control) {
  TdRenderSettings Settings;
  Settings.Start = Start;
  Settings.Duration = Duration;
  return RenderAudioFile(Doc, Path, Settings, Control).has_value();
}

} // namespace quellora
