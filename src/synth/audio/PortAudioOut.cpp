// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/audio/PortAudioOut.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quellora {

namespace {

// PortAudio probes ALSA and JACK when it starts and both libraries report
// every device they cannot reach on stderr; none of that concerns our user.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// Both libraries keep these handlers for the whole process, so one call covers every later probe.
// It has to come before Pa_Initialize, which is where the probing happens.
void silenceAudioLibraries() {
  snd_lib_error_set_handler(ignoreAlsaMessage);
  jack_set_error_function(ignoreJackMessage);
  jack_set_info_function(ignoreJackMessage);
}

// ALSA loads plugins (PulseAudio's, JACK's) that keep memory in their own
// globals and are unloaded again when PortAudio ends; the leak checker then
// counts that memory as lost. It is not ours to free, so the checker is told
// to ignore what these libraries allocate on our calls.
class ForeignAllocations {
public:
#if defined(__SANITIZE_ADDRESS__)
  ForeignAllocations() {
    // The leak checker's disable and enable calls nest, so guards in callers and callees may
    // overlap, as when open holds one while terminate makes another. Each guard must be a named
    // local: a temporary would end before the library call it covers.
    __lsan_disable();
  }
  ~ForeignAllocations() {
    __lsan_enable();
  }
#else
  ForeignAllocations() {}
#endif
  ForeignAllocations(const ForeignAllocations&) = delete;
  ForeignAllocations& operator=(const ForeignAllocations&) = delete;
};

PaStream* asStream(void* stream) {
  return static_cast<PaStream*>(stream);
}

} // namespace

PortAudioOut::PortAudioOut() = default;

// The stream is closed first because it belongs to the PortAudio session that terminate ends.
PortAudioOut::~PortAudioOut() {
  close();
  terminate();
}

// May be called repeatedly: a running session is kept, and a failed start leaves m_initialised
// false, so the next call tries again.
bool PortAudioOut::initialise() {
  if (m_initialised)
    return true;
  silenceAudioLibraries();
  const ForeignAllocations foreign;
  m_initialised = Pa_Initialize() == paNoError;
  return m_initialised;
}

// Ends the session and with it the device list, so indices from findDevice must not be kept across
// this call.
void PortAudioOut::terminate() {
  if (!m_initialised)
    return;
  const ForeignAllocations foreign;
  Pa_Terminate();
  m_initialised = false;
}

bool PortAudioOut::deviceExists() {
  // PortAudio lists the devices once, when it starts (which takes a while):
  // it is restarted only when it did not find the device, or when it could
  // not open the one it found. A device not found leaves failureText saying
  // so.
  const auto found = [this] {
    // findDevice writes m_failure only when it finds nothing, so an older text would otherwise
    // outlive a successful search.
    m_failure.clear();
    return findDevice() != paNoDevice;
  };
  if (m_initialised && found())
    return true;
  // An open stream rules out a restart, which would end the session under it; the search below
  // then runs over the same list again.
  if (m_stream == nullptr)
    terminate();
  return initialise() && found();
}

std::vector<WaveDevice> PortAudioOut::devices() {
  std::vector<WaveDevice> list;
  if (!initialise())
    return list;
  const PaDeviceIndex defaultDevice = Pa_GetDefaultOutputDevice();
  // A negative count, PortAudio's error code, simply gives an empty list.
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || info->maxOutputChannels < Channels)
      continue;
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    list.push_back({host != nullptr ? host->name : "", info->name, info->defaultSampleRate,
                    i == defaultDevice});
  }
  return list;
}

int PortAudioOut::findDevice() {
  // An empty selection means the system's default output.
  if (m_selected.empty()) {
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice)
      m_failure = "no audio output device";
    return device;
  }
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || info->maxOutputChannels < Channels)
      continue;
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    const std::string name = info->name;
    // Accepts the bare name or "host: name": for device "default" under host "ALSA", both
    // "default" and "ALSA: default" match. The lowest index wins, so a bare name shared by two
    // hosts picks the first; the longer form tells them apart.
    if (m_selected == name ||
        (host != nullptr && m_selected == std::string(host->name) + ": " + name))
      return i;
  }
  m_failure = "no output device named \"" + m_selected + "\"";
  return paNoDevice;
}

// Must run before terminate, as the host's error detail is read from the live PortAudio session.
void PortAudioOut::fail(int error) {
  m_failure = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0')
      m_failure += std::string(": ") + host->errorText;
  }
}

bool PortAudioOut::open(WaveRenderProc render, void* instance, int bufferFrames) {
  if (m_stream != nullptr)
    return false;
  m_failure.clear();
  if (!initialise()) {
    m_failure = "the audio system did not start";
    return false;
  }
  const PaDeviceIndex device = findDevice();
  // findDevice has already set the failure text.
  if (device == paNoDevice)
    return false;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr) {
    fail(paInvalidDevice);
    return false;
  }

  PaStreamParameters params{};
  params.device = device;
  params.channelCount = Channels;
  params.sampleFormat = paInt16;
  params.suggestedLatency = info->defaultLowOutputLatency;

  // A captureless lambda in a member function may reach the private members.
  auto callback = [](const void*, void* output, unsigned long frameCount,
                     const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags,
                     void* userData) -> int {
    static_cast<PortAudioOut*>(userData)->fillOutput(static_cast<std::int16_t*>(output), frameCount,
                                                     (flags & paOutputUnderflow) != 0);
    return paContinue;
  };

  // The callback reads these from PortAudio's thread, so they are in place before a stream exists
  // that could call it.
  m_render = render;
  m_instance = instance;
  m_handed.store(0);
  m_late.store(0);

  const ForeignAllocations foreign;
  PaStream* stream = nullptr;
  const auto frames =
      static_cast<unsigned long>(std::clamp(bufferFrames, MinBufferFrames, MaxBufferFrames));
  const auto openAt = [&](double rate) {
    return Pa_OpenStream(&stream, nullptr, &params, rate, frames, paClipOff | paDitherOff, callback,
                         this);
  };
  double rate = SampleRate;
  PaError error = openAt(rate);
  // Only a refused rate is retried, once, at the device's own rate. The caller then has to render
  // at openRate, not SampleRate.
  if (error == paInvalidSampleRate && m_allowDeviceRate && info->defaultSampleRate > 0.0 &&
      info->defaultSampleRate != rate) {
    rate = info->defaultSampleRate;
    error = openAt(rate);
  }
  if (error != paNoError) {
    fail(error);
    // Dropping the session makes the next deviceExists or open list the devices afresh.
    terminate();
    return false;
  }
  m_stream = stream;
  m_started = false;
  m_openRate = rate;
  m_finished.store(false);
  Pa_SetStreamFinishedCallback(stream, [](void* userData) {
    static_cast<PortAudioOut*>(userData)->m_finished.store(true, std::memory_order_release);
  });
  const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
  m_latency = streamInfo != nullptr ? std::max(0.0, streamInfo->outputLatency) : 0.0;
  // Latency in frames at the rate really opened: 0.01 s at 44100 Hz gives 441.
  m_latencyFrames = static_cast<std::uint64_t>(std::llround(m_latency * rate));
  return true;
}

std::string PortAudioOut::failureText() const {
  if (m_stream != nullptr && m_started && m_finished.load(std::memory_order_acquire))
    return "the output stream ended";
  return m_failure;
}

// A stream that ended on its own still counts as started, so stop must come before another start.
bool PortAudioOut::start() {
  if (m_stream == nullptr || m_started)
    return false;
  const ForeignAllocations foreign;
  const PaError error = Pa_StartStream(asStream(m_stream));
  if (error != paNoError) {
    fail(error);
    return false;
  }
  m_started = true;
  return true;
}

// Runs on PortAudio's thread, the only one that advances m_handed while the stream plays, so a
// relaxed load suffices. The count is stored after rendering, with release ordering, to pair with
// the acquire in heardFrames.
void PortAudioOut::fillOutput(std::int16_t* out, unsigned long frameCount,
                              bool underflow) noexcept {
  if (underflow)
    m_late.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t first = m_handed.load(std::memory_order_relaxed);
  renderBuffer(m_render, m_instance, out, static_cast<int>(frameCount), first, tapRing());
  m_handed.store(first + frameCount, std::memory_order_release);
}

// The comparison keeps the unsigned subtraction from wrapping: with a latency of 441 frames, 256
// handed out gives 0 and 1024 gives 583. The count runs on across stop and start; only open resets
// it.
std::uint64_t PortAudioOut::heardFrames() const {
  if (m_stream == nullptr)
    return 0;
  const std::uint64_t handed = m_handed.load(std::memory_order_acquire);
  return handed > m_latencyFrames ? handed - m_latencyFrames : 0;
}

void PortAudioOut::stop() {
  if (m_stream == nullptr || !m_started)
    return;
  // Returns only when the callback has finished.
  Pa_AbortStream(asStream(m_stream));
  m_started = false;
  // Aborting also fires the finished callback, so the flag is cleared afterwards; otherwise the
  // next start would look like a stream that had ended.
  m_finished.store(false);
}

// Leaves the PortAudio session running and m_failure untouched, so a later open is quick and the
// last error can still be read.
void PortAudioOut::close() {
  if (m_stream == nullptr)
    return;
  stop();
  Pa_CloseStream(asStream(m_stream));
  m_stream = nullptr;
  m_latency = 0.0;
  m_latencyFrames = 0;
}

} // namespace quellora
