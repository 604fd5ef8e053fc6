#include "synth/dpPlayback.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

namespace quellora {

namespace {

// The document time V frames after a point at time T0, when the loop jumps
// ToJump frames after that point to LoopStart and then repeats every
// LoopFrames frames (0: no loop acts).
double TimeAfter(double T0, std::int64_t V, std::int64_t ToJump, std::int64_t LoopFrames,
                 double LoopStart, double SampleRate) {
  if (V < ToJump || LoopFrames == 0)
    return T0 + static_cast<double>(V) / SampleRate;
  return LoopStart + static_cast<double>((V - ToJump) % LoopFrames) / SampleRate;
}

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
  if (P < LastPos) {
    BaseTime += PositionWrapFrames / SampleRate;
    ++PositionWraps;
  }
  LastPos = P;
}

void TPlayState::RenderNext(int Index) {
  if (LoopPending) {
    const double T = GainCopy->CurrentTime();
    TakeUpLoop();
    ToJump = FramesToLoopEnd(T);
    std::lock_guard Position(PositionLock);
    if (LoopFrames > 0 || AnchorCount > 0)
      AddAnchor({RenderedFrames, T, ToJump, LoopFrames, JumpStart});
  }
  std::int16_t* const Buffer = Buffers[Index];
  BufferStart[Index] = RenderedFrames;
  Marks[Index] = MarkNow(GainCopy->CurrentTime());
  RenderLooped(Buffer, 0, Frames, FreshRender);
  if (SoundFrames != NoEnd) {
    const std::int64_t Keep = std::clamp<std::int64_t>(SoundFrames - RenderedFrames, 0, Frames);
    std::fill(Buffer + Keep * TWaveOut::Channels, Buffer + Values(), std::int16_t{0});
  }
  RenderedFrames += Frames;
}

int TPlayState::RenderLooped(std::int16_t* Buffer, int From, int To, int Count, bool KeptJumps) {
  int I = From;
  while (I < To) {
    if (ToJump == 0)
      Jump(Count > 0, KeptJumps);
    const int N = static_cast<int>(std::min<std::int64_t>(To - I, ToJump));
    int PieceCount = Count;
    // A jump's fade mixes the continuation past the end into the new sound.
    if (Count <= 0 && JumpFaded < FadeFrames) {
      const int Copied = std::min(N, FadeFrames - JumpFaded);
      std::copy_n(Continuation + 2 * JumpFaded, 2 * Copied, Buffer + 2 * I);
      PieceCount = -JumpFaded;
    }
    RenderNoise(*this, Buffer + 2 * I, PieceCount, 2 * N);
    JumpFaded = std::min(JumpFaded + N, FadeFrames);
    if (ToJump != NoJump)
      ToJump -= N;
    Count = std::max(Count - N, FreshRender);
    I += N;
  }
  return Count;
}

void TPlayState::Jump(bool Skipping, bool KeptJumps) {
  if (LoopFrames == 0) {
    ToJump = NoJump;
    return;
  }
  if (!Skipping)
    RenderNoise(*this, Continuation, FreshRender, 2 * FadeFrames);
  SeekChains(*this, JumpStart);
  ToJump = LoopFrames;
  JumpFaded = Skipping && !KeptJumps ? FadeFrames : 0;
}

TLoopMark TPlayState::MarkNow(double Time) const {
  return {ToJump, JumpFaded, Time, JumpStart, LoopFrames};
}

void TPlayState::TakeMark(const TLoopMark& M) {
  ToJump = M.ToJump;
  JumpFaded = M.JumpFaded;
  JumpStart = M.JumpStart;
  LoopFrames = M.LoopFrames;
}

void TPlayState::TakeUpLoop() {
  LoopPending = false;
  JumpStart = LoopStart;
  LoopFrames = 0;
  if (!LoopOn || !std::isfinite(LoopStart) || !std::isfinite(LoopEnd) || !(LoopEnd > LoopStart))
    return;
  const double Length = std::round((LoopEnd - LoopStart) * SampleRate);
  if (Length >= static_cast<double>(MinLoopFrames) && Length < static_cast<double>(NoJump))
    LoopFrames = static_cast<std::int64_t>(Length);
}

std::int64_t TPlayState::FramesToLoopEnd(double T) const {
  if (LoopFrames == 0 || !(T < LoopEnd))
    return NoJump;
  const double Frames = std::round((LoopEnd - T) * SampleRate);
  return Frames < static_cast<double>(NoJump) ? static_cast<std::int64_t>(Frames) : NoJump;
}

double TPlayState::MarkedTime(const TLoopMark& M, double T0, std::int64_t V) const {
  return TimeAfter(T0, V, M.ToJump, M.LoopFrames, M.JumpStart, SampleRate);
}

std::int64_t TPlayState::AvoidJumpFades(std::int64_t Splice, const TLoopMark& M) const {
  std::int64_t S = Splice;
  // A jump of the buffer before may still be fading at the start.
  S = std::max<std::int64_t>(S, FadeFrames - M.JumpFaded);
  if (M.ToJump >= NoJump || M.LoopFrames == 0)
    return S;
  const std::int64_t L = M.LoopFrames;
  if (S >= M.ToJump) {
    const std::int64_t Last = M.ToJump + (S - M.ToJump) / L * L;
    if (S < Last + FadeFrames)
      S = Last + FadeFrames;
  }
  const std::int64_t Next = S < M.ToJump ? M.ToJump : M.ToJump + ((S - M.ToJump) / L + 1) * L;
  if (Next < S + FadeFrames)
    S = Next + FadeFrames;
  return S;
}

double TPlayState::HeardTime(std::int64_t Heard) const {
  for (int I = AnchorCount - 1; I >= 0; --I) {
    const TTimeAnchor& A = Anchors[static_cast<std::size_t>(I)];
    if (Heard < A.From)
      continue;
    return TimeAfter(A.Time, Heard - A.From, A.ToJump, A.LoopFrames, A.LoopStart, SampleRate);
  }
  return PositionTime();
}

void TPlayState::AddAnchor(const TTimeAnchor& A) {
  if (AnchorCount == MaxAnchors) {
    std::move(Anchors.begin() + 1, Anchors.end(), Anchors.begin());
    --AnchorCount;
  }
  Anchors[static_cast<std::size_t>(AnchorCount++)] = A;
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
  // 128 KiB rounded up to whole pages; the buffers are its first two 32 KiB,
  // a loop's continuation (about 1 KiB) comes next.
  const std::size_t Page = PageSize();
  const std::size_t Size = (128 * 1024 + Page - 1) / Page * Page;
  BufferMemory.reset(static_cast<std::int16_t*>(std::aligned_alloc(Page, Size)));
  if (BufferMemory == nullptr)
    return false;
  for (int I = 0; I < 2; ++I) {
    Buffers[I] = BufferMemory.get() + I * BufferValues;
    Headers[I] = {Buffers[I], static_cast<std::uint32_t>(Frames) * TWaveOut::BytesPerFrame};
  }
  // A loop's continuation past its end follows them.
  Continuation = BufferMemory.get() + 2 * BufferValues;
  return true;
}

void TPlayState::ReleaseBuffers() {
  Headers = {};
  Buffers = {};
  Continuation = nullptr;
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
      S.PositionWraps = 0;
    }
    SeekChains(S, Start);
    S.RenderedFrames = 0;
    S.ToJump = TPlayState::NoJump;
    S.JumpFaded = TPlayState::FadeFrames;
    S.LoopPending = true;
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
    FState.PositionWraps = 0;
    FState.ResetAnchors();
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
  return FState.HeardTime(FState.HeardFrames());
}

double TPlayEngine::PlayedSeconds() {
  if (!Ready())
    return 0.0;
  std::lock_guard Guard(FState.PositionLock);
  FState.ReadPosition();
  return static_cast<double>(FState.HeardFrames()) / FState.SampleRate;
}

void TPlayEngine::CurveChanged() {
  if (!Ready())
    return;
  std::lock_guard Render(FState.RenderLock);
  const int Played = ReadPlayed();
  Resplice(MarkedPlayingTime(), Played);
}

int TPlayEngine::ReadPlayed() {
  std::lock_guard Position(FState.PositionLock);
  FState.ReadPosition();
  return FState.PlayedFrames();
}

bool TPlayEngine::ReplaceFilters(TdRenderChains Copies) {
  if (!Ready())
    return false;
  {
    std::lock_guard Render(FState.RenderLock);
    SetChainRate(Copies, FState.SampleRate);
    std::swap(FState.LeftChain, Copies.LeftChain);
    std::swap(FState.RightChain, Copies.RightChain);
    const int Played = ReadPlayed();
    Resplice(MarkedPlayingTime(), Played);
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

double TPlayEngine::MarkedPlayingTime() const {
  const TLoopMark& M = FState.Marks[FState.CurBuffer ^ 1];
  return M.ToJump >= 2 * FState.Frames ? PlayingBufferTime() : M.Time;
}

void TPlayEngine::TimeChanged(double T) {
  if (!Ready())
    return;
  TPlayState& S = FState;
  std::lock_guard Render(S.RenderLock);
  if (T == S.GainCopy->Time())
    return;
  int Played;
  std::int64_t Heard;
  {
    std::lock_guard Position(S.PositionLock);
    S.ReadPosition();
    S.BaseTime = T - S.LastPos / S.SampleRate;
    Played = S.PlayedFrames();
    Heard = S.HeardFrames();
  }
  // The sound goes on from T as if the playing buffer had started Played
  // frames before it; it loops when T is before the loop's end.
  const double Base = T - Played / S.SampleRate;
  S.TakeUpLoop();
  TLoopMark Mark = S.MarkNow(Base);
  Mark.ToJump = T < S.LoopEnd ? S.FramesToLoopEnd(Base) : TPlayState::NoJump;
  Mark.JumpFaded = S.Marks[S.CurBuffer ^ 1].JumpFaded;
  const std::int64_t Splice = S.ClampedSplice(S.AvoidJumpFades(S.SpliceStart(Played), Mark));
  RespliceFrom(Base, 0, Mark, Splice, false);
  S.Marks[S.CurBuffer ^ 1] = Mark;
  std::lock_guard Position(S.PositionLock);
  S.ResetAnchors();
  if (S.LoopFrames > 0)
    S.AddAnchor(
        {Heard, T, std::max<std::int64_t>(Mark.ToJump - Played, 0), S.LoopFrames, S.JumpStart});
}

void TPlayEngine::Resplice(double T, int Played) {
  TPlayState& S = FState;
  const TLoopMark M = S.Marks[S.CurBuffer ^ 1];
  const std::int64_t Splice = S.ClampedSplice(S.AvoidJumpFades(S.SpliceStart(Played), M));
  if (Splice <= M.ToJump || M.LoopFrames == 0) {
    RespliceFrom(T, 0, M, Splice, true);
    return;
  }
  // From the last jump before the splice, as the audio thread rendered it.
  const std::int64_t Jump = M.ToJump + (Splice - M.ToJump) / M.LoopFrames * M.LoopFrames;
  TLoopMark AfterJump = M;
  AfterJump.ToJump = M.LoopFrames;
  AfterJump.JumpFaded = 0;
  RespliceFrom(M.JumpStart, Jump, AfterJump, Splice, true);
}

void TPlayEngine::RespliceFrom(double T, std::int64_t Ref, const TLoopMark& Mark,
                               std::int64_t Splice, bool KeptJumps) {
  TPlayState& S = FState;
  const int F = S.Frames;
  const int Start = static_cast<int>(S.ClampedSplice(Splice));
  const int From = static_cast<int>(S.ClampedSplice(Ref));
  SeekChains(S, T);
  S.TakeMark(Mark);
  int Count = Start - From;
  if (From < F) {
    Count = S.RenderLooped(S.Buffers[S.CurBuffer ^ 1], From, F, Count, KeptJumps);
    // The queued buffer goes on as it was rendered (a loop taken up at its
    // start included), or, in frames of another loop, as the walk stands.
    if (KeptJumps)
      S.TakeMark(S.Marks[S.CurBuffer]);
    else
      S.Marks[S.CurBuffer] = S.MarkNow(S.GainCopy->CurrentTime());
  }
  S.RenderLooped(S.Buffers[S.CurBuffer], std::max(From - F, 0), F, Count, KeptJumps);
  S.PublishSplice(Start);
}

void TPlayEngine::SetLoop(double Start, double End) {
  std::lock_guard Render(FState.RenderLock);
  FState.LoopOn = true;
  FState.LoopStart = Start;
  FState.LoopEnd = End;
  FState.LoopPending = true;
  if (Ready())
    RespliceLoop();
}

void TPlayEngine::ClearLoop() {
  std::lock_guard Render(FState.RenderLock);
  FState.LoopOn = false;
  FState.LoopPending = true;
  if (Ready())
    RespliceLoop();
}

void TPlayEngine::RespliceLoop() {
  TPlayState& S = FState;
  const int Played = ReadPlayed();
  const TLoopMark M = S.Marks[S.CurBuffer ^ 1];
  const std::int64_t Splice = S.ClampedSplice(S.AvoidJumpFades(S.SpliceStart(Played), M));
  // Nothing queued changes: the next buffer takes the loop up.
  if (Splice >= 2 * S.Frames)
    return;
  // The sound the old loop renders at the splice goes on under the new one.
  const double SpliceTime = S.MarkedTime(M, MarkedPlayingTime(), Splice);
  const double Base = SpliceTime - static_cast<double>(Splice) / S.SampleRate;
  S.TakeUpLoop();
  TLoopMark Mark = S.MarkNow(Base);
  const std::int64_t ToJump = S.FramesToLoopEnd(SpliceTime);
  Mark.ToJump = ToJump == TPlayState::NoJump ? ToJump : Splice + ToJump;
  Mark.JumpFaded = M.JumpFaded;
  RespliceFrom(Base, 0, Mark, Splice, false);
  S.Marks[S.CurBuffer ^ 1] = Mark;
  std::lock_guard Position(S.PositionLock);
  S.AddAnchor(
      {S.BufferStart[S.CurBuffer ^ 1] + Splice, SpliceTime, ToJump, S.LoopFrames, S.JumpStart});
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
  {
    // Once a loop was set, frames map to time through its jumps.
    std::lock_guard Position(FState.PositionLock);
    if (FState.AnchorCount > 0 && static_cast<std::int64_t>(Frame) >= FState.Anchors[0].From)
      return FState.HeardTime(static_cast<std::int64_t>(Frame));
  }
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
