// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/AudioFormat.h"

#include <algorithm>
#include <cctype>
#include <sndfile.h>

namespace quellora {

namespace {

// The Opus row keeps a span over this array. 44100 is not in it, so holdsRate refuses that rate
// for Opus, while the rows with an empty span take any rate.
constexpr int OpusRates[] = {8000, 12000, 16000, 24000, 48000};

// The values are given by position, so they follow the field order of AudioFormatInfo, and the
// rows follow the order of AudioFileType, because audioFormat uses the type as an index.
constexpr AudioFormatInfo Formats[] = {
    {AudioFileType::Wav,
     "WAV",
     ".wav",
     false,
     SampleBitsSet{SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32},
     std::nullopt,
     LoopTagKind::SamplerChunk,
     {},
     true,
     true,
     SF_FORMAT_WAV,
     SF_FORMAT_RF64,
     0},
    {AudioFileType::Flac,
     "FLAC",
     ".flac",
     false,
     SampleBitsSet{SampleBits::Bits16, SampleBits::Bits24},
     std::nullopt,
     LoopTagKind::FlacComments,
     {},
     false,
     false,
     SF_FORMAT_FLAC,
     0,
     0},
    {AudioFileType::Ogg,
     "Ogg Vorbis",
     ".ogg",
     true,
     SampleBitsSet{},
     VorbisQuality,
     LoopTagKind::OggComments,
     {},
     false,
     false,
     SF_FORMAT_OGG,
     0,
     SF_FORMAT_VORBIS},
    {AudioFileType::Opus, "Opus", ".opus", true, SampleBitsSet{}, std::nullopt,
     LoopTagKind::OggComments, OpusRates, false, false, SF_FORMAT_OGG, 0, SF_FORMAT_OPUS},
};

// Rows in the order of the enumeration, so that a type finds its row.
constexpr bool rowsInTypeOrder() {
  for (std::size_t i = 0; i < std::size(Formats); ++i)
    if (static_cast<std::size_t>(Formats[i].type) != i)
      return false;
  return true;
}
static_assert(rowsInTypeOrder());

// Only Text is lowered, so Suffix has to be lower case already: "Song.WAV" matches ".wav", but a
// suffix ".WAV" would match nothing.
bool endsWithLower(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size())
    return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char s, char t) {
    // tolower is undefined for negative values, which a plain char may have in non-ASCII paths;
    // hence the cast.
    return s == static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
  });
}

} // namespace

bool AudioFormatInfo::available() const {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  // Rows without a sub format are asked about with 16-bit PCM, a depth both of them list. The
  // 48000 Hz above is a rate that Opus holds too.
  info.format = sndfileMajor | (sndfileSub != 0 ? sndfileSub : SF_FORMAT_PCM_16);
  return sf_format_check(&info) == SF_TRUE;
}

bool AudioFormatInfo::holdsRate(int rate) const {
  return rates.empty() || std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::span<const AudioFormatInfo> audioFormats() {
  return Formats;
}

const AudioFormatInfo& audioFormat(AudioFileType type) {
  return Formats[static_cast<std::size_t>(type)];
}

std::optional<AudioFileType> audioFileTypeOf(const std::string& path) {
  for (const AudioFormatInfo& format : Formats)
    if (endsWithLower(path, format.extension))
      return format.type;
  return std::nullopt;
}

bool opusSupported() {
  return audioFormat(AudioFileType::Opus).available();
}

} // namespace quellora
