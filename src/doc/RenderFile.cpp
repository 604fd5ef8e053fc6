// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/RenderFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <limits>
#include <mutex>
#include <sndfile.h>
#include <span>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "Version.h"
#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/Rounding.h"
#include "curve/Snap.h"
#include "doc/AheadBuffer.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/LoopFade.h"
#include "doc/LoopTags.h"
#include "doc/MeterPipeline.h"
#include "doc/UsableCpus.h"
#include "synth/NoiseValues.h"
#include "synth/Variations.h"

namespace quellora {

namespace {

constexpr int Channels = 2;
// A RIFF file counts its size in 32 bits; beyond this the file is RF64.
constexpr std::int64_t RiffLimitBytes = 0xFFFFFFFFLL - 4096;

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One decimal, as the level reports print a figure.
std::string oneDecimalText(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

bool isLossy(AudioFileType type) {
  return audioFormat(type).lossy;
}

int subFormatOf(AudioFileType type, SampleBits bits) {
  if (const int sub = audioFormat(type).sndfileSub)
    return sub;
  switch (bits) {
  case SampleBits::Bits16:
    return SF_FORMAT_PCM_16;
  case SampleBits::Bits24:
    return SF_FORMAT_PCM_24;
  case SampleBits::Float32:
    return SF_FORMAT_FLOAT;
  }
  return SF_FORMAT_PCM_16;
}

int majorFormatOf(AudioFileType type, SampleBits bits, std::int64_t samples) {
  const AudioFormatInfo& format = audioFormat(type);
  return format.sndfileLargeMajor != 0 && samples * sampleBytes(bits) > RiffLimitBytes
             ? format.sndfileLargeMajor
             : format.sndfileMajor;
}

// What a bext loudness field holds for a value not measured.
constexpr std::int16_t NotMeasured = 0x7FFF;

// A bext loudness field: hundredths of a LUFS, LU or dBTP.
std::int16_t broadcastHundredths(double value) {
  const double hundredths = std::round(value * 100.0);
  if (!std::isfinite(hundredths) || hundredths < -32768.0 || hundredths >= NotMeasured)
    return NotMeasured;
  return static_cast<std::int16_t>(hundredths);
}

void fillBroadcastLoudness(SF_BROADCAST_INFO& info, const std::optional<Loudness>& loudness) {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  const Loudness unknown{none, none, none, none, none, none};
  const Loudness& l = loudness ? *loudness : unknown;
  info.loudness_value = broadcastHundredths(l.integrated);
  info.loudness_range = broadcastHundredths(l.range);
  info.max_true_peak_level = broadcastHundredths(levelDecibels(l.truePeak));
  info.max_momentary_loudness = broadcastHundredths(l.maxMomentary);
  info.max_shortterm_loudness = broadcastHundredths(l.maxShortTerm);
}

// Text into a fixed bext field, unterminated when it fills the field.
void copyField(char* field, std::size_t size, const std::string& text) {
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// One line in the form of EBU R 98, e.g. "A=PCM,F=48000,W=24,M=stereo,T=Quellora 0.1".
std::string codingHistoryLine(const RenderSettings& settings) {
  return "A=PCM,F=" + std::to_string(settings.sampleRate) +
         ",W=" + std::to_string(8 * sampleBytes(settings.bits)) +
         ",M=" + (settings.channels == 1 ? "mono" : "stereo") +
         ",T=Quellora " QUELLORA_VERSION "\r\n";
}

SF_BROADCAST_INFO broadcastChunk(const RenderSettings& settings,
                                 const std::optional<Loudness>& loudness) {
  SF_BROADCAST_INFO info{};
  copyField(info.description, sizeof(info.description), settings.broadcast->description);
  copyField(info.originator, sizeof(info.originator), "Quellora");
  // The seed alone renders this file again (with --seed), a variation too.
  char reference[32];
  std::snprintf(reference, sizeof(reference), "seed 0x%X", static_cast<unsigned>(settings.seed));
  copyField(info.originator_reference, sizeof(info.originator_reference), reference);
  const auto time = static_cast<std::time_t>(settings.broadcast->originationTime);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char date[16], clock[16];
  std::strftime(date, sizeof(date), "%Y-%m-%d", &utc);
  std::strftime(clock, sizeof(clock), "%H:%M:%S", &utc);
  copyField(info.origination_date, sizeof(info.origination_date), date);
  copyField(info.origination_time, sizeof(info.origination_time), clock);
  // The first sample's document time, in samples.
  const auto start =
      static_cast<std::uint64_t>(roundHalfEven(snapTime(settings.start) * settings.sampleRate));
  info.time_reference_low = static_cast<std::uint32_t>(start);
  info.time_reference_high = static_cast<std::uint32_t>(start >> 32);
  info.version = 2; // the one with the loudness fields
  fillBroadcastLoudness(info, loudness);
  const std::string history = codingHistoryLine(settings);
  copyField(info.coding_history, sizeof(info.coding_history), history);
  info.coding_history_size = static_cast<std::uint32_t>(history.size());
  return info;
}

// The descriptor libsndfile writes through. Its own writers do not all pass
// the system's reason for a failed write on (the Vorbis writer reports any
// as an internal error), so the first one is kept here.
struct FileIo {
  int fd = -1;
  int error = 0; // errno of the first failed call, 0 while none failed

  sf_count_t failed() {
    if (error == 0)
      error = errno;
    return -1;
  }
  static FileIo& of(void* data) { return *static_cast<FileIo*>(data); }

  static sf_count_t length(void* data) {
    struct stat info;
    return fstat(of(data).fd, &info) == 0 ? info.st_size : of(data).failed();
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* data) {
    const off_t at = lseek(of(data).fd, offset, whence);
    return at >= 0 ? at : of(data).failed();
  }
  static sf_count_t tell(void* data) { return seek(0, SEEK_CUR, data); }
  static sf_count_t read(void* ptr, sf_count_t count, void* data) {
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t got = ::read(of(data).fd, static_cast<char*>(ptr) + done,
                                 static_cast<std::size_t>(count - done));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        of(data).failed();
      if (got <= 0)
        break;
      done += got;
    }
    return done;
  }
  static sf_count_t write(const void* ptr, sf_count_t count, void* data) {
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t put = ::write(of(data).fd, static_cast<const char*>(ptr) + done,
                                  static_cast<std::size_t>(count - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0) {
        of(data).failed();
        break;
      }
      done += put;
    }
    return done;
  }
};

SF_VIRTUAL_IO fileIoCalls{FileIo::length, FileIo::seek, FileIo::read, FileIo::write, FileIo::tell};

// Closes a libsndfile handle on every path; Close reports the final error.
// Converts the renderer's values to the file's samples in buffers made
// once, so that writing allocates nothing.
class SoundFile {
public:
  SoundFile(int fd, AudioFileType type, const RenderSettings& settings, std::int64_t frames)
      : m_type(type), m_bits(settings.bits), m_channels(settings.channels) {
    SF_INFO info{};
    info.samplerate = settings.sampleRate;
    info.channels = m_channels;
    info.format =
        majorFormatOf(type, settings.bits, frames * m_channels) | subFormatOf(type, settings.bits);
    m_io.fd = fd;
    m_file = sf_open_virtual(&fileIoCalls, SFM_WRITE, &info, &m_io);
    if (!m_file)
      throw std::runtime_error("cannot write the audio file: " + reason(nullptr));
    // A float WAV would carry a PEAK chunk stamped with the time of writing:
    // the same render must give the same bytes.
    sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (const std::optional<QualityRange> range = audioFormat(type).quality) {
      double quality =
          static_cast<double>(settings.quality - range->min) / (range->max - range->min);
      sf_command(m_file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
    }
    m_ints.resize(static_cast<std::size_t>(RenderBufferFrames * Channels));
    m_floats.resize(static_cast<std::size_t>(RenderBufferFrames * Channels));
    m_shorts.resize(static_cast<std::size_t>(RenderBufferFrames * Channels));
    m_bytes.resize(static_cast<std::size_t>(RenderBufferFrames * Channels * 3));
    m_left.resize(static_cast<std::size_t>(RenderBufferFrames));
  }
  ~SoundFile() {
    if (m_file)
      sf_close(m_file);
  }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // A sampler chunk holds one forward loop over every frame; loop tags are
  // written once the file is finished (writeLoopTags), into the room the
  // placeholder comment keeps.
  void markLoop(std::int64_t frames) {
    if (audioFormat(m_type).loopTags == LoopTagKind::SamplerChunk) {
      SF_INSTRUMENT instrument{};
      instrument.gain = 1;
      instrument.basenote = 60;
      instrument.key_lo = 0;
      instrument.key_hi = 127;
      instrument.velocity_lo = 1;
      instrument.velocity_hi = 127;
      instrument.loop_count = 1;
      instrument.loops[0].mode = SF_LOOP_FORWARD;
      instrument.loops[0].start = 0;
      instrument.loops[0].end = static_cast<unsigned>(frames);
      instrument.loops[0].count = 0;
      if (sf_command(m_file, SFC_SET_INSTRUMENT, &instrument, sizeof(instrument)) != SF_TRUE)
        throw std::runtime_error("cannot mark the loop in the audio file");
      return;
    }
    if (sf_set_string(m_file, SF_STR_COMMENT, loopTagPlaceholder().c_str()) != 0)
      throw std::runtime_error("cannot mark the loop in the audio file");
  }

  // Before the first frame: libsndfile writes the chunk into the header.
  void markBroadcast(const SF_BROADCAST_INFO& info) {
    if (sf_command(m_file, SFC_SET_BROADCAST_INFO, const_cast<SF_BROADCAST_INFO*>(&info),
                   sizeof(info)) != SF_TRUE)
      throw std::runtime_error(std::string("cannot write the Broadcast WAV chunk: ") +
                               sf_strerror(m_file));
  }

  // Count stereo frames; a mono file takes their left samples.
  void writeShorts(const std::int16_t* frames, sf_count_t count) {
    if (m_channels == 1) {
      // A buffer's worth of left samples at a time.
      for (sf_count_t at = 0; at < count; at += RenderBufferFrames) {
        const sf_count_t n = std::min<sf_count_t>(RenderBufferFrames, count - at);
        for (sf_count_t i = 0; i < n; ++i)
          m_shorts[static_cast<std::size_t>(i)] = frames[2 * (at + i)];
        check(sf_writef_short(m_file, m_shorts.data(), n), n);
      }
      return;
    }
    check(sf_writef_short(m_file, frames, count), count);
  }

  // Count stereo frames of V times Gain in the file's format; a mono file
  // takes their left samples. Stored, when given, takes the samples as the
  // file holds them, on the scale of v, as stereo frames (a mono file's
  // sample in both places).
  void writeValues(const double* v, sf_count_t count, double gain, double* stored = nullptr) {
    v = channelsOf(v, count);
    const std::size_t n = static_cast<std::size_t>(count * m_channels);
    if (isLossy(m_type) || m_bits == SampleBits::Float32) {
      for (std::size_t i = 0; i < n; ++i)
        m_floats[i] = quantiseSampleFloat(v[i] * gain);
      if (stored)
        for (std::size_t i = 0; i < n; ++i)
          stored[i] = m_floats[i] * ValueFullScale;
      check(sf_writef_float(m_file, m_floats.data(), count), count);
    } else if (m_bits == SampleBits::Bits24) {
      write24(v, count, gain, stored);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        m_shorts[i] = quantiseSample16(v[i] * gain);
      if (stored)
        for (std::size_t i = 0; i < n; ++i)
          stored[i] = m_shorts[i];
      check(sf_writef_short(m_file, m_shorts.data(), count), count);
    }
    if (stored && m_channels == 1)
      spreadToFrames(stored, n);
  }

  void close() {
    SNDFILE* file = m_file;
    m_file = nullptr;
    const bool closed = sf_close(file) == 0;
    if (m_io.error != 0)
      throw std::runtime_error("cannot write the audio file: " + reason(nullptr));
    if (!closed)
      throw std::runtime_error("cannot finish the audio file");
  }

private:
  // The values of the file's channels: the frames themselves, or for mono
  // their left samples.
  const double* channelsOf(const double* v, sf_count_t count) {
    if (m_channels == Channels)
      return v;
    for (sf_count_t i = 0; i < count; ++i)
      m_left[static_cast<std::size_t>(i)] = v[2 * i];
    return m_left.data();
  }

  // A mono file's N stored samples, spread in place to the frames they
  // came from.
  static void spreadToFrames(double* stored, std::size_t n) {
    for (std::size_t i = n; i-- > 0;)
      stored[2 * i] = stored[2 * i + 1] = stored[i];
  }

  // writeValues at 24 bits.
  void write24(const double* v, sf_count_t count, double gain, double* stored) {
    const std::size_t n = static_cast<std::size_t>(count * m_channels);
    if (audioFormat(m_type).rawPcm24) {
      // Packed little-endian samples: written as they are, without
      // libsndfile's conversion pass.
      unsigned char* p = m_bytes.data();
      for (std::size_t i = 0; i < n; ++i, p += 3) {
        const std::int32_t s = quantiseSample24(v[i] * gain);
        if (stored)
          stored[i] = s / 256.0;
        const auto u = static_cast<std::uint32_t>(s);
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
        p[2] = static_cast<unsigned char>(u >> 16);
      }
      const sf_count_t bytes = static_cast<sf_count_t>(n * 3);
      check(sf_write_raw(m_file, m_bytes.data(), bytes), bytes);
      return;
    }
    // libsndfile takes the top 24 bits of each int.
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t s = quantiseSample24(v[i] * gain);
      if (stored)
        stored[i] = s / 256.0;
      m_ints[i] = static_cast<int>(static_cast<std::uint32_t>(s) << 8);
    }
    check(sf_writef_int(m_file, m_ints.data(), count), count);
  }

  void check(sf_count_t written, sf_count_t count) {
    if (written != count || m_io.error != 0)
      throw std::runtime_error("cannot write the audio file: " + reason(m_file));
  }
  // The system's reason when a call on the file failed, else libsndfile's.
  std::string reason(SNDFILE* file) const {
    return m_io.error != 0 ? std::strerror(m_io.error) : sf_strerror(file);
  }

  FileIo m_io;
  SNDFILE* m_file = nullptr;
  AudioFileType m_type;
  SampleBits m_bits;
  int m_channels;
  std::vector<int> m_ints;
  std::vector<float> m_floats;
  std::vector<std::int16_t> m_shorts;
  std::vector<unsigned char> m_bytes;
  std::vector<double> m_left;
};

// Counts the frames of every pass against the total and watches for a
// cancel.
class Progress {
public:
  Progress(const RenderControl& control, std::int64_t total) : m_control(control), m_total(total) {
    report();
  }
  // False when the render is to stop.
  bool shouldContinue() const { return !(m_control.cancel && m_control.cancel->load()); }
  void add(std::int64_t frames) {
    m_done += frames;
    report();
  }

private:
  void report() const {
    if (m_control.onProgress)
      m_control.onProgress(std::min(m_done, m_total), m_total);
  }
  const RenderControl& m_control;
  std::int64_t m_total;
  std::int64_t m_done = 0;
};

// A render's values held in memory, in pages the system may make large (a
// render held is tens of megabytes, touched once); not zeroed, since the
// render writes every value before anything reads it. Where the process may
// use more than one CPU, the system maps the pages on a thread of its own
// ahead of the render, which would otherwise wait for each.
class HeldValues {
public:
  explicit HeldValues(std::size_t count) {
    m_values.resize(count);
    if (usableCpuCount() > 1)
      m_preparing = std::jthread([this](std::stop_token stop) { preparePages(stop); });
  }
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;

  double* data() { return m_values.data(); }

private:
  static constexpr std::size_t PreparedBytes = 1u << 20;

  // Maps the pages writable, in order, without touching what they hold;
  // a system without the call (or memory too small for huge pages, which is
  // not page-aligned) leaves them to the render.
  void preparePages(const std::stop_token& stop) {
    auto* bytes = reinterpret_cast<char*>(m_values.data());
    const std::size_t size = m_values.size() * sizeof(double);
    for (std::size_t at = 0; at < size && !stop.stop_requested(); at += PreparedBytes)
      if (madvise(bytes + at, std::min(PreparedBytes, size - at), MADV_POPULATE_WRITE) != 0)
        return;
  }

  AheadBuffer<double> m_values;
  std::jthread m_preparing; // last: stopped and joined before the pages go
};

// The file's frames as values v (limited or with headroom), before any
// gain, in file order: the render of Frames frames, its first loopFrames
// cross-faded with the loopFrames after the end. Held: everything is
// rendered once into memory. Otherwise each pass renders again, and a
// loop's end comes from a second renderer on a copy of the document, run
// ahead to the end, so that memory
// stays flat whatever the lengths. Limits, when given, counts the rendered
// values that reach the file and stand at the limit, before the cross-fade
// (give it for a source of one pass).
class FrameSource {
public:
  using Sink = std::function<void(const double* v, int frames)>;
  // Where the next block of a pass that renders again goes: room for
  // RenderBufferFrames frames, which the sink then takes over.
  using NextBlock = std::function<double*()>;

  FrameSource(Document& doc, const RenderSettings& settings, std::int64_t frames,
              std::int64_t loopFrames, bool held, ValueRange range, ClipCount* limits = nullptr)
      : m_doc(doc), m_settings(settings), m_frames(frames), m_loopFrames(loopFrames), m_held(held),
        m_range(range), m_limits(limits),
        m_buffer(static_cast<std::size_t>(RenderBufferFrames * Channels)) {}

  // Frames the source renders for Passes passes.
  std::int64_t framesToRender(int passes) const {
    const std::int64_t whole = m_frames + m_loopFrames;
    if (m_held)
      return whole;
    return passes * (m_frames + (m_loopFrames > 0 ? whole : 0));
  }

  // Hands every frame to Sink in blocks of at most RenderBufferFrames,
  // rendered into the blocks Next gives when it is given and the blocks do
  // not stay. False when cancelled.
  bool pass(Progress& progress, const Sink& sink, const NextBlock& next = {}) {
    return m_held ? heldPass(progress, sink) : streamPass(progress, sink, next);
  }

  // Whether the blocks handed to a sink stay as they are while the source
  // lives (held in memory), rather than being rendered over.
  bool blocksStay() const { return m_held; }

private:
  using BlockSink = std::function<void(std::int64_t first, double* v, int frames)>;

  // Renders Count frames through Renderer, block by block, into Sink: in
  // place at Into (frame by frame) when given, else into the blocks Next
  // gives, else through one buffer.
  bool renderFrames(DocumentRenderer& renderer, std::int64_t count, Progress& progress,
                    const BlockSink& sink, double* into = nullptr, const NextBlock& next = {}) {
    for (std::int64_t done = 0; done < count;) {
      if (!progress.shouldContinue())
        return false;
      const int block = static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, count - done));
      double* v = into ? into + done * Channels : next ? next() : m_buffer.data();
      renderer.nextValues(v, block, m_range);
      sink(done, v, block);
      done += block;
      progress.add(block);
    }
    return true;
  }

  DocumentRenderer makeRenderer(Document& doc) const { return DocumentRenderer(doc, m_settings); }

  bool heldPass(Progress& progress, const Sink& sink) {
    if (!m_rendered) {
      const std::int64_t whole = m_frames + m_loopFrames;
      if (!m_all)
        m_all = std::make_unique<HeldValues>(static_cast<std::size_t>(whole * Channels));
      DocumentRenderer renderer = makeRenderer(m_doc);
      // Without a loop to close each block is final once rendered, and goes
      // to Sink at once, so that what Sink does goes on beside the render.
      const bool final = m_loopFrames == 0;
      // Cancelled, the values stay until the source goes: a sink may
      // still read them.
      if (!renderFrames(
              renderer, whole, progress,
              [&](std::int64_t, double* v, int n) {
                countLimits(v, n);
                if (final)
                  sink(v, n);
              },
              m_all->data()))
        return false;
      m_rendered = true;
      if (final)
        return true;
      crossFadeLoop(m_all->data(), m_all->data() + m_frames * Channels, 0, m_loopFrames,
                    m_loopFrames);
    }
    for (std::int64_t done = 0; done < m_frames; done += RenderBufferFrames) {
      if (!progress.shouldContinue())
        return false;
      sink(m_all->data() + done * Channels,
           static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, m_frames - done)));
    }
    return true;
  }

  bool streamPass(Progress& progress, const Sink& sink, const NextBlock& next) {
    std::unique_ptr<Document> tailDoc;
    std::optional<DocumentRenderer> tail;
    std::vector<double> tailValues;
    if (m_loopFrames > 0) {
      tailDoc = m_doc.clone();
      tail.emplace(*tailDoc, m_settings);
      if (!renderFrames(*tail, m_frames, progress, [](std::int64_t, double*, int) {}))
        return false;
      tailValues.resize(m_buffer.size());
    }
    DocumentRenderer renderer = makeRenderer(m_doc);
    return renderFrames(
        renderer, m_frames, progress,
        [&](std::int64_t first, double* v, int n) {
          countLimits(v, n);
          if (first < m_loopFrames) {
            const int fade = static_cast<int>(std::min<std::int64_t>(n, m_loopFrames - first));
            tail->nextValues(tailValues.data(), fade, m_range);
            countLimits(tailValues.data(), fade);
            crossFadeLoop(v, tailValues.data(), first, fade, m_loopFrames);
            progress.add(fade);
          }
          sink(v, n);
        },
        nullptr, next);
  }

  void countLimits(const double* v, int frames) {
    if (m_limits)
      m_limits->addLimited(v, static_cast<std::size_t>(frames));
  }

  Document& m_doc;
  const RenderSettings& m_settings;
  std::int64_t m_frames;
  std::int64_t m_loopFrames;
  bool m_held;
  ValueRange m_range;
  ClipCount* m_limits;
  std::vector<double> m_buffer;
  std::unique_ptr<HeldValues> m_all;
  bool m_rendered = false; // m_all holds every frame
};

struct LevelGain {
  double gain = 1.0;
  bool peakLimited = false;
};

// A meter of Parts of the blocks a pass hands over, in two that measure
// apart, the loudness and the peaks, each on a thread of its own where the
// process may use more than one CPU.
// Frames frames of V to Pipeline: measured where they lie when they Stay,
// else in the slot, where they are copied unless rendered there.
void publishBlock(MeterPipeline& pipeline, const double* v, int frames, bool stays) {
  if (stays) {
    pipeline.publishShared(v, frames);
    return;
  }
  double* slot = pipeline.slot();
  if (v != slot)
    std::copy(v, v + frames * Channels, slot);
  pipeline.publish(frames);
}

class PassMeter {
public:
  PassMeter(const RenderSettings& settings, unsigned parts)
      : m_pipeline(metersOf(settings, parts), RenderBufferFrames * Channels, usableCpuCount() > 1) {
  }

  // Frames frames of V, which stay as they are while the meter lives
  // (Stays), or fill the slot (copied there unless they lie in it).
  void add(const double* v, int frames, bool stays) { publishBlock(m_pipeline, v, frames, stays); }
  // A block of RenderBufferFrames frames to fill, then publish.
  double* slot() { return m_pipeline.slot(); }
  void publish(int frames) { m_pipeline.publish(frames); }

  // Once every block is handed over.
  Loudness result() {
    m_pipeline.finish();
    Loudness l = (m_weighted ? *m_weighted : *m_peaks).result();
    if (m_weighted && m_peaks) {
      const Loudness peaks = m_peaks->result();
      l.samplePeak = peaks.samplePeak;
      l.truePeak = peaks.truePeak;
    }
    return l;
  }

private:
  std::vector<MeterPipeline::Meter> metersOf(const RenderSettings& settings, unsigned parts) {
    std::vector<MeterPipeline::Meter> meters;
    const unsigned weighted =
        parts & (LoudnessMeter::Integrated | LoudnessMeter::Range | LoudnessMeter::Windows);
    const unsigned peaks = parts & (LoudnessMeter::SamplePeak | LoudnessMeter::TruePeak);
    for (auto [part, meter] : {std::pair{weighted, &m_weighted}, std::pair{peaks, &m_peaks}})
      if (part) {
        LoudnessMeter& m = meter->emplace(settings.sampleRate, settings.channels, part);
        meters.emplace_back([&m](const double* v, int frames) {
          m.addFrames(v, static_cast<std::size_t>(frames));
        });
      }
    return meters;
  }

  std::optional<LoudnessMeter> m_weighted;
  std::optional<LoudnessMeter> m_peaks;
  MeterPipeline m_pipeline;
};

LevelGain levelGain(const LevelTarget& level, double ceilingDb, const Loudness& measured) {
  LevelGain result;
  if (level.mode == LevelMode::Peak) {
    if (!(measured.samplePeak > 0.0))
      throw std::runtime_error("the render is silent, so it has no peak to set");
    result.gain = std::pow(10.0, level.target / 20.0) / measured.samplePeak;
    return result;
  }
  if (!std::isfinite(measured.integrated))
    throw std::runtime_error("the render is too quiet to measure its loudness");
  result.gain = std::pow(10.0, (level.target - measured.integrated) / 20.0);
  const double ceiling = std::pow(10.0, ceilingDb / 20.0);
  if (measured.truePeak * result.gain > ceiling) {
    result.gain = ceiling / measured.truePeak;
    result.peakLimited = true;
  }
  return result;
}

// The loudness of the same sound after a gain: every measure scales with it.
Loudness scaledLoudness(Loudness l, double gain) {
  l.integrated += levelDecibels(gain);
  l.samplePeak *= gain;
  l.truePeak *= gain;
  l.maxMomentary += levelDecibels(gain);
  l.maxShortTerm += levelDecibels(gain);
  return l;
}

// The most that storing moves a sample, on the scale of v: half a step of
// the format (a whole one at the 16-bit end of the range, where 32768
// becomes 32767); float keeps a relative precision of 2^-24, which no
// printed figure shows.
double storageError(SampleBits bits, AudioFileType type) {
  if (isLossy(type) || bits == SampleBits::Float32)
    return 0.0;
  return bits == SampleBits::Bits24 ? 1.0 / 256.0 : 1.0;
}

// The written file's true peak is taken from the unrounded one where
// storing cannot move it by more than 0.05 dB.
const double TruePeakTolerance = std::pow(10.0, 0.05 / 20.0) - 1.0;

// Whether the written samples' true peak must be measured on them: storing
// could move it by more than the tolerance from truePeak, that of the
// unrounded samples after the gain (linear, full scale 1).
bool writtenTruePeakNeeded(double truePeak, SampleBits bits, AudioFileType type) {
  const double error = TruePeakGainBound * storageError(bits, type) / ValueFullScale;
  return error > TruePeakTolerance * truePeak;
}

std::int64_t loopFramesOf(const RenderSettings& settings) {
  return settings.loopFade > 0.0 ? renderFrameCount(settings.loopFade, settings.sampleRate) : 0;
}

// The 16-bit render without a level keeps the limit of what Play sends to
// the sound card; every other render has the room above it.
// Whether the plain 16-bit render (no level, no loop) applies: it writes
// the renderer's 16-bit buffers as they are.
bool plainRender(const RenderSettings& settings, AudioFileType type) {
  return valueRangeOf(settings, type) == ValueRange::Limited && loopFramesOf(settings) == 0;
}

// Counts the limited samples of every buffer written into Limits.
bool writePlain(Document& doc, const RenderSettings& settings, std::int64_t frames,
                SoundFile& sound, const RenderControl& control, ClipCount& limits) {
  DocumentRenderer renderer(doc, settings);
  std::vector<std::int16_t> buffer(static_cast<std::size_t>(RenderBufferFrames * Channels));
  Progress progress(control, frames);
  for (std::int64_t done = 0; done < frames;) {
    if (!progress.shouldContinue())
      return false;
    renderer.nextBuffer(buffer.data());
    const std::int64_t block = std::min<std::int64_t>(RenderBufferFrames, frames - done);
    limits.addLimited(buffer.data(), static_cast<std::size_t>(block));
    sound.writeShorts(buffer.data(), block);
    done += block;
    progress.add(block);
  }
  return true;
}

// Before the first frame is written, with the loudness when it was measured.
void markBroadcast(SoundFile& sound, const RenderSettings& settings,
                   const std::optional<Loudness>& loudness) {
  if (settings.broadcast)
    sound.markBroadcast(broadcastChunk(settings, loudness));
}

void checkBroadcast(const RenderSettings& settings, AudioFileType type) {
  if (!audioFormat(type).broadcast)
    throw std::invalid_argument(
        "a Broadcast WAV (bext) chunk goes into " +
        audioExtensionList("and", [](const AudioFormatInfo& f) { return f.broadcast; }) +
        " files only");
  const std::size_t length = settings.broadcast->description.size();
  if (length > MaxBroadcastDescription)
    throw std::invalid_argument("the Broadcast WAV description holds at most 256 bytes, not " +
                                std::to_string(length));
  if (snapTime(settings.start) < 0.0)
    throw std::invalid_argument(
        "the Broadcast WAV time reference counts samples from 0 s; start at 0 s or later");
  const std::int64_t time = settings.broadcast->originationTime;
  if (time < 0 || time > MaxOriginationTime)
    throw std::invalid_argument("the origination time must lie from 1970 to the end of 9999");
}

// "16 or 24 bits", "16 bits, 24 bits or float": the bit depths Bits holds.
std::string bitsListText(SampleBitsSet bits) {
  std::vector<std::string> names;
  const bool integersOnly = !bits.holds(SampleBits::Float32);
  for (SampleBits b : {SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32})
    if (bits.holds(b))
      names.push_back(b == SampleBits::Float32 ? "float"
                      : integersOnly           ? (b == SampleBits::Bits16 ? "16" : "24")
                                               : (b == SampleBits::Bits16 ? "16 bits" : "24 bits"));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return integersOnly ? text + " bits" : text;
}

// "FLAC holds 16 or 24 bits, not float; use .wav for 32f".
std::string bitsRefusal(const AudioFormatInfo& format, SampleBits bits) {
  const char* asked = bits == SampleBits::Float32  ? "float"
                      : bits == SampleBits::Bits24 ? "24 bits"
                                                   : "16 bits";
  const char* option = bits == SampleBits::Float32  ? "32f"
                       : bits == SampleBits::Bits24 ? "24"
                                                    : "16";
  return std::string(format.name) + " holds " + bitsListText(format.bits) + ", not " + asked +
         "; use " +
         audioExtensionList("or", [bits](const AudioFormatInfo& f) { return f.bits.holds(bits); }) +
         " for " + option;
}

// "Opus holds 8000, 12000, 16000, 24000 or 48000 Hz, not 44100; use 48000 Hz".
std::string rateRefusal(const AudioFormatInfo& format, int rate) {
  std::string rates;
  for (std::size_t i = 0; i < format.rates.size(); ++i)
    rates += (i == 0                         ? ""
              : i + 1 == format.rates.size() ? " or "
                                             : ", ") +
             std::to_string(format.rates[i]);
  return std::string(format.name) + " holds " + rates + " Hz, not " + std::to_string(rate) +
         "; use " + std::to_string(format.rates.back()) + " Hz";
}

bool holdsInMemory(const RenderSettings& settings, std::int64_t frames) {
  return (frames + loopFramesOf(settings)) * Channels * static_cast<std::int64_t>(sizeof(double)) <=
         settings.memoryLimitBytes;
}

} // namespace

std::int64_t renderFrameCount(double duration, int sampleRate) {
  // Far beyond any useful render; keeps the frame count well inside 64 bits.
  constexpr double maxDuration = 1e9;
  if (!std::isfinite(duration) || duration < 0.0 || duration > maxDuration)
    throw std::invalid_argument("the duration must be a number of seconds from 0 to 1e9");
  return static_cast<std::int64_t>(roundHalfEven(duration * sampleRate));
}

namespace {

// The chains of a render of Doc from Start at sampleRate from the generator
// state Noise, sought to their first frame.
RenderChains documentChains(Document& doc, double start, int sampleRate, std::uint32_t noise) {
  if (doc.filterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  RenderChains chains = RenderChains::make(doc.filters(), doc.ampFilter(), noise, doc.source());
  chains.laneSet = chosenLaneSet();
  if (sampleRate != RenderSampleRate)
    setChainsSampleRate(chains, static_cast<float>(sampleRate));
  seekChains(chains, snapTime(start));
  return chains;
}

} // namespace

DocumentRenderer::DocumentRenderer(Document& doc, double start, int sampleRate, std::uint32_t noise)
    : m_chains(documentChains(doc, start, sampleRate, noise)), m_baseTime(snapTime(start)) {}

DocumentRenderer::DocumentRenderer(Document& doc, const RenderSettings& settings)
    : DocumentRenderer(doc, settings.start, settings.sampleRate, settings.seed) {
  m_rendered = settings.rendered;
}

template <class Sample>
int DocumentRenderer::replay(Sample* out, int frames, bool sampled, ValueRange range) {
  if (!m_rendered)
    return 0;
  if (m_rendered->sampled != sampled || (!sampled && m_rendered->range != range)) {
    stopReplay();
    return 0;
  }
  const int taken =
      static_cast<int>(std::min<std::int64_t>(frames, m_rendered->frames - m_replayed));
  const Sample* from;
  if constexpr (std::is_same_v<Sample, std::int16_t>)
    from = m_rendered->samples.data();
  else
    from = m_rendered->values.data();
  std::copy(from + m_replayed * Channels, from + (m_replayed + taken) * Channels, out);
  m_replayed += taken;
  if (m_replayed == m_rendered->frames) {
    m_chains = m_rendered->after;
    m_rendered.reset();
  }
  return taken;
}

void DocumentRenderer::stopReplay() {
  m_rendered.reset();
  std::vector<double> skipped(static_cast<std::size_t>(RenderBufferFrames * Channels));
  for (std::int64_t done = 0; done < m_replayed; done += RenderBufferFrames)
    renderNoiseValues(
        m_chains, skipped.data(),
        static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, m_replayed - done)));
}

void DocumentRenderer::nextBuffer(std::int16_t* buffer) {
  const int taken = replay(buffer, RenderBufferFrames, true, ValueRange::Limited);
  renderNoise(m_chains, buffer + taken * Channels, RenderRequest::fresh(),
              (RenderBufferFrames - taken) * Channels);
}

void DocumentRenderer::nextValues(double* v, int frames, ValueRange range) {
  const int taken = replay(v, frames, false, range);
  renderNoiseValues(m_chains, v + taken * Channels, frames - taken, range);
}

namespace {

void checkLevelTarget(const LevelTarget& level) {
  if (level.mode == LevelMode::Peak && level.target > 0.0)
    throw std::invalid_argument("a peak level lies at 0 dBFS or below");
  if (level.mode == LevelMode::Peak && !(level.target >= MinPeakTarget))
    throw std::invalid_argument("a peak level lies at -100 dBFS or above");
  if (level.mode == LevelMode::Loudness && level.target > 0.0)
    throw std::invalid_argument("a loudness target lies at 0 LUFS or below");
  if (level.mode == LevelMode::Loudness && !(level.target >= MinLoudnessTarget))
    throw std::invalid_argument("a loudness target lies at -70 LUFS or above");
}

} // namespace

LevelTarget parseLevelTarget(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::string kind = lowerCase(text.substr(0, colon));
  LevelTarget level;
  if (kind == "peak")
    level.mode = LevelMode::Peak;
  else if (kind == "lufs")
    level.mode = LevelMode::Loudness;
  else
    throw std::invalid_argument("unknown normalisation \"" + text +
                                "\"; use peak:DBFS or lufs:LUFS (e.g. peak:-1, lufs:-23)");
  if (colon == std::string::npos)
    throw std::invalid_argument("the normalisation \"" + text +
                                "\" needs a target after the colon");
  try {
    level.target = textToFloat(text.substr(colon + 1));
  } catch (const std::runtime_error&) {
    throw std::invalid_argument("the normalisation target in \"" + text + "\" is not a number");
  }
  if (!std::isfinite(level.target))
    throw std::invalid_argument("the normalisation target must be finite");
  checkLevelTarget(level);
  return level;
}

void checkRenderSettings(const RenderSettings& settings, AudioFileType type) {
  if (settings.sampleRate < MinRenderSampleRate || settings.sampleRate > MaxRenderSampleRate)
    throw std::invalid_argument("the sample rate must be from 8000 to 192000 Hz, not " +
                                std::to_string(settings.sampleRate));
  const AudioFormatInfo& format = audioFormat(type);
  if (!format.lossy && !format.bits.holds(settings.bits))
    throw std::invalid_argument(bitsRefusal(format, settings.bits));
  if (!format.available())
    throw std::invalid_argument(std::string("the installed libsndfile cannot write ") +
                                format.name);
  if (!format.holdsRate(settings.sampleRate))
    throw std::invalid_argument(rateRefusal(format, settings.sampleRate));
  if (settings.quality < VorbisQuality.min || settings.quality > VorbisQuality.max)
    throw std::invalid_argument("the quality must be from " + std::to_string(VorbisQuality.min) +
                                " to " + std::to_string(VorbisQuality.max));
  if (settings.seed == 0)
    throw std::invalid_argument("the seed must be from 1 to 4294967295 (0 renders silence)");
  if (noiseStandsStill(settings.seed))
    throw std::invalid_argument("the seed " + std::to_string(settings.seed) +
                                " makes the generator stand still (a constant); choose another");
  const std::int64_t frames = renderFrameCount(settings.duration, settings.sampleRate);
  if (!std::isfinite(settings.loopFade) || settings.loopFade < 0.0)
    throw std::invalid_argument("the loop cross-fade must be a length of 0 seconds or more");
  if (loopFramesOf(settings) > frames)
    throw std::invalid_argument("the loop cross-fade (" + floatText(settings.loopFade) +
                                " s) is longer than the render (" + floatText(settings.duration) +
                                " s)");
  checkLevelTarget(settings.level);
  if (!(settings.truePeakCeiling >= MinTruePeakCeiling && settings.truePeakCeiling <= 0.0))
    throw std::invalid_argument("the true-peak ceiling lies from -20 to 0 dBTP");
  if (settings.channels != 1 && settings.channels != 2)
    throw std::invalid_argument("the channel count must be 1 (mono) or 2 (stereo), not " +
                                std::to_string(settings.channels));
  if (settings.broadcast)
    checkBroadcast(settings, type);
}

// What every render to a file checks before it starts: the file type the
// name asks for, the settings that type can hold, a document that sounds.
AudioFileType checkRenderRequest(const Document& doc, const std::string& path,
                                 const RenderSettings& settings) {
  const std::optional<AudioFileType> type = audioFileTypeOf(path);
  if (!type)
    throw std::invalid_argument("the output file must end in " + audioExtensionList("or"));
  checkRenderSettings(settings, *type);
  if (doc.filterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  return *type;
}

Document& documentToRender(Document& doc, const RenderSettings& settings,
                           std::unique_ptr<Document>& varied) {
  if (!settings.vary.any())
    return doc;
  varied = doc.clone();
  varyCurves(*varied, settings.vary, settings.seed);
  return *varied;
}

namespace {

// The first pass of a level: what the gain needs (the peak or the
// loudness, and the true peak for the guard and, scaled, for the report;
// the rest is measured on the samples written), measured beside the
// render, and the gain. Scaled takes the measures times the gain. Nothing
// when cancelled.
std::optional<LevelGain> measureLevelGain(FrameSource& source, Progress& progress,
                                          const RenderSettings& settings, Loudness& scaled) {
  const bool peak = settings.level.mode == LevelMode::Peak;
  // A bext chunk, written before the samples, takes every measure from here.
  const unsigned parts = settings.broadcast
                             ? LoudnessMeter::All
                             : LoudnessMeter::TruePeak |
                                   (peak ? LoudnessMeter::SamplePeak : LoudnessMeter::Integrated);
  PassMeter meter(settings, parts);
  const bool stays = source.blocksStay();
  if (!source.pass(
          progress, [&](const double* v, int n) { meter.add(v, n, stays); },
          [&] { return meter.slot(); }))
    return std::nullopt;
  const Loudness measured = meter.result();
  const LevelGain gain = levelGain(settings.level, settings.truePeakCeiling, measured);
  scaled = scaledLoudness(measured, gain.gain);
  return gain;
}

// What the written samples are measured for: everything, the true peak
// only when storing could have moved it.
unsigned writtenParts(bool truePeak) {
  return LoudnessMeter::Integrated | LoudnessMeter::Range | LoudnessMeter::Windows |
         LoudnessMeter::SamplePeak | (truePeak ? LoudnessMeter::TruePeak : 0u);
}

// The pass that writes: Source's frames times Gain into Sound; with
// headroom the samples beyond full scale are counted into Over, and the
// samples as stored go to Written, when given, measured as the writing goes
// on. A source that renders again is written on a thread of its own beside
// that render, where the process may use more than one CPU. False when
// cancelled.
bool writeFrames(FrameSource& source, Progress& progress, SoundFile& sound, double gain,
                 ValueRange range, ClipCount& over, PassMeter* written) {
  const bool stays = source.blocksStay();
  MeterPipeline writer({[&](const double* v, int n) {
                         if (range == ValueRange::Headroom)
                           over.addAboveFullScale(v, static_cast<std::size_t>(n), gain);
                         sound.writeValues(v, n, gain, written ? written->slot() : nullptr);
                         if (written)
                           written->publish(n);
                       }},
                       RenderBufferFrames * Channels, !stays && usableCpuCount() > 1);
  if (!source.pass(
          progress, [&](const double* v, int n) { publishBlock(writer, v, n, stays); },
          [&] { return writer.slot(); }))
    return false;
  writer.finish();
  return true;
}

// The loudness the written samples have, measured on them as they are
// stored; their true peak from Scaled (the unrounded samples after the
// gain) unless it had to be measured too.
Loudness writtenLoudness(PassMeter& meter, const Loudness& scaled, bool truePeakMeasured) {
  Loudness l = meter.result();
  if (!truePeakMeasured)
    l.truePeak = scaled.truePeak;
  return l;
}

// Writes the render into File, for the caller to commit; the request has
// been checked (checkRenderRequest). Nothing when cancelled.
std::optional<RenderReport> renderInto(AtomicFile& file, Document& doc, AudioFileType type,
                                       const std::string& path, const RenderSettings& settings,
                                       const RenderControl& control) {
  const std::int64_t frames = renderFrameCount(settings.duration, settings.sampleRate);
  const std::int64_t loopFrames = loopFramesOf(settings);

  RenderReport report;
  report.path = path;
  report.frames = frames;
  report.sampleRate = settings.sampleRate;
  report.seed = settings.seed;
  SoundFile sound(file.fd(), type, settings, frames);
  if (loopFrames > 0)
    sound.markLoop(frames);
  const ValueRange range = valueRangeOf(settings, type);
  // At the limit in a limited render, beyond full scale in one with headroom.
  ClipCount clipped;
  if (plainRender(settings, type)) {
    markBroadcast(sound, settings, std::nullopt);
    if (!writePlain(doc, settings, frames, sound, control, clipped))
      return std::nullopt;
  } else {
    const bool levelled = settings.level.mode != LevelMode::Off;
    // One pass needs nothing held, unless a loop is to be closed.
    const bool held = (levelled || loopFrames > 0) && holdsInMemory(settings, frames);
    FrameSource source(doc, settings, frames, loopFrames, held, range,
                       range == ValueRange::Limited ? &clipped : nullptr);
    Progress progress(control, source.framesToRender(levelled ? 2 : 1));
    std::optional<PassMeter> written;
    Loudness scaled;
    bool truePeakMeasured = false;
    if (levelled) {
      const std::optional<LevelGain> gain = measureLevelGain(source, progress, settings, scaled);
      if (!gain)
        return std::nullopt;
      report.gain = gain->gain;
      report.peakLimited = gain->peakLimited;
      truePeakMeasured = writtenTruePeakNeeded(scaled.truePeak, settings.bits, type);
      written.emplace(settings, writtenParts(truePeakMeasured));
    }
    markBroadcast(sound, settings, levelled ? std::optional<Loudness>(scaled) : std::nullopt);
    if (!writeFrames(source, progress, sound, report.gain, range, clipped,
                     written ? &*written : nullptr))
      return std::nullopt;
    if (written)
      report.loudness = writtenLoudness(*written, scaled, truePeakMeasured);
  }
  sound.close();
  const LoopTagKind loopTags = audioFormat(type).loopTags;
  if (loopFrames > 0 && loopTags != LoopTagKind::SamplerChunk)
    writeLoopTags(file.fd(), loopTags == LoopTagKind::FlacComments, 0, frames);
  report.clips = clipReportOf(doc, settings, type, clipped);
  return report;
}

} // namespace

std::optional<RenderReport> renderAudioFile(Document& doc, const std::string& path,
                                            const RenderSettings& settings,
                                            const RenderControl& control) {
  const AudioFileType type = checkRenderRequest(doc, path, settings);
  std::unique_ptr<Document> varied;
  Document& played = documentToRender(doc, settings, varied);
  AtomicFile file(path);
  std::optional<RenderReport> report = renderInto(file, played, type, path, settings, control);
  if (report)
    file.commit();
  return report;
}

std::optional<Loudness> measureRender(Document& doc, const RenderSettings& settings,
                                      const RenderControl& control, ClipCount* limited) {
  checkRenderSettings(settings, AudioFileType::Wav);
  if (doc.filterCount() == 0)
    throw std::runtime_error("the document has no filters, so it plays nothing");
  const std::int64_t frames = renderFrameCount(settings.duration, settings.sampleRate);
  FrameSource source(doc, settings, frames, loopFramesOf(settings), false, ValueRange::Headroom);
  Progress progress(control, source.framesToRender(1));
  LoudnessMeter meter(settings.sampleRate, settings.channels);
  if (!source.pass(progress, [&](const double* v, int n) {
        meter.addFrames(v, n);
        if (limited)
          limited->addLimited(v, static_cast<std::size_t>(n));
      }))
    return std::nullopt;
  return meter.result();
}

std::optional<double> measureDesignPeak(Document& doc, const RenderSettings& settings,
                                        const RenderControl& control) {
  const std::int64_t frames = renderFrameCount(settings.duration, settings.sampleRate);
  FrameSource source(doc, settings, frames, loopFramesOf(settings), false, ValueRange::Headroom);
  Progress progress(control, source.framesToRender(1));
  ClipCount peak;
  if (!source.pass(progress, [&](const double* v, int n) {
        peak.addPeak(v, static_cast<std::size_t>(n) * Channels);
      }))
    return std::nullopt;
  return peak.peak;
}

ValueRange valueRangeOf(const RenderSettings& settings, AudioFileType type) {
  return !isLossy(type) && settings.bits == SampleBits::Bits16 &&
                 settings.level.mode == LevelMode::Off
             ? ValueRange::Limited
             : ValueRange::Headroom;
}

std::optional<ClipReport> clipReportOf(Document& doc, const RenderSettings& settings,
                                       AudioFileType type, const ClipCount& count) {
  ClipReport clips;
  clips.samples = count.samples;
  // A mono file holds the left channel alone.
  if (settings.channels == 1) {
    clips.samples[1] = 0;
    clips.mono = true;
  }
  if (clips.total() == 0)
    return std::nullopt;
  if (valueRangeOf(settings, type) == ValueRange::Limited) {
    // What the limit held is measured again without it.
    clips.peak = measureDesignPeak(doc, settings).value_or(LimitedValue) / ValueFullScale;
  } else {
    clips.peak = count.peak / ValueFullScale;
    clips.kept = isLossy(type) || settings.bits == SampleBits::Float32;
  }
  return clips;
}

std::string signedDecibelText(double linear) {
  const double db = levelDecibels(linear);
  if (!std::isfinite(db))
    return "-inf";
  char text[32];
  std::snprintf(text, sizeof(text), "%+.1f", db);
  return text;
}

std::string clipFactsText(const ClipReport& clips) {
  const std::string counts = std::to_string(clips.total()) + " samples " +
                             (clips.kept ? "above full scale" : "clipped") +
                             (clips.mono ? std::string()
                                         : " (left " + std::to_string(clips.samples[0]) +
                                               ", right " + std::to_string(clips.samples[1]) + ")");
  if (clips.kept)
    return counts + ", peak " + signedDecibelText(clips.peak) + " dBFS";
  return counts + "; the design peaks at " + signedDecibelText(clips.peak) + " dBFS";
}

std::optional<std::string> levelShortfallText(const RenderReport& report,
                                              const LevelTarget& level) {
  if (!report.loudness || level.mode == LevelMode::Off)
    return std::nullopt;
  const bool loudness = level.mode == LevelMode::Loudness;
  if (loudness && report.peakLimited)
    return std::nullopt;
  const double reached =
      loudness ? report.loudness->integrated : levelDecibels(report.loudness->samplePeak);
  const std::string unit = loudness ? " LUFS" : " dBFS";
  const std::string asked = oneDecimalText(level.target) + unit + " asked";
  std::string text;
  if (!std::isfinite(reached))
    text = "the file is silent, not at the " + asked;
  else if (std::abs(reached - level.target) > 0.1)
    text = std::string("the file's ") + (loudness ? "loudness" : "peak") + " is " +
           oneDecimalText(reached) + unit + ", not the " + asked;
  else
    return std::nullopt;
  // A gain sets a peak exactly but for the rounding; a loudness misses
  // only where the meter's absolute gate leaves out the quieter blocks of
  // the quieter file (or all of them).
  if (!loudness)
    return text + ": its samples round to too few steps";
  return text + ": the loudness meter leaves out what lies below its -70 LUFS gate";
}

std::string variationPath(const std::string& path, int k) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string suffix = "-" + std::to_string(k);
  if (!hasExtension)
    return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

std::string seedHexText(std::uint32_t seed) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(seed));
  return text;
}

namespace {

// Descriptors kept free for the rest of the process while a set is written
// (libraries, the window, standard streams).
constexpr std::int64_t SpareDescriptors = 64;

std::int64_t openDescriptors() {
  std::int64_t count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds))
      count += entry->d_name[0] != '.';
    closedir(fds);
  }
  return count;
}

// How many more descriptors this process may hold, after raising its limit
// of open files (never beyond the hard limit) to make room for Wanted.
std::int64_t descriptorRoom(std::int64_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  const std::int64_t open = openDescriptors();
  const auto needed = static_cast<rlim_t>(open + wanted + SpareDescriptors);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY)
    return wanted;
  return static_cast<std::int64_t>(limit.rlim_cur) - open - SpareDescriptors;
}

// The members one job renders side by side in lanes: as many as the lanes
// take, while every job still has a share.
int laneGroupSize(int members, int jobs, LaneSet set) {
  if (set == LaneSet::Scalar)
    return 1;
  return std::clamp(members / jobs, 1, MaxLaneChains);
}

// The first frames of the render of each Docs[K] with Settings[K] (members
// of one set) into Made[K], made side by side in lanes: as many of the
// frames the render asks for as Budget bytes hold for them all, in the form
// its renderers ask for them. Made keeps its buffers from one group of
// members to the next. False, rendering nothing, for a single member and
// for less than a buffer; false too when cancelled.
bool renderInLanes(const std::vector<Document*>& docs, const std::vector<RenderSettings>& settings,
                   AudioFileType type, std::int64_t budget,
                   std::vector<std::shared_ptr<RenderedFrames>>& made,
                   const std::function<bool()>& cancelled) {
  const int count = static_cast<int>(docs.size());
  const RenderSettings& first = settings.front();
  const bool sampled = plainRender(first, type);
  const ValueRange range = valueRangeOf(first, type);
  const auto frameBytes =
      static_cast<std::int64_t>(Channels * (sampled ? sizeof(std::int16_t) : sizeof(double)));
  const std::int64_t whole =
      renderFrameCount(first.duration, first.sampleRate) + loopFramesOf(first);
  // The plain render asks for whole buffers.
  const std::int64_t asked =
      sampled ? (whole + RenderBufferFrames - 1) / RenderBufferFrames * RenderBufferFrames : whole;
  const std::int64_t frames = std::min(asked, budget / (std::max(count, 1) * frameBytes));
  if (count < 2 || frames < RenderBufferFrames)
    return false;

  std::vector<RenderChains*> chains;
  for (int k = 0; k < count; ++k) {
    if (made.size() <= static_cast<std::size_t>(k))
      made.push_back(std::make_shared<RenderedFrames>());
    RenderedFrames& r = *made[static_cast<std::size_t>(k)];
    r.sampled = sampled;
    r.range = range;
    r.frames = frames;
    r.samples.resize(sampled ? static_cast<std::size_t>(frames * Channels) : 0);
    r.values.resize(sampled ? 0 : static_cast<std::size_t>(frames * Channels));
    const RenderSettings& s = settings[static_cast<std::size_t>(k)];
    r.after = documentChains(*docs[static_cast<std::size_t>(k)], s.start, s.sampleRate, s.seed);
    chains.push_back(&r.after);
  }
  const LaneSet set = chosenLaneSet();
  std::int16_t* samples[MaxLaneChains];
  double* values[MaxLaneChains];
  for (std::int64_t done = 0; done < frames; done += RenderBufferFrames) {
    if (cancelled())
      return false;
    const int block = static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, frames - done));
    for (int k = 0; k < count; ++k) {
      samples[k] = made[static_cast<std::size_t>(k)]->samples.data() + done * Channels;
      values[k] = made[static_cast<std::size_t>(k)]->values.data() + done * Channels;
    }
    if (sampled)
      renderNoiseInLanes(chains.data(), samples, count, block, set);
    else
      renderNoiseValuesInLanes(chains.data(), values, count, block, range, set);
  }
  return true;
}

// The plain renders of each Docs[K] with Settings[K] (members of one set)
// into Files[K], side by side in lanes, each buffer written to its file as
// soon as it is rendered: nothing is held, so the frames are still in the
// cache when they are written and no memory is mapped for them. Writing
// tells which member (from 0) is being written, for the caller's message
// when that fails. The reports renderInto would give; nothing when cancelled.
std::optional<std::vector<RenderReport>>
writePlainInLanes(const std::vector<Document*>& docs, const std::vector<RenderSettings>& settings,
                  AudioFileType type, std::span<const std::unique_ptr<AtomicFile>> files,
                  std::span<const std::string> paths, std::span<const RenderControl> controls,
                  std::size_t& writing) {
  const std::size_t count = docs.size();
  const std::int64_t frames =
      renderFrameCount(settings.front().duration, settings.front().sampleRate);
  std::vector<std::unique_ptr<SoundFile>> sounds;
  std::vector<std::unique_ptr<Progress>> progress;
  std::vector<RenderChains> chains;
  for (std::size_t k = 0; k < count; ++k) {
    writing = k;
    const RenderSettings& s = settings[k];
    sounds.push_back(std::make_unique<SoundFile>(files[k]->fd(), type, s, frames));
    markBroadcast(*sounds[k], s, std::nullopt);
    progress.push_back(std::make_unique<Progress>(controls[k], frames));
    chains.push_back(documentChains(*docs[k], s.start, s.sampleRate, s.seed));
  }
  std::vector<ClipCount> limits(count);
  // Each file takes a few buffers in one write, which costs the system less
  // than as many small ones, and they still fit in the cache.
  constexpr int BuffersPerWrite = 4;
  const std::size_t bufferSamples = static_cast<std::size_t>(RenderBufferFrames * Channels);
  const std::size_t writeSamples = BuffersPerWrite * bufferSamples;
  std::vector<std::int16_t> samples(count * writeSamples);
  RenderChains* lanes[MaxLaneChains];
  std::int16_t* buffers[MaxLaneChains];
  for (std::size_t k = 0; k < count; ++k)
    lanes[k] = &chains[k];
  const LaneSet set = chosenLaneSet();
  for (std::int64_t done = 0; done < frames;) {
    for (const auto& p : progress)
      if (!p->shouldContinue())
        return std::nullopt;
    const std::int64_t block =
        std::min<std::int64_t>(BuffersPerWrite * RenderBufferFrames, frames - done);
    for (std::int64_t at = 0; at < block; at += RenderBufferFrames) {
      for (std::size_t k = 0; k < count; ++k)
        buffers[k] = samples.data() + k * writeSamples + at * Channels;
      renderNoiseInLanes(lanes, buffers, static_cast<int>(count), RenderBufferFrames, set);
    }
    for (std::size_t k = 0; k < count; ++k) {
      writing = k;
      const std::int16_t* written = samples.data() + k * writeSamples;
      limits[k].addLimited(written, static_cast<std::size_t>(block));
      sounds[k]->writeShorts(written, block);
      progress[k]->add(block);
    }
    done += block;
  }
  std::vector<RenderReport> reports(count);
  for (std::size_t k = 0; k < count; ++k) {
    writing = k;
    sounds[k]->close();
    RenderReport& report = reports[k];
    report.path = paths[k];
    report.frames = frames;
    report.sampleRate = settings[k].sampleRate;
    report.seed = settings[k].seed;
    report.clips = clipReportOf(*docs[k], settings[k], type, limits[k]);
  }
  return reports;
}

} // namespace

std::optional<std::vector<RenderReport>>
renderVariations(const Document& doc, const std::string& path, const RenderSettings& settings,
                 int count, int jobs, const RenderControl& control, int first) {
  if (count < 1 || count > MaxVariations)
    throw std::invalid_argument("the number of variations must be from 1 to " +
                                std::to_string(MaxVariations));
  if (first < 1 || first > count)
    throw std::invalid_argument("the first variation must be from 1 to " + std::to_string(count));
  const AudioFileType type = checkRenderRequest(doc, path, settings);
  const int members = count - first + 1;
  std::vector<std::string> paths;
  for (int k = first; k <= count; ++k)
    paths.push_back(variationPath(path, k));
  for (const std::string& member : paths) {
    try {
      checkWritable(member);
    } catch (const std::runtime_error& error) {
      throw FileError(member, error.what());
    }
  }
  jobs = std::clamp(jobs, 1, members);
  // Each job takes its members in groups rendered side by side in lanes,
  // within its share of the memory a render may hold.
  const int group = laneGroupSize(members, jobs, chosenLaneSet());
  const std::int64_t laneBudget = settings.memoryLimitBytes / jobs;
  // Finished members hold their descriptors up to this many; the rest are
  // sealed at once. The jobs need one each for the members of the group
  // they write.
  const std::int64_t holdable = descriptorRoom(members) - static_cast<std::int64_t>(jobs) * group;

  // Each job renders its variations on its own copy of the document.
  std::vector<std::unique_ptr<AtomicFile>> files(static_cast<std::size_t>(members));
  std::vector<std::optional<RenderReport>> reports(files.size());
  std::vector<std::int64_t> progress(files.size(), 0);
  std::int64_t perVariation = 0;
  std::int64_t held = 0;
  std::mutex lock;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  std::size_t next = 0;
  const auto cancelled = [&] { return stop.load() || (control.cancel && control.cancel->load()); };
  // What member M's render reports to and is stopped by.
  const auto memberControl = [&](std::size_t m) {
    RenderControl sub;
    sub.cancel = &stop;
    sub.onProgress = [&, m](std::int64_t done, std::int64_t total) {
      std::lock_guard guard(lock);
      perVariation = std::max(perVariation, total);
      progress[m] = done;
      if (control.cancel && control.cancel->load())
        stop.store(true);
      if (control.onProgress) {
        std::int64_t sum = 0;
        for (const std::int64_t p : progress)
          sum += p;
        control.onProgress(sum, perVariation * members);
      }
    };
    return sub;
  };
  // Member M, written into File, with its report.
  const auto keepMember = [&](std::size_t m, std::unique_ptr<AtomicFile> file,
                              RenderReport report) {
    bool hold;
    {
      std::lock_guard guard(lock);
      hold = held < holdable;
      held += hold;
    }
    if (!hold)
      file->seal();
    std::lock_guard guard(lock);
    files[m] = std::move(file);
    reports[m] = std::move(report);
  };
  // Member M into File from Played with Own (its seed, and what was
  // rendered of it in lanes); false when the job is to stop.
  const auto renderMember = [&](std::size_t m, std::unique_ptr<AtomicFile> file, Document& played,
                                const RenderSettings& own) {
    const RenderControl sub = memberControl(m);
    std::optional<RenderReport> report = renderInto(*file, played, type, paths[m], own, sub);
    if (!report)
      return false;
    keepMember(m, std::move(file), std::move(*report));
    return true;
  };
  // Plain renders go from the lanes to their files buffer by buffer.
  const bool streamed = plainRender(settings, type) && group > 1;
  const auto work = [&] {
    const std::unique_ptr<Document> copy = doc.clone();
    std::vector<std::shared_ptr<RenderedFrames>> rendered;
    for (;;) {
      std::size_t begin, end;
      {
        std::lock_guard guard(lock);
        if (next >= files.size() || failure || cancelled())
          return;
        begin = next;
        end = std::min(files.size(), begin + static_cast<std::size_t>(group));
        next = end;
      }
      std::size_t m = begin;
      try {
        // The group's files are under way from its first frame on.
        std::vector<RenderSettings> own(end - begin, settings);
        std::vector<std::unique_ptr<Document>> varied(own.size());
        std::vector<Document*> played;
        std::vector<std::unique_ptr<AtomicFile>> opened;
        for (std::size_t i = 0; i < own.size(); ++i, ++m) {
          own[i].seed =
              variationNoiseState(settings.seed, static_cast<std::uint32_t>(first + begin + i));
          played.push_back(&documentToRender(*copy, own[i], varied[i]));
          opened.push_back(std::make_unique<AtomicFile>(paths[m]));
        }
        m = begin;
        if (streamed && own.size() > 1) {
          std::vector<RenderControl> controls;
          for (std::size_t i = 0; i < own.size(); ++i)
            controls.push_back(memberControl(begin + i));
          std::size_t writing = 0;
          std::optional<std::vector<RenderReport>> made;
          try {
            made = writePlainInLanes(played, own, type, opened, std::span(paths).subspan(begin),
                                     controls, writing);
          } catch (const std::runtime_error&) {
            m = begin + writing;
            throw;
          }
          if (!made)
            return;
          for (std::size_t i = 0; i < own.size(); ++i)
            keepMember(begin + i, std::move(opened[i]), std::move((*made)[i]));
          continue;
        }
        const bool inLanes = renderInLanes(played, own, type, laneBudget, rendered, cancelled);
        if (cancelled())
          return;
        for (std::size_t i = 0; i < own.size(); ++i, ++m) {
          if (inLanes)
            own[i].rendered = rendered[i];
          if (!renderMember(m, std::move(opened[i]), *played[i], own[i]))
            return;
          own[i].rendered.reset();
        }
      } catch (const std::runtime_error& error) {
        std::lock_guard guard(lock);
        if (!failure)
          failure = std::make_exception_ptr(FileError(paths[m], error.what()));
        stop.store(true);
        return;
      } catch (...) {
        std::lock_guard guard(lock);
        if (!failure)
          failure = std::current_exception();
        stop.store(true);
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j)
    threads.emplace_back(work);
  work();
  for (std::thread& t : threads)
    t.join();

  // Whatever is not committed goes with Files.
  if (failure)
    std::rethrow_exception(failure);
  const bool complete =
      std::all_of(reports.begin(), reports.end(), [](const auto& r) { return r.has_value(); });
  if (!complete || cancelled())
    return std::nullopt;
  if (control.onCommit)
    control.onCommit();
  std::vector<AtomicFile*> set;
  for (const auto& file : files)
    set.push_back(file.get());
  commitTogether(set);
  std::vector<RenderReport> result;
  for (auto& r : reports)
    result.push_back(std::move(*r));
  return result;
}

bool renderToFile(Document& doc, const std::string& path, double start, double duration,
                  const RenderControl& control) {
  RenderSettings settings;
  settings.start = start;
  settings.duration = duration;
  return renderAudioFile(doc, path, settings, control).has_value();
}

} // namespace quellora
