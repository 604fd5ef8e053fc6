#pragma once
// Rendering a document to an audio file: exactly the frames a playback
// started at a given time sends to the sound card, written as 16-bit stereo
// at 44100 Hz.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "synth/dpNoise.h"

class TdDocument;

inline constexpr int RenderSampleRate = 44100;
inline constexpr int RenderBufferFrames = 8192;

enum class TdAudioFileType { af_Wav, af_Flac };

// The file type named by the path's extension (".wav" or ".flac" in any
// letter case); none for any other.
std::optional<TdAudioFileType> AudioFileTypeOf(const std::string& Path);

// Earliest and latest node time over every curve of the document; none when
// no curve has a node.
struct TdTimeSpan {
  double First = 0.0;
  double Last = 0.0;
};
std::optional<TdTimeSpan> DocumentTimeSpan(const TdDocument& Doc);

// round(Duration * 44100), halves to even. Throws std::invalid_argument for a
// negative or non-finite duration.
std::int64_t RenderFrameCount(double Duration);

// The buffers of a playback started at Start: BaseTime = SnapTime(Start), one
// left and one right copy of every filter and a copy of the amplitude filter,
// all sought to BaseTime through the playback cursor, and a generator of its
// own at NoiseStartState. It uses the document curves' playback cursor, so no
// playback of the same document may run and the document must not change
// while it exists; render a copy of the document (TdDocument::Clone) to
// leave the original free.
class TdDocumentRenderer {
public:
  // Throws std::runtime_error when the document has no filters (it would
  // play nothing).
  TdDocumentRenderer(TdDocument& Doc, double Start);
  TdDocumentRenderer(const TdDocumentRenderer&) = delete;
  TdDocumentRenderer& operator=(const TdDocumentRenderer&) = delete;

  double BaseTime() const { return FBaseTime; }
  // The next RenderBufferFrames stereo frames (left sample first).
  void NextBuffer(std::int16_t* Buffer);

private:
  TdRenderChains FChains;
  double FBaseTime;
};

struct TdRenderControl {
  // Called before the first buffer and after every buffer.
  std::function<void(std::int64_t FramesDone, std::int64_t FramesTotal)> OnProgress;
  // Checked before every buffer; when set, the render stops.
  const std::atomic<bool>* Cancel = nullptr;
};

// Writes the first round(Duration * 44100) frames of a playback started at
// Start to Path (.wav: 16-bit PCM; .flac: 16-bit FLAC) through a temporary
// file, so that Path is replaced only by a complete file. Returns false when
// cancelled; nothing is written then. Throws std::invalid_argument for an
// unknown extension or a bad duration and std::runtime_error when the
// document plays nothing or the file cannot be written.
bool RenderToFile(TdDocument& Doc, const std::string& Path, double Start, double Duration,
                  const TdRenderControl& Control = {});
