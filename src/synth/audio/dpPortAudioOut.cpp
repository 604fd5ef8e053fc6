#include "synth/audio/dpPortAudioOut.h"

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
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackMessage(const char*) {}

void SilenceAudioLibraries() {
  snd_lib_error_set_handler(IgnoreAlsaMessage);
  jack_set_error_function(IgnoreJackMessage);
  jack_set_info_function(IgnoreJackMessage);
}

// ALSA loads plugins (PulseAudio's, JACK's) that keep memory in their own
// globals and are unloaded again when PortAudio ends; the leak checker then
// counts that memory as lost. It is not ours to free, so the checker is told
// to ignore what these libraries allocate on our calls.
class TForeignAllocations {
public:
#if defined(__SANITIZE_ADDRESS__)
  TForeignAllocations() {
    __lsan_disable();
  }
  ~TForeignAllocations() {
    __lsan_enable();
  }
#else
  TForeignAllocations() {}
#endif
  TForeignAllocations(const TForeignAllocations&) = delete;
  TForeignAllocations& operator=(const TForeignAllocations&) = delete;
};

PaStream* AsStream(void* Stream) {
  return static_cast<PaStream*>(Stream);
}

} // namespace

TPortAudioOut::TPortAudioOut() = default;

TPortAudioOut::~TPortAudioOut() {
  Close();
  Terminate();
}

bool TPortAudioOut::Initialise() {
  if (FInitialised)
    return true;
  SilenceAudioLibraries();
  const TForeignAllocations Foreign;
  FInitialised = Pa_Initialize() == paNoError;
  return FInitialised;
}

void TPortAudioOut::Terminate() {
  if (!FInitialised)
    return;
  const TForeignAllocations Foreign;
  Pa_Terminate();
  FInitialised = false;
}

bool TPortAudioOut::DeviceExists() {
  // PortAudio lists the devices once, when it starts (which takes a while):
  // it is restarted only when it did not find the device, or when it could
  // not open the one it found. A device not found leaves FailureText saying
  // so.
  const auto Found = [this] {
    FFailure.clear();
    return FindDevice() != paNoDevice;
  };
  if (FInitialised && Found())
    return true;
  if (FStream == nullptr)
    Terminate();
  return Initialise() && Found();
}

std::vector<TWaveDevice> TPortAudioOut::Devices() {
  std::vector<TWaveDevice> List;
  if (!Initialise())
    return List;
  const PaDeviceIndex Default = Pa_GetDefaultOutputDevice();
  for (PaDeviceIndex I = 0; I < Pa_GetDeviceCount(); ++I) {
    const PaDeviceInfo* Info = Pa_GetDeviceInfo(I);
    if (Info == nullptr || Info->maxOutputChannels < Channels)
      continue;
    const PaHostApiInfo* Host = Pa_GetHostApiInfo(Info->hostApi);
    List.push_back(
        {Host != nullptr ? Host->name : "", Info->name, Info->defaultSampleRate, I == Default});
  }
  return List;
}

int TPortAudioOut::FindDevice() {
  if (FSelected.empty()) {
    const PaDeviceIndex Device = Pa_GetDefaultOutputDevice();
    if (Device == paNoDevice)
      FFailure = "no audio output device";
    return Device;
  }
  for (PaDeviceIndex I = 0; I < Pa_GetDeviceCount(); ++I) {
    const PaDeviceInfo* Info = Pa_GetDeviceInfo(I);
    if (Info == nullptr || Info->maxOutputChannels < Channels)
      continue;
    const PaHostApiInfo* Host = Pa_GetHostApiInfo(Info->hostApi);
    const std::string Name = Info->name;
    if (FSelected == Name ||
        (Host != nullptr && FSelected == std::string(Host->name) + ": " + Name))
      return I;
  }
  FFailure = "no output device named \"" + FSelected + "\"";
  return paNoDevice;
}

void TPortAudioOut::Fail(int Error) {
  FFailure = Pa_GetErrorText(Error);
  if (Error == paUnanticipatedHostError) {
    const PaHostErrorInfo* Host = Pa_GetLastHostErrorInfo();
    if (Host != nullptr && Host->errorText != nullptr && Host->errorText[0] != '\0')
      FFailure += std::string(": ") + Host->errorText;
  }
}

bool TPortAudioOut::Open(TWaveDoneProc Done, void* Instance) {
  if (FStream != nullptr)
    return false;
  FFailure.clear();
  if (!Initialise()) {
    FFailure = "the audio system did not start";
    return false;
  }
  const PaDeviceIndex Device = FindDevice();
  if (Device == paNoDevice)
    return false;
  const PaDeviceInfo* Info = Pa_GetDeviceInfo(Device);
  if (Info == nullptr) {
    Fail(paInvalidDevice);
    return false;
  }

  PaStreamParameters Params{};
  Params.device = Device;
  Params.channelCount = Channels;
  Params.sampleFormat = paInt16;
  Params.suggestedLatency = Info->defaultLowOutputLatency;

  // A captureless lambda in a member function may reach the private members.
  auto Callback = [](const void*, void* Output, unsigned long FrameCount,
                     const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                     void* UserData) -> int {
    static_cast<TPortAudioOut*>(UserData)->FillOutput(static_cast<std::int16_t*>(Output),
                                                      FrameCount);
    return paContinue;
  };

  FDone = Done;
  FInstance = Instance;
  FHead.store(0);
  FTail.store(0);
  FHeadOffset = 0;
  FConsumed = 0;
  FDrained = 0;
  FHeardBase = 0;
  FHeard.store(0);
  FFetched.store(0);

  const TForeignAllocations Foreign;
  PaStream* Stream = nullptr;
  const auto OpenAt = [&](double Rate) {
    return Pa_OpenStream(&Stream, nullptr, &Params, Rate, CallbackFrames, paClipOff | paDitherOff,
                         Callback, this);
  };
  double Rate = SampleRate;
  PaError Error = OpenAt(Rate);
  if (Error == paInvalidSampleRate && FAllowDeviceRate && Info->defaultSampleRate > 0.0 &&
      Info->defaultSampleRate != Rate) {
    Rate = Info->defaultSampleRate;
    Error = OpenAt(Rate);
  }
  if (Error != paNoError) {
    Fail(Error);
    Terminate();
    return false;
  }
  FStream = Stream;
  FStarted = false;
  FOpenRate = Rate;
  FFinished.store(false);
  Pa_SetStreamFinishedCallback(Stream, [](void* UserData) {
    static_cast<TPortAudioOut*>(UserData)->FFinished.store(true, std::memory_order_release);
  });
  const PaStreamInfo* StreamInfo = Pa_GetStreamInfo(Stream);
  FLatency = StreamInfo != nullptr ? std::max(0.0, StreamInfo->outputLatency) : 0.0;
  FLatencyFrames = static_cast<std::uint64_t>(std::llround(FLatency * Rate));
  return true;
}

std::string TPortAudioOut::FailureText() const {
  if (FStream != nullptr && FStarted && FFinished.load(std::memory_order_acquire))
    return "the output stream ended";
  return FFailure;
}

bool TPortAudioOut::IsPrepared(const TWaveHeader& Header) const {
  return std::find(FPrepared.begin(), FPrepared.end(), &Header) != FPrepared.end();
}

void TPortAudioOut::Prepare(TWaveHeader& Header) {
  if (IsPrepared(Header))
    return;
  const auto Free = std::find(FPrepared.begin(), FPrepared.end(), nullptr);
  if (Free != FPrepared.end())
    *Free = &Header;
}

void TPortAudioOut::Unprepare(TWaveHeader& Header) {
  std::replace(FPrepared.begin(), FPrepared.end(), static_cast<const TWaveHeader*>(&Header),
               static_cast<const TWaveHeader*>(nullptr));
}

bool TPortAudioOut::Write(TWaveHeader& Header) {
  if (FStream == nullptr || !IsPrepared(Header))
    return false;
  const std::uint32_t Tail = FTail.load(std::memory_order_relaxed);
  if (Tail - FHead.load(std::memory_order_acquire) >= RingSize)
    return false;
  FRing[Tail % RingSize] = {Header.Data, Header.Bytes / BytesPerFrame};
  FTail.store(Tail + 1, std::memory_order_release);
  if (!FStarted)
    FStarted = Pa_StartStream(AsStream(FStream)) == paNoError;
  return true;
}

void TPortAudioOut::FillOutput(std::int16_t* Out, unsigned long FrameCount) noexcept {
  // Makes every change published so far visible to the copies below.
  FChanges.load(std::memory_order_acquire);
  unsigned long Filled = 0;
  while (Filled < FrameCount) {
    const std::uint32_t Head = FHead.load(std::memory_order_relaxed);
    if (Head == FTail.load(std::memory_order_acquire))
      break;
    const TSlot& Slot = FRing[Head % RingSize];
    const std::uint32_t Count = static_cast<std::uint32_t>(
        std::min<unsigned long>(FrameCount - Filled, Slot.Frames - FHeadOffset));
    const std::int16_t* From = Slot.Data + std::size_t{FHeadOffset} * Channels;
    std::memcpy(Out + Filled * Channels, From, std::size_t{Count} * BytesPerFrame);
    const std::uint64_t Fetched = FFetched.load(std::memory_order_relaxed);
    TapFrames(From, Count, Fetched);
    Filled += Count;
    FHeadOffset += Count;
    FFetched.store(Fetched + Count, std::memory_order_release);
    if (FHeadOffset == Slot.Frames) {
      FHeadOffset = 0;
      FHead.store(Head + 1, std::memory_order_release);
      FDone(FInstance);
    }
  }
  std::memset(Out + Filled * Channels, 0, (FrameCount - Filled) * BytesPerFrame);
  CountHeard(Filled, FrameCount - Filled);
}

void TPortAudioOut::CountHeard(unsigned long Data, unsigned long Silence) noexcept {
  // Data comes first in a callback's output and silence after it.
  FConsumed += Data;
  if (Data > 0)
    FDrained = 0;
  FDrained = std::min(FLatencyFrames, FDrained + Silence);
  const std::uint64_t Out = FConsumed + FDrained;
  const std::uint64_t Heard = FHeardBase + (Out > FLatencyFrames ? Out - FLatencyFrames : 0);
  if (Heard > FHeard.load(std::memory_order_relaxed))
    FHeard.store(Heard, std::memory_order_relaxed);
}

std::uint32_t TPortAudioOut::Position() {
  if (FStream == nullptr)
    return 0;
  return static_cast<std::uint32_t>(FHeard.load(std::memory_order_relaxed));
}

void TPortAudioOut::Reset() {
  if (FStream == nullptr)
    return;
  if (FStarted) {
    // Stops at once and returns only when the callback has finished, so the
    // ring is ours from here on.
    Pa_AbortStream(AsStream(FStream));
    FStarted = false;
    FFinished.store(false);
  }
  // The position keeps counting up from what was heard; the frames the
  // stream had buffered are dropped and never counted.
  FHeardBase = FHeard.load(std::memory_order_relaxed);
  FConsumed = 0;
  FDrained = 0;
  const std::uint32_t Tail = FTail.load(std::memory_order_acquire);
  for (std::uint32_t Head = FHead.load(std::memory_order_relaxed); Head != Tail; ++Head) {
    FHead.store(Head + 1, std::memory_order_release);
    FDone(FInstance);
  }
  FHeadOffset = 0;
}

void TPortAudioOut::Close() {
  if (FStream == nullptr)
    return;
  Reset();
  Pa_CloseStream(AsStream(FStream));
  FStream = nullptr;
  FLatency = 0.0;
  FLatencyFrames = 0;
  FPrepared.fill(nullptr);
}

} // namespace quellora
