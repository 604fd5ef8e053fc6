// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio file formats a render writes, one row each: what the render,
// the export dialog and the command-line tool know about a format comes
// from here, so a new format is one more row.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "synth/SampleFormats.h"

namespace quellora {

enum class AudioFileType { Wav, Flac, Ogg, Opus };

// A small set of bit depths.
class SampleBitsSet {
public:
  constexpr SampleBitsSet() = default;
  constexpr SampleBitsSet(std::initializer_list<SampleBits> bits) {
    for (SampleBits b : bits)
      m_mask |= maskOf(b);
  }
  constexpr bool holds(SampleBits bits) const { return (m_mask & maskOf(bits)) != 0; }
  constexpr bool empty() const { return m_mask == 0; }

private:
  static constexpr unsigned maskOf(SampleBits bits) { return 1u << static_cast<unsigned>(bits); }
  unsigned m_mask = 0;
};

struct QualityRange {
  int min = 0;
  int max = 0;
};
// Ogg Vorbis' quality, as the render settings give it.
inline constexpr QualityRange VorbisQuality{0, 10};

// How a loop is marked in the file.
enum class LoopTagKind {
  SamplerChunk, // a sampler (smpl) chunk with one forward loop
  FlacComments, // LOOPSTART/LOOPLENGTH in the FLAC comment block
  OggComments,  // LOOPSTART/LOOPLENGTH in the Ogg comment header
};

struct AudioFormatInfo {
  AudioFileType type;
  const char* name;      // as shown: "WAV", "Ogg Vorbis"
  const char* extension; // with its dot, lower case: ".wav"
  bool lossy;
  // The bit depths it holds; none for a lossy format, which chooses its own.
  SampleBitsSet bits;
  // The quality it takes; none for a format without one.
  std::optional<QualityRange> quality;
  LoopTagKind loopTags;
  // The sample rates it holds; empty: every rate of the render.
  std::span<const int> rates;
  bool broadcast; // holds a Broadcast WAV (bext) chunk
  // Holds 24-bit samples packed little-endian, so the render writes them
  // raw, without libsndfile's conversion pass.
  bool rawPcm24;
  // libsndfile's major format, the one for a file past the 32-bit size
  // limit (0: the same), and its sub format (0: from the bit depth).
  int sndfileMajor;
  int sndfileLargeMajor;
  int sndfileSub;

  // Whether the installed libsndfile can write it.
  bool available() const;
  bool holdsRate(int rate) const;
};

// Every format, in the order the export dialog and the help list them.
std::span<const AudioFormatInfo> audioFormats();
const AudioFormatInfo& audioFormat(AudioFileType type);

// The file type named by the path's extension (any letter case); none for
// any other.
std::optional<AudioFileType> audioFileTypeOf(const std::string& path);
// Whether the installed libsndfile can write Opus.
bool opusSupported();

// The extensions of the formats Pick selects, joined as a sentence lists
// them: ".wav, .flac, .ogg or .opus" for Conjunction "or".
template <class Pick> std::string audioExtensionList(const std::string& conjunction, Pick pick) {
  std::string text;
  std::string last;
  for (const AudioFormatInfo& format : audioFormats()) {
    if (!pick(format))
      continue;
    if (!last.empty())
      text += (text.empty() ? "" : ", ") + last;
    last = format.extension;
  }
  return text.empty() ? last : text + " " + conjunction + " " + last;
}
inline std::string audioExtensionList(const std::string& conjunction) {
  return audioExtensionList(conjunction, [](const AudioFormatInfo&) { return true; });
}

} // namespace quellora
