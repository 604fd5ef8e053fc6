#pragma once
// Playback: one worker thread renders filtered noise into two buffers in turn
// and keeps both queued on a wave output, so that one plays while the other
// waits. The window (and the command-line player) drive it through
// TPlayEngine: start at a time, stop, read the time now playing, and the
// live updates that re-render the queued sound after a curve edit, a change
// of the filter list (the chains take fresh copies) or a move of the time
// cursor.
//
// Threads and locks. The caller's thread (the window's), the audio thread and
// the device's callback thread share TPlayState. Its three locks are always
// taken in the order RenderLock, PositionLock, DeviceLock, never an earlier
// one while holding a later one:
// - RenderLock guards the filter copies (their interpolation and filter
//   state, and cursor 1 of their curves), the generator state, CurBuffer and the
//   contents of the buffers. While playback runs, every change of curve
//   nodes must be made holding it (TPlayEngine::RenderLock).
// - PositionLock guards BaseTime, LastPos, QueuedPos and the time anchors.
// - DeviceLock guards every call on the device and the headers.
// The device callback only sets DoneEvent. The device's reader pushes copies
// of what it fetches to the tap (TdSampleRing, lock-free), which only the
// window's thread reads.
//
// A loop region makes the sound jump back: when the rendered time reaches
// the region's end, the chains are sought to its start, and the continuation
// past the end (rendered first into a short buffer of its own) fades into the
// sound from the start with the live updates' 257-frame cross-fade. A
// playback (or cursor move) before the end loops there; one past the end
// plays on, as in a DAW.
//
// A live update rewrites buffers the device is reading. The device publishes
// how far it has fetched (an atomic with release ordering) and the update
// changes only frames well beyond that and beyond what the device's latency
// lets it hold, then publishes the change, which the device acquires before
// it reads on.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "synth/audio/dpWaveOut.h"
#include "synth/dpNoise.h"
#include "synth/dpSampleRing.h"

namespace quellora {

// An auto-reset event that a real-time thread may set: setting is one atomic
// store and a wake-up, never a lock. Setting an event that is already set
// leaves it set once.
class TAutoResetEvent {
public:
  void Set() noexcept {
    // Sequentially consistent, so that the store cannot pass the notifier's
    // look for a sleeping waiter, which would then sleep on.
    FState.store(1, std::memory_order_seq_cst);
    FState.notify_one();
  }
  // Returns once the event is set, and clears it.
  void Wait() noexcept {
    while (FState.exchange(0, std::memory_order_acquire) == 0)
      FState.wait(0, std::memory_order_relaxed);
  }
  void Clear() noexcept { FState.store(0, std::memory_order_relaxed); }

private:
  std::atomic<int> FState{0};
};

class TServiceThread;

// Frames of the cross-fade of a live update and of a loop's jump, and the
// count of frames to a jump that never comes.
inline constexpr int LoopFadeFrames = 257;
inline constexpr std::int64_t NoLoopJump = std::int64_t{1} << 60;

// Where the time a position plays is found after a loop change: from
// render frame From on, the time runs from Time for ToJump frames, then
// repeats the loop (LoopFrames frames from LoopStart).
struct TTimeAnchor {
  std::int64_t From = 0;
  double Time = 0.0;
  std::int64_t ToJump = NoLoopJump;
  std::int64_t LoopFrames = 0;
  double LoopStart = 0.0;
};

// The loop state at the start of a buffer: frames to the next jump, frames
// of a jump's fade already rendered, the time of its first frame, and the
// loop it renders (jumps go to JumpStart, then every LoopFrames frames).
struct TLoopMark {
  std::int64_t ToJump = NoLoopJump;
  int JumpFaded = LoopFadeFrames;
  double Time = 0.0;
  double JumpStart = 0.0;
  std::int64_t LoopFrames = 0;
};

// The state one playback shares between the threads. The chains (LeftChain,
// RightChain, GainCopy) are those of TdRenderChains.
struct TPlayState : TdRenderChains {
  // Frames per buffer unless the caller asks for less latency
  // (TPlayEngine::SetBufferFrames), and the least it may ask for.
  static constexpr int BufferFrames = 8192;
  static constexpr int MinBufferFrames = 1024;
  static constexpr int BufferValues = BufferFrames * TWaveOut::Channels; // values per buffer slot
  static constexpr std::uint32_t BufferBytes = BufferFrames * TWaveOut::BytesPerFrame;
  static constexpr std::uint32_t PositionMask = 0x7FFFFFF;  // 27 bits
  static constexpr double PositionWrapFrames = 134217728.0; // 2^27
  // Frames after the play point at which a live update starts the new sound
  // at the least (about 113 ms).
  static constexpr int SpliceLead = 5000;
  // Frames between what the device has fetched (or, by its latency, may
  // hold) and the first frame a live update changes: a read in progress goes
  // on up to a few hundred frames, and the device fetches more while the
  // splice renders.
  static constexpr int SpliceMargin = 2048;
  static constexpr int FadeFrames = LoopFadeFrames;
  // The shortest loop that acts (about 23 ms): a jump's fade and a live
  // update's fade then never meet two jumps.
  static constexpr std::int64_t MinLoopFrames = 1024;
  static constexpr std::int64_t NoJump = NoLoopJump;

  explicit TPlayState(std::unique_ptr<TWaveOut> Device);
  ~TPlayState();

  // Set while playback runs, and after a thread that ended early until the
  // next stop sequence.
  std::unique_ptr<TServiceThread> PlayThread;

  // One block of page-aligned memory for the whole playback; the two buffers
  // are its first and second 32 KiB.
  struct TFreeMemory {
    void operator()(void* Memory) const noexcept { std::free(Memory); }
  };
  std::unique_ptr<std::int16_t, TFreeMemory> BufferMemory;
  std::array<std::int16_t*, 2> Buffers{};
  std::array<TWaveHeader, 2> Headers{};
  int CurBuffer = 0; // the buffer rendered and queued last
  // Frames per buffer of this playback (MinBufferFrames..BufferFrames), and
  // its count of 16-bit values. Set before the thread starts.
  int Frames = BufferFrames;
  int Values() const { return Frames * TWaveOut::Channels; }
  // Where each buffer begins in the device's count of fetched frames (the
  // frames rendered before it since the start). Guarded by RenderLock.
  std::array<std::int64_t, 2> BufferStart{};

  double BaseTime = 0.0;       // document time at device position 0
  std::uint32_t LastPos = 0;   // last device position read, 27 bits
  std::uint32_t QueuedPos = 0; // position read just before the last queueing

  // Wraps of the 27-bit position since the start, so that the frames heard
  // count on; guarded by PositionLock.
  std::int64_t PositionWraps = 0;
  std::int64_t HeardFrames() const {
    return PositionWraps * (std::int64_t{PositionMask} + 1) + LastPos;
  }
  // The time mapping of positions after loop changes, oldest first, and how
  // many there are; positions before the first play BaseTime's linear time.
  // Guarded by PositionLock.
  static constexpr int MaxAnchors = 4;
  std::array<TTimeAnchor, MaxAnchors> Anchors{};
  int AnchorCount = 0;

  // The loop region asked for (LoopOn: it is on), and whether the render
  // has yet to take it up (the audio thread then does at the next buffer).
  // Guarded by RenderLock.
  bool LoopOn = false;
  double LoopStart = 0.0;
  double LoopEnd = 0.0;
  bool LoopPending = true;
  // The loop as rendered: where a jump goes and the loop's length (0: no
  // loop acts), the frames from the render point to the next jump (NoJump:
  // none), the frames of the last jump's fade rendered (FadeFrames: none
  // runs) with the continuation past the end that it fades out, and each
  // buffer's state at its start. Guarded by RenderLock.
  double JumpStart = 0.0;
  std::int64_t LoopFrames = 0;
  std::int64_t ToJump = NoJump;
  int JumpFaded = FadeFrames;
  std::int16_t* Continuation = nullptr;
  std::array<TLoopMark, 2> Marks{};

  std::unique_ptr<TWaveOut> Device;
  TAutoResetEvent DoneEvent;

  std::mutex RenderLock;
  std::mutex PositionLock;
  std::mutex DeviceLock;

  // Set once the chains are complete and both buffers rendered (the second
  // is being queued), cleared before they are released. The engine's rate
  // is read from GainCopy when the chains are installed, so the position can
  // be turned into time without RenderLock.
  std::atomic<bool> ChainsReady{false};
  double SampleRate = TWaveOut::SampleRate;

  // Frames of sound a playback renders before it turns to silence (the
  // command-line player ends a playback this way, so that its last frames
  // are heard before the device is reset); NoEnd: no end. RenderedFrames
  // counts the frames the thread has rendered since the start. Both are
  // guarded by RenderLock.
  static constexpr std::int64_t NoEnd = -1;
  std::int64_t SoundFrames = NoEnd;
  std::int64_t RenderedFrames = 0;

  // Frames after the play point at which a live update starts the new
  // sound: SpliceLead, or the device's output latency plus SpliceMargin when
  // that is more. Set when the device opens; guarded by RenderLock.
  int SpliceLeadFrames = SpliceLead;
  // Live updates during which the device fetched frames they were changing;
  // SpliceMargin makes this never happen on a machine that keeps up.
  std::atomic<int> SpliceOverruns{0};

  // The audio thread's diagnostic text, "<last system error> 0", handed to
  // the window after each pass; empty before the first.
  std::atomic<int> LastError{0};
  // Set by the thread when it ends because the device would not open or the
  // buffers could not be had.
  std::atomic<bool> OpenFailed{false};
  std::atomic<bool> HasDiagnostic{false};

  // Reads the device position into LastPos (27 bits), moving BaseTime on by
  // 2^27 frames when the counter has wrapped. The caller holds PositionLock
  // and not DeviceLock.
  void ReadPosition();
  // LastPos / SampleRate + BaseTime. The caller holds PositionLock.
  double PositionTime() const { return LastPos / SampleRate + BaseTime; }
  // Frames of the playing buffer already heard: LastPos - QueuedPos, taken
  // modulo 2^27 so that a wrap between the two reads does not turn it
  // negative. The caller holds PositionLock.
  int PlayedFrames() const { return static_cast<int>((LastPos - QueuedPos) & PositionMask); }

  // Renders the next buffer of the thread fresh into Buffers[Index] (silent
  // past SoundFrames), taking up a loop change first. The caller holds
  // RenderLock.
  void RenderNext(int Index);

  // Frames [From, To) of Buffer through the chains, jumping back at the
  // loop's end. Count is RenderNoise's count for frame From (frames kept,
  // then a fade of the old content); returns the count for frame To. A jump
  // among the kept frames that was rendered before (KeptJumps) leaves its
  // fade to go on with the continuation kept from then; one in frames that
  // hold the sound of another loop leaves none. The caller holds RenderLock.
  int RenderLooped(std::int16_t* Buffer, int From, int To, int Count, bool KeptJumps = true);
  // The jump back to the loop's start at the render point: the continuation
  // past the end is rendered first unless the jump's frames are kept.
  void Jump(bool Skipping, bool KeptJumps);
  // The render point's loop state, and the state taken from a mark.
  TLoopMark MarkNow(double Time) const;
  void TakeMark(const TLoopMark& M);
  // Renders the loop asked for from now on: JumpStart and LoopFrames. The
  // caller holds RenderLock.
  void TakeUpLoop();
  // Frames from time T to the next jump (NoJump: T is at or past the end,
  // or no loop acts). The caller holds RenderLock.
  std::int64_t FramesToLoopEnd(double T) const;
  // The time of frame V counted from the start of the buffer marked M,
  // whose first frame plays at T0. The caller holds RenderLock.
  double MarkedTime(const TLoopMark& M, double T0, std::int64_t V) const;
  // Splice, moved beyond any jump's fade that would meet the fade starting
  // there, for the buffer marked M. The caller holds RenderLock.
  std::int64_t AvoidJumpFades(std::int64_t Splice, const TLoopMark& M) const;
  // Beyond both buffers a splice changes nothing.
  std::int64_t ClampedSplice(std::int64_t Splice) const {
    return std::clamp<std::int64_t>(Splice, 0, 2 * std::int64_t{Frames});
  }

  // The time render frame Heard plays: BaseTime's linear time before any
  // anchor applies. The caller holds PositionLock.
  double HeardTime(std::int64_t Heard) const;
  // Adds an anchor (the oldest goes when all are taken), or drops them all.
  // The caller holds PositionLock.
  void AddAnchor(const TTimeAnchor& A);
  void ResetAnchors() { AnchorCount = 0; }

  // The first frame of the playing buffer that a live update may change,
  // counted from the playing buffer's start (beyond it: into the queued
  // one), when Played of its frames have been heard: SpliceLeadFrames after
  // them, and SpliceMargin beyond what the device has fetched. The caller
  // holds RenderLock.
  int SpliceStart(int Played) const;
  // Hands the changed buffers to the device after a live update that began
  // at Splice, and counts an overrun when the device fetched into them
  // meanwhile. The caller holds RenderLock and not DeviceLock.
  void PublishSplice(int Splice);
  // Frames of the playing buffer the device has fetched (beyond its length:
  // it has gone on into the queued one). The caller holds RenderLock.
  std::int64_t FetchedOfPlaying() const;

  bool AllocateBuffers();
  void ReleaseBuffers();
};

// The audio thread. It takes the copies of the document's filters made when
// playback was started, opens the device, and renders and queues buffers
// until termination is requested.
class TServiceThread {
public:
  // Starts running at once.
  TServiceThread(TPlayState& State, TdRenderChains Copies);
  // Waits for the thread to end.
  ~TServiceThread();
  TServiceThread(const TServiceThread&) = delete;
  TServiceThread& operator=(const TServiceThread&) = delete;

  void Terminate() noexcept { FTerminated.store(true); }
  bool Terminated() const noexcept { return FTerminated.load(); }
  // True once Execute has returned.
  bool Finished() const noexcept { return FFinished.load(); }
  void WaitFor();
  // The generator state the playback ended with (the one it was given when
  // it rendered nothing). Read after WaitFor.
  std::uint32_t EndNoise() const noexcept { return FEndNoise; }

private:
  void Execute();
  void Run() noexcept;
  void ReleaseChains();

  TPlayState& FState;
  TdRenderChains FCopies;
  std::uint32_t FEndNoise;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread; // last, so that it starts after everything above
};

// What the window and the command-line player use. Every call is made on one
// thread (the window's), except those that say otherwise.
class TPlayEngine {
public:
  explicit TPlayEngine(std::unique_ptr<TWaveOut> Device);
  // Runs the stop sequence when playback is running.
  ~TPlayEngine();
  TPlayEngine(const TPlayEngine&) = delete;
  TPlayEngine& operator=(const TPlayEngine&) = delete;

  // Whether an output device exists; asked before Start.
  bool DeviceExists();

  // Starts playback at BaseTime (the caller snaps it): copies Filters (any
  // range of pointers or unique_ptrs to TdFilter, in list order; one copy per
  // channel) and AmpFilter, and starts the audio thread. Curve edits reach
  // the sound through CurveChanged, changes of the filter list through
  // FiltersChanged. The filters must outlive the playback, or their copies be
  // replaced through FiltersChanged before they go. With an empty list the
  // thread ends at once and nothing plays. A playback still running is
  // stopped first. The copies run at the rate the device opens with (the
  // device may offer another rate than 44100 Hz when AllowDeviceRate is set).
  // SoundFrames, when given, ends the sound after that many frames: the
  // thread renders silence from then on (live updates do not). The noise
  // generator starts at Noise; Stop hands back where it ended, so that a
  // caller can continue the sequence with the next playback. Source colours
  // and widens the noise; SourceChanged changes it while playing.
  template <class FilterList>
  void Start(double BaseTime, const FilterList& Filters, const TdFilter& AmpFilter,
             std::int64_t SoundFrames = TPlayState::NoEnd, std::uint32_t Noise = NoiseStartState,
             const TdNoiseSource& Source = {}) {
    StartWith(BaseTime, TdRenderChains::Make(Filters, AmpFilter, Noise, Source), SoundFrames);
  }
  void StartWith(double BaseTime, TdRenderChains Copies,
                 std::int64_t SoundFrames = TPlayState::NoEnd);

  // The stop sequence: asks the thread to terminate, resets the device
  // (which returns both queued buffers), waits for the thread to end and
  // releases it. Also ends a playback whose thread ended early. Returns the
  // generator state the playback stopped at (when nothing was playing: that
  // of the playback stopped last, or NoiseStartState).
  std::uint32_t Stop();

  // PlayThread is set: playing, or a thread that ended early awaits Stop.
  bool Playing() const { return FState.PlayThread != nullptr; }
  // The thread has ended on its own (empty list, device that would not
  // open) and PlayThread is still set.
  bool EndedEarly() const;
  // Playing and the chains are complete and non-empty: the timer and the
  // live updates act only then.
  bool Ready() const;

  // The document time now playing (reads the device position; inside a
  // loop once it jumped back), or nothing when not Ready.
  std::optional<double> PlayingTime();
  // Seconds of sound heard since the start (reads the device position),
  // however the time jumped; 0 when not Ready.
  double PlayedSeconds();

  // Live update after a curve edit: re-renders the playing and the queued
  // buffer from the splice start (TPlayState::SpliceStart; SpliceLead frames
  // after the play point on a device of ordinary latency) on. Call it after
  // the change, without holding RenderLock. Does nothing when not Ready.
  void CurveChanged();
  // Live update after a change of the filter list (a filter added, deleted,
  // retyped or moved): the chains take fresh copies of Filters (made here,
  // on the caller's thread), sought to the start of the playing buffer, and
  // both buffers are re-rendered from the splice start as after a curve
  // edit. Once it returns the audio thread reads no filter that is not in
  // Filters, so a filter taken out of the list may be destroyed. Returns
  // false, changing nothing, when not Ready: the caller then starts again.
  template <class FilterList> bool FiltersChanged(const FilterList& Filters) {
    TdRenderChains Copies;
    for (const auto& Filter : Filters)
      Copies.AddFilter(*Filter);
    return ReplaceFilters(std::move(Copies));
  }
  // FiltersChanged with the copies made: takes their chains (the gain copy
  // and the generator stay).
  bool ReplaceFilters(TdRenderChains Copies);
  // Live update after a change of the source's colour or width: the
  // generators and filters carry on with the new source, and both buffers
  // are re-rendered from the splice start as after a curve edit. Returns
  // false, changing nothing, when not Ready: the caller then starts again.
  // Throws std::invalid_argument for a width outside 0..1.
  bool SourceChanged(const TdNoiseSource& Source);
  // Live update after the user moved the time cursor to T: the time display
  // reads T at the current position at once, and the sound continues from T
  // at the splice start. Does nothing when not Ready or when T is the gain
  // copy's block start time.
  void TimeChanged(double T);
  // Seeks every copy to T (the time at the start of the playing buffer; to
  // the loop's start at the last jump before the splice start when the
  // loop jumped back in between) and re-renders both buffers from the
  // splice start for Played frames heard on, cross-fading over 257 frames
  // (a splice start that a jump's fade would meet moves beyond that fade),
  // then publishes the change to the device. The caller holds RenderLock.
  void Resplice(double T, int Played);

  // The loop region from Start to End (document times; a region shorter
  // than TPlayState::MinLoopFrames does not act), and no loop. Either may be
  // called while playing or not; while playing the queued sound changes
  // from the splice start on, as after an edit.
  void SetLoop(double Start, double End);
  void ClearLoop();

  // Taken around every change of curve nodes while Playing().
  std::mutex& RenderLock() { return FState.RenderLock; }

  // The audio thread's diagnostic text for the status bar; empty until the
  // first buffer has been waited for.
  std::string DiagnosticText() const;
  // The device's output latency in seconds while it is open, else 0.
  double OutputLatency();
  // Why the device would not open, or why its stream ended while playing,
  // in the host's words; empty when neither happened.
  std::string FailureText();
  // The device's frame rate while it is open, else 0.
  double DeviceRate();
  // The rate the playback renders at (that of the device), once Ready.
  double PlaybackRate() const { return FState.SampleRate; }

  // The device Open opens from the next start on ("" for the default one),
  // and whether it may open at its own rate when it refuses 44100 Hz.
  void SelectDevice(const std::string& Name);
  void AllowDeviceRate(bool Allow);
  // The output devices there are (none when the back end cannot tell).
  std::vector<TWaveDevice> Devices();
  // Frames per buffer from the next start on, kept within
  // MinBufferFrames..BufferFrames: the sound reacts to edits within one to
  // two buffers.
  void SetBufferFrames(int Frames);
  int BufferFrames() const { return FBufferFrames; }
  // The thread ended early because the device would not open (or no memory
  // was to be had for the buffers); FailureText may tell why.
  bool OpenFailed() const { return EndedEarly() && FState.OpenFailed.load(); }

  // The tap: from the next Start on, the device's reader pushes a copy of
  // every frame it fetches to a ring made here (once, with room for
  // CapacityFrames frames, a power of two) that one thread, the window's,
  // reads through Tap(). Does nothing while Playing(). The frames are what is
  // heard, in order, each block stamped with its index in the device's count
  // of fetched frames.
  void EnableTap(std::uint32_t CapacityFrames = TdSampleRing::DefaultFrames);
  // The ring, or null before EnableTap.
  TdSampleRing* Tap() { return FTap.get(); }
  // The document time frame Frame of the device's count of fetched frames
  // was rendered for, as the playing buffer's start time and the frames
  // since it tell (for frames before it: as if no live update had moved the
  // time); nothing when not Ready.
  std::optional<double> FetchedFrameTime(std::uint64_t Frame);

  // For tests and benchmarks; hold the matching lock when reading.
  TPlayState& State() { return FState; }
  const TPlayState& State() const { return FState; }

private:
  // The time at the start of the playing buffer. The caller holds
  // RenderLock, and the engine is Ready.
  double PlayingBufferTime() const;
  // The playing buffer's first frame's time as its mark tells.
  double MarkedPlayingTime() const;
  // Re-renders both buffers from Splice (counted from the playing buffer's
  // start), the chains sought to T at frame Ref with the loop state Mark
  // there, and publishes the change. The caller holds RenderLock.
  void RespliceFrom(double T, std::int64_t Ref, const TLoopMark& Mark, std::int64_t Splice,
                    bool KeptJumps);
  // The live update of a new loop region (already stored). The caller holds
  // RenderLock, and the engine is Ready.
  void RespliceLoop();
  // Reads the position and returns the playing buffer's frames heard. The
  // caller holds RenderLock.
  int ReadPlayed();

  // Before the state, whose device pushes to it until it is destroyed.
  std::unique_ptr<TdSampleRing> FTap;
  TPlayState FState;
  std::uint32_t FStoppedNoise = NoiseStartState;
  int FBufferFrames = TPlayState::BufferFrames;
};

} // namespace quellora
