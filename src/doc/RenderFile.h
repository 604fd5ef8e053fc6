// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rendering a document to an audio file: the frames a playback started at a
// given time renders, at any rate from 8000 to 192000 Hz, as 16-bit,
// 24-bit or float samples in WAV (RF64 past 4 GiB), FLAC, Ogg Vorbis or
// Opus, in stereo or mono, optionally brought to a peak level or a
// loudness, made into a seamless loop, started from another generator
// seed, with its curves varied from that seed, with a Broadcast WAV chunk,
// and as a set of variations. The defaults (16 bits, 44100 Hz, no level, no
// loop, the standard seed) write exactly what Play sends to the sound card.
//
// The window's export and the command-line tool both go through
// renderAudioFile and renderVariations.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/AudioFormat.h"
#include "doc/CurveVariation.h"
#include "doc/DocumentSpan.h"
#include "doc/Loudness.h"
#include "doc/RenderedFrames.h"
#include "synth/ClipCount.h"
#include "synth/Noise.h"
#include "synth/NoiseValues.h"
#include "synth/SampleFormats.h"

namespace quellora {

class Document;
struct RenderSettings;

inline constexpr int RenderSampleRate = 44100;
inline constexpr int MinRenderSampleRate = 8000;
inline constexpr int MaxRenderSampleRate = 192000;
inline constexpr int RenderBufferFrames = 8192;

// round(Duration * sampleRate), halves to even. Throws std::invalid_argument
// for a negative or non-finite duration.
std::int64_t renderFrameCount(double duration, int sampleRate = RenderSampleRate);

// The buffers of a playback started at Start: baseTime = snapTime(Start), a
// plan of every filter and of the amplitude filter, all at sampleRate and
// sought to baseTime, and a generator of its own at Noise, coloured and
// widened as the document's source says. The plans read the document's
// curves, so the document must not change while it exists; render a copy of
// the document (Document::Clone) to leave the original free.
class DocumentRenderer {
public:
  // Throws std::runtime_error when the document has no filters (it would
  // play nothing).
  DocumentRenderer(Document& doc, double start, int sampleRate = RenderSampleRate,
                   std::uint32_t noise = NoiseStartState);
  // The render Settings asks for (its start, rate and seed), replaying
  // Settings.rendered where that holds the frames asked for in their form.
  DocumentRenderer(Document& doc, const RenderSettings& settings);
  DocumentRenderer(const DocumentRenderer&) = delete;
  DocumentRenderer& operator=(const DocumentRenderer&) = delete;

  double baseTime() const { return m_baseTime; }
  // The next RenderBufferFrames stereo frames (left sample first).
  void nextBuffer(std::int16_t* buffer);
  // The next Frames stereo frames as the values v before rounding.
  void nextValues(double* v, int frames, ValueRange range = ValueRange::Limited);

private:
  // Up to Frames frames from the replayed ones into Out when they are kept
  // in that form (Sampled, Range), else none from here on; the frames
  // taken.
  template <class Sample> int replay(Sample* out, int frames, bool sampled, ValueRange range);
  // Leaves the replay: the chains render the frames replayed so far again
  // to stand after them.
  void stopReplay();

  RenderChains m_chains;
  double m_baseTime;
  std::shared_ptr<const RenderedFrames> m_rendered;
  std::int64_t m_replayed = 0;
};

struct RenderControl {
  // Called before the first buffer and after every buffer; a render that
  // takes several passes counts them all in framesTotal.
  std::function<void(std::int64_t framesDone, std::int64_t framesTotal)> onProgress;
  // Checked before every buffer; when set, the render stops.
  const std::atomic<bool>* cancel = nullptr;
  // Called once a set of variations is written, before its files are put
  // in place; from there the set is no longer cancelled.
  std::function<void()> onCommit;
};

enum class LevelMode { Off, Peak, Loudness };

// A level for the whole file: its largest sample at Target dBFS, or its
// integrated loudness at Target LUFS (never above the true-peak ceiling).
struct LevelTarget {
  LevelMode mode = LevelMode::Off;
  double target = 0.0;
};
// The lowest targets a render takes: below them a file holds little more
// than its rounding (and the loudness meter's gate hides the sound).
inline constexpr double MinPeakTarget = -100.0;    // dBFS
inline constexpr double MinLoudnessTarget = -70.0; // LUFS
// "peak:DBFS" or "lufs:LUFS" (e.g. "peak:-1", "lufs:-23"). Throws
// std::invalid_argument naming what is wrong.
LevelTarget parseLevelTarget(const std::string& text);

// The true peak a loudness target never exceeds, dBTP, unless the settings
// choose another from MinTruePeakCeiling to 0.
inline constexpr double DefaultTruePeakCeiling = -1.0;
inline constexpr double MinTruePeakCeiling = -20.0;
// A render held in memory for a level or a loop up to this size (95 s of
// stereo doubles at 44100 Hz); a longer one is rendered twice instead, which
// costs less than the memory would.
inline constexpr std::int64_t DefaultRenderMemoryBytes = 64LL << 20;

// What a Broadcast WAV file's bext chunk says besides what the render
// knows itself (the originator, the seed as reference, the start as time
// reference, the loudness measured, the coding history).
struct BroadcastInfo {
  std::string description; // at most MaxBroadcastDescription bytes
  // Seconds since 1970-01-01 00:00 UTC, up to the end of the year 9999.
  std::int64_t originationTime = 0;
};
inline constexpr std::size_t MaxBroadcastDescription = 256;
inline constexpr std::int64_t MaxOriginationTime = 253402300799; // 9999-12-31 23:59:59

struct RenderSettings {
  double start = 0.0;    // document time the playback starts at
  double duration = 0.0; // seconds of sound in the file
  int sampleRate = RenderSampleRate;
  SampleBits bits = SampleBits::Bits16;
  int quality = 6; // Ogg Vorbis 0..10
  LevelTarget level;
  double truePeakCeiling = DefaultTruePeakCeiling; // dBTP, for a loudness target
  // Seconds of cross-fade that make the file loop without a click; 0: the
  // file is no loop.
  double loopFade = 0.0;
  std::uint32_t seed = NoiseStartState; // the generator's starting state, not 0
  std::int64_t memoryLimitBytes = DefaultRenderMemoryBytes;
  // 2: stereo; 1: the left channel alone.
  int channels = 2;
  // A bext chunk in a WAV file; none: a plain WAV file.
  std::optional<BroadcastInfo> broadcast;
  // Changes of the curves drawn from Seed; the document itself stays.
  CurveVariation vary;
  // The first frames of this render, made beforehand (renderVariations
  // renders several in lanes): its renderers replay them.
  std::shared_ptr<const RenderedFrames> rendered;
};

// Throws std::invalid_argument with a message for the user when the
// settings cannot make a file of Type: a rate outside 8000..192000 Hz, a
// bit depth the type cannot hold, a quality outside 0..10, seed 0, a loop
// longer than the render, a level target above full scale or below its
// lowest, a true-peak ceiling outside -20..0 dBTP, a channel count other
// than 1 or 2, a bext chunk outside WAV, with a description too long,
// before 0 s or at a time it cannot date.
void checkRenderSettings(const RenderSettings& settings, AudioFileType type);

// The samples of a file that are not as designed: held by the 16-bit
// render's limiter or at a format's end (Kept false), or beyond full scale
// in a float file, which keeps them (Kept true). Peak is the design's
// largest sample, the level's gain included, unlimited (linear, 1.0 = full
// scale).
struct ClipReport {
  std::array<std::int64_t, 2> samples{}; // left, right
  double peak = 0.0;
  bool kept = false;
  bool mono = false; // the file holds the left channel alone
  std::int64_t total() const { return samples[0] + samples[1]; }
};

// "109 samples clipped (left 61, right 48); the design peaks at +0.8 dBFS",
// or for kept samples "57700 samples above full scale (left 28850, right
// 28850), peak +6.1 dBFS": the facts, without what to do about them (a
// mono file's count without the channels).
std::string clipFactsText(const ClipReport& clips);
// A level in decibels with one decimal and its sign ("+0.8", "-6.0").
std::string signedDecibelText(double linear);

// What a render wrote.
struct RenderReport {
  std::string path;
  std::int64_t frames = 0;
  int sampleRate = RenderSampleRate;
  std::uint32_t seed = NoiseStartState; // what the generator started from
  double gain = 1.0;                    // linear gain applied to every sample
  // A loudness target was lowered to keep the true peak at the ceiling.
  bool peakLimited = false;
  // When a level was asked: the loudness and peaks of the samples as
  // written (the true peak within 0.05 dB of theirs).
  std::optional<Loudness> loudness;
  // Samples that did not fit; none when every sample did.
  std::optional<ClipReport> clips;
};

// The document a render with Settings plays: Doc itself, or a copy of it,
// kept in Varied, with its curves varied from Settings.Seed as
// Settings.Vary asks.
Document& documentToRender(Document& doc, const RenderSettings& settings,
                           std::unique_ptr<Document>& varied);

// When a levelled file's measured level lies more than 0.1 dB from the
// target: "the file's loudness is -67.6 LUFS, not the -70.0 LUFS asked: "
// and why (or its peak, or "the file is silent"); nothing otherwise, and
// nothing for a loudness held below the true-peak ceiling, which the
// caller says.
std::optional<std::string> levelShortfallText(const RenderReport& report, const LevelTarget& level);

// Writes Settings.Duration seconds of a playback started at Settings.Start
// to Path, its type from the extension, through a temporary file, so that
// Path is replaced only by a complete file. Returns nothing when cancelled;
// nothing is written then. Throws std::invalid_argument for an unknown
// extension or settings checkRenderSettings refuses, and
// std::runtime_error when the document plays nothing, a level is asked of
// a silent render or the file cannot be written. The document's playback
// cursor is used (see DocumentRenderer); with Settings.Vary a copy of the
// document is varied from Settings.Seed and rendered instead.
std::optional<RenderReport> renderAudioFile(Document& doc, const std::string& path,
                                            const RenderSettings& settings,
                                            const RenderControl& control = {});

// The loudness and peaks of the render Settings describe (level, bit depth
// and file type aside) before any limit, writing nothing; Limited, when
// given, counts the samples the plain 16-bit render would hold at its
// limit. Nothing when cancelled.
std::optional<Loudness> measureRender(Document& doc, const RenderSettings& settings,
                                      const RenderControl& control = {},
                                      ClipCount* limited = nullptr);
// The largest |v| of the render Settings describe without any limit (a
// loop's cross-fade included, the level's gain not); nothing when
// cancelled.
std::optional<double> measureDesignPeak(Document& doc, const RenderSettings& settings,
                                        const RenderControl& control = {});

// Whether a render with Settings into Type keeps the 16-bit limit (the
// plain 16-bit render) or the headroom above it (every other).
ValueRange valueRangeOf(const RenderSettings& settings, AudioFileType type);
// The clip report of that render of Doc (the document it played), from the
// samples Count counted in both channels: at the limit for a limited
// render, beyond full scale for one with headroom. None when nothing of the
// file's channels clipped.
std::optional<ClipReport> clipReportOf(Document& doc, const RenderSettings& settings,
                                       AudioFileType type, const ClipCount& count);

// NAME-K.EXT for Path NAME.EXT (NAME-K without an extension).
std::string variationPath(const std::string& path, int k);
// "0x" and eight upper-case hexadecimal digits, as --seed takes a seed.
std::string seedHexText(std::uint32_t seed);

// Writes members First..Count of a set of Count variations of the render to
// variationPath(Path, K), member K from the seed
// variationNoiseState(Settings.Seed, K) (its noise and its Settings.Vary
// changes, so that a render of that seed alone is the same file), Jobs at a
// time (each on a copy of the document, so Doc itself is only read). Every
// name is checked (checkWritable) before anything is rendered, and the
// members are put in place together once all are written
// (commitTogether): the files there before stay as they were when the set
// is cancelled or fails. Returns the reports in order, or nothing when
// cancelled. Throws as renderAudioFile does, and FileError naming the
// member for a failure of one. Count 1..MaxVariations, First 1..Count.
//
// Every member written holds a descriptor until the commit; the limit of
// open files is raised towards its hard limit to allow that. Members beyond
// what that allows are sealed (AtomicFile::Seal) as soon as they are
// written, and so have a hidden name until the commit: a kill that cannot be
// caught leaves those behind, though never in place of an old file.
inline constexpr int MaxVariations = 10000;
std::optional<std::vector<RenderReport>>
renderVariations(const Document& doc, const std::string& path, const RenderSettings& settings,
                 int count, int jobs, const RenderControl& control = {}, int first = 1);

// The standard render (16-bit, 44100 Hz) of Duration seconds from Start.
// Returns false when cancelled.
bool renderToFile(Document& doc, const std::string& path, double start, double duration,
                  const RenderControl& control = {});

} // namespace quellora
