#include "synth/dpPlayback.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

namespace quellora {

namespace {

// The device's buffer-done report: the only thing it does.
void WaveDoneCallback(void* Instance) noexcept {
  static_cast<TAutoResetEvent*>(Instance)->Set();
}

// The device may hold up to its output latency of sound beyond what has
// been heard; a live update starts beyond that, and never sooner than
// SpliceLead frames after the play point.
int SpliceLeadFor(double Latency, double SampleRate) {
  const double Frames = std::ceil(std::clamp(Latency, 0.0, 1.0) * SampleRate);
  return std::max(TPlayState::SpliceLead, static_cast<int>(Frames) + TPlayState::SpliceMargin);
}

// Every copy renders at Rate (a device that opened at its own rate); a
// rate the device does not tell leaves them as they are.
void SetChainRate(TdRenderChains& Chains, double Rate) {
  if (!(Rate > 0.0))
    return;
  const auto R = static_cast<float>(Rate);
  for (auto* Chain : {&Chains.LeftChain, &Chains.RightChain})
    for (const auto& Copy : *Chain)
      if (Copy->SampleRate() != R)
        Copy->SetSampleRate(R);
  if (Chains.GainCopy != nullptr && Chains.GainCopy->SampleRate() != R)
    Chains.GainCopy->SetSampleRate(R);
}

std::size_t PageSize() {
  const long Size = sysconf(_SC_PAGESIZE);
  return Size > 0 ? static_cast<std::size_t>(Size) : 4096;
}

} // namespace

// ---------------------------------------------------------------- TPlayState

TPlayState::TPlayState(std::unique_ptr<TWaveOut> Device) : Device(std::move(Device)) {}

TPlayState::~TPlayState() = default;

void TPlayState::ReadPosition() {
  std::uint32_t Position;
  {
    std::lock_guard Guard(DeviceLock);
    Position = Device->Position();
  }
  const std::uint32_t P = Position & PositionMask;
  if (P < LastPos)
    BaseTime += PositionWrapFrames / SampleRate;
  LastPos = P;
}

void TPlayState::RenderNext(int Index) {
  std::int16_t* const Buffer = Buffers[Index];
  BufferStart[Index] = RenderedFrames;
  RenderNoise(*this, Buffer, FreshRender, Values());
  if (SoundFrames != NoEnd) {
    const std::int64_t Keep = std::clamp<std::int64_t>(SoundFrames - RenderedFrames, 0, Frames);
    std::fill(Buffer + Keep * TWaveOut::Channels, Buffer + Values(), std::int16_t{0});
  }
  RenderedFrames += Frames;
}

std::int64_t TPlayState::FetchedOfPlaying() const {
  const auto Fetched = static_cast<std::int64_t>(Device->FetchedFrames());
  return std::max<std::int64_t>(Fetched - BufferStart[CurBuffer ^ 1], 0);
}

int TPlayState::SpliceStart(int Played) const {
  const std::int64_t AfterHeard = std::int64_t{Played} + SpliceLeadFrames;
  const std::int64_t AfterFetched = FetchedOfPlaying() + SpliceMargin;
  // Beyond both buffers a splice changes nothing.
  return static_cast<int>(std::min<std::int64_t>(std::max(AfterHeard, AfterFetched), 2 * Frames));
}

void TPlayState::PublishSplice(int Splice) {
  {
    std::lock_guard Guard(DeviceLock);
    Device->PublishChanges();
  }
  if (Splice < 2 * Frames && FetchedOfPlaying() > Splice)
    SpliceOverruns.fetch_add(1, std::memory_order_relaxed);
}

bool TPlayState::AllocateBuffers() {
  // 128 KiB rounded up to whole pages; the buffers are its first two 32 KiB.
  const std::size_t Page = PageSize();
  const std::size_t Size = (128 * 1024 + Page - 1) / Page * Page;
  BufferMemory.reset(static_cast<std::int16_t*>(std::aligned_alloc(Page, Size)));
  if (BufferMemory == nullptr)
    return false;
  for (int I = 0; I < 2; ++I) {
    Buffers[I] = BufferMemory.get() + I * BufferValues;
    Headers[I] = {Buffers[I], static_cast<std::uint32_t>(Frames) * TWaveOut::BytesPerFrame};
  }
  return true;
}

void TPlayState::ReleaseBuffers() {
  Headers = {};
  Buffers = {};
  BufferMemory.reset();
}

// ------------------------------------------------------------ TServiceThread

TServiceThread::TServiceThread(TPlayState& State, TdRenderChains Copies)
    : FState(State), FCopies(std::move(Copies)), FEndNoise(FCopies.Noise),
      FThread([this] { Run(); }) {}

TServiceThread::~TServiceThread() {
  WaitFor();
}

void TServiceThread::WaitFor() {
  if (FThread.joinable())
    FThread.join();
}

void TServiceThread::Run() noexcept {
  Execute();
  FFinished.store(true);
}

void TServiceThread::Execute() {
  TPlayState& S = FState;
  // Nothing to play: no device is opened.
  if (FCopies.LeftChain.empty())
    return;
  S.DoneEvent.Clear();
  double Latency, Rate;
  {
    std::lock_guard Guard(S.DeviceLock);
    if (!S.Device->Open(WaveDoneCallback, &S.DoneEvent)) {
      S.OpenFailed.store(true);
      return;
    }
    Latency = S.Device->OutputLatency();
    Rate = S.Device->OpenRate();
  }
  if (!S.AllocateBuffers()) {
    S.OpenFailed.store(true);
    std::lock_guard Guard(S.DeviceLock);
    S.Device->Close();
    return;
  }
  {
    std::lock_guard Guard(S.DeviceLock);
    S.Device->Prepare(S.Headers[0]);
    S.Device->Prepare(S.Headers[1]);
  }
  // The copies were made when playback was started, on the caller's
  // thread, so that the document is never read from this one.
  {
    std::lock_guard Guard(S.RenderLock);
    S.CurBuffer = 0;
    SetChainRate(FCopies, Rate);
    static_cast<TdRenderChains&>(S) = std::move(FCopies);
    S.SampleRate = S.GainCopy->SampleRate();
    S.SpliceLeadFrames = SpliceLeadFor(Latency, S.SampleRate);
  }
  // The first buffer is queued alone; the loop then keeps two queued.
  {
    std::lock_guard Render(S.RenderLock);
    double Start;
    {
      std::lock_guard Position(S.PositionLock);
      Start = S.BaseTime;
      S.LastPos = 0;
    }
    SeekChains(S, Start);
    S.RenderedFrames = 0;
    S.RenderNext(S.CurBuffer);
  }
  {
    std::lock_guard Guard(S.DeviceLock);
    S.Device->Write(S.Headers[S.CurBuffer]);
  }
  while (!Terminated()) {
    {
      std::lock_guard Guard(S.RenderLock);
      S.CurBuffer = 1 - S.CurBuffer;
      S.RenderNext(S.CurBuffer);
    }
    {
      std::lock_guard Position(S.PositionLock);
      S.ReadPosition();
      S.QueuedPos = S.LastPos;
      // From the first pass on, two buffers are rendered and the gain copy
      // stands at the end of the queued one, as the live updates assume.
      S.ChainsReady.store(true, std::memory_order_release);
      std::lock_guard Device(S.DeviceLock);
      S.Device->Write(S.Headers[S.CurBuffer]);
    }
    S.DoneEvent.Wait();
    S.LastError.store(errno);
    S.HasDiagnostic.store(true);
  }
  // The buffers' memory goes under RenderLock, which guards their
  // contents.
  S.ChainsReady.store(false);
  {
    std::lock_guard Render(S.RenderLock);
    std::lock_guard Device(S.DeviceLock);
    S.Device->Reset();
    S.Device->Unprepare(S.Headers[0]);
    S.Device->Unprepare(S.Headers[1]);
    S.ReleaseBuffers();
    S.Device->Close();
  }
  ReleaseChains();
}

void TServiceThread::ReleaseChains() {
  std::lock_guard Guard(FState.RenderLock);
  FEndNoise = FState.Noise;
  static_cast<TdRenderChains&>(FState) = TdRenderChains{};
}

// --------------------------------------------------------------- TPlayEngine

TPlayEngine::TPlayEngine(std::unique_ptr<TWaveOut> Device) : FState(std::move(Device)) {}

TPlayEngine::~TPlayEngine() {
  Stop();
}

bool TPlayEngine::DeviceExists() {
  std::lock_guard Guard(FState.DeviceLock);
  return FState.Device->DeviceExists();
}

void TPlayEngine::StartWith(double BaseTime, TdRenderChains Copies, std::int64_t SoundFrames) {
  if (Playing())
    Stop();
  {
    std::lock_guard Guard(FState.RenderLock);
    FState.SoundFrames = SoundFrames;
  }
  {
    std::lock_guard Guard(FState.PositionLock);
    FState.BaseTime = BaseTime;
    FState.LastPos = 0;
    FState.QueuedPos = 0;
  }
  FState.Frames = FBufferFrames;
  FState.OpenFailed.store(false);
  FState.HasDiagnostic.store(false);
  FState.PlayThread = std::make_unique<TServiceThread>(FState, std::move(Copies));
}

std::uint32_t TPlayEngine::Stop() {
  if (!Playing())
    return FStoppedNoise;
  FState.PlayThread->Terminate();
  {
    std::lock_guard Guard(FState.DeviceLock);
    FState.Device->Reset();
  }
  // The reset has returned every queued buffer, and so set the event; set it
  // once more for a thread that queued its buffer only after the reset, so
  // that it never waits for a device that has stopped.
  FState.DoneEvent.Set();
  FState.PlayThread->WaitFor();
  FStoppedNoise = FState.PlayThread->EndNoise();
  FState.PlayThread.reset();
  return FStoppedNoise;
}

bool TPlayEngine::EndedEarly() const {
  return Playing() && FState.PlayThread->Finished() && !FState.PlayThread->Terminated();
}

bool TPlayEngine::Ready() const {
  return Playing() && FState.ChainsReady.load(std::memory_order_acquire);
}

std::optional<double> TPlayEngine::PlayingTime() {
  if (!Ready())
    return std::nullopt;
  std::lock_guard Guard(FState.PositionLock);
  FState.ReadPosition();
  return FState.PositionTime();
}

void TPlayEngine::CurveChanged() {
  if (!Ready())
    return;
  std::lock_guard Render(FState.RenderLock);
  int Played;
  {
    std::lock_guard Position(FState.PositionLock);
    FState.ReadPosition();
    Played = FState.PlayedFrames();
  }
  Resplice(PlayingBufferTime(), Played);
}

bool TPlayEngine::ReplaceFilters(TdRenderChains Copies) {
  if (!Ready())
    return false;
  {
    std::lock_guard Render(FState.RenderLock);
    SetChainRate(Copies, FState.SampleRate);
    std::swap(FState.LeftChain, Copies.LeftChain);
    std::swap(FState.RightChain, Copies.RightChain);
    int Played;
    {
      std::lock_guard Position(FState.PositionLock);
      FState.ReadPosition();
      Played = FState.PlayedFrames();
    }
    Resplice(PlayingBufferTime(), Played);
  }
  // The old copies are released here, after the lock.
  return true;
}

bool TPlayEngine::SourceChanged(const TdNoiseSource& Source) {
  if (!Ready())
    return false;
  std::lock_guard Render(FState.RenderLock);
  FState.Source.Change(Source);
  int Played;
  {
    std::lock_guard Position(FState.PositionLock);
    FState.ReadPosition();
    Played = FState.PlayedFrames();
  }
  Resplice(PlayingBufferTime(), Played);
  return true;
}

double TPlayEngine::PlayingBufferTime() const {
  // The gain copy has rendered up to the end of the queued buffer, two
  // buffers after the start of the playing one.
  return FState.GainCopy->CurrentTime() - 2 * FState.Frames / FState.SampleRate;
}

void TPlayEngine::TimeChanged(double T) {
  if (!Ready())
    return;
  std::lock_guard Render(FState.RenderLock);
  if (T == FState.GainCopy->Time())
    return;
  int Played;
  {
    std::lock_guard Position(FState.PositionLock);
    FState.ReadPosition();
    FState.BaseTime = T - FState.LastPos / FState.SampleRate;
    Played = FState.PlayedFrames();
  }
  Resplice(T - Played / FState.SampleRate, Played);
}

void TPlayEngine::Resplice(double T, int Played) {
  SeekChains(FState, T);
  const int Splice = FState.SpliceStart(Played);
  RenderNoise(FState, FState.Buffers[FState.CurBuffer ^ 1], Splice, FState.Values());
  RenderNoise(FState, FState.Buffers[FState.CurBuffer], Splice - FState.Frames, FState.Values());
  FState.PublishSplice(Splice);
}

void TPlayEngine::EnableTap(std::uint32_t CapacityFrames) {
  if (FTap != nullptr || Playing())
    return;
  FTap = std::make_unique<TdSampleRing>(CapacityFrames);
  std::lock_guard Guard(FState.DeviceLock);
  FState.Device->SetTap(FTap.get());
}

std::optional<double> TPlayEngine::FetchedFrameTime(std::uint64_t Frame) {
  if (!Ready())
    return std::nullopt;
  std::lock_guard Guard(FState.RenderLock);
  if (FState.GainCopy == nullptr)
    return std::nullopt;
  const double Since = static_cast<double>(static_cast<std::int64_t>(Frame) -
                                           FState.BufferStart[FState.CurBuffer ^ 1]);
  return PlayingBufferTime() + Since / FState.SampleRate;
}

std::string TPlayEngine::DiagnosticText() const {
  if (!FState.HasDiagnostic.load())
    return {};
  return std::to_string(FState.LastError.load()) + " 0";
}

double TPlayEngine::OutputLatency() {
  std::lock_guard Guard(FState.DeviceLock);
  return FState.Device->OutputLatency();
}

std::string TPlayEngine::FailureText() {
  std::lock_guard Guard(FState.DeviceLock);
  return FState.Device->FailureText();
}

double TPlayEngine::DeviceRate() {
  std::lock_guard Guard(FState.DeviceLock);
  return FState.Device->OpenRate();
}

void TPlayEngine::SelectDevice(const std::string& Name) {
  std::lock_guard Guard(FState.DeviceLock);
  FState.Device->SelectDevice(Name);
}

void TPlayEngine::AllowDeviceRate(bool Allow) {
  std::lock_guard Guard(FState.DeviceLock);
  FState.Device->AllowDeviceRate(Allow);
}

void TPlayEngine::SetBufferFrames(int Frames) {
  FBufferFrames = std::clamp(Frames, TPlayState::MinBufferFrames, TPlayState::BufferFrames);
}

std::vector<TWaveDevice> TPlayEngine::Devices() {
  std::lock_guard Guard(FState.DeviceLock);
  return FState.Device->Devices();
}

} // namespace quellora
