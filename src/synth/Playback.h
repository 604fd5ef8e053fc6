#pragma once
// Playback: one worker thread renders filtered noise into two buffers in turn
// and keeps both queued on a wave output, so that one plays while the other
// waits. The window (and the command-line player) drive it through
// PlayEngine: start at a time, stop, read the time now playing, and the
// live updates that re-render the queued sound after a curve edit, a change
// of the filter list (the chains take fresh copies) or a move of the time
// cursor.
//
// Threads and locks. The caller's thread (the window's), the audio thread and
// the device's callback thread share PlayState. Its three locks are always
// taken in the order renderLock, positionLock, deviceLock, never an earlier
// one while holding a later one:
// - renderLock guards the filter copies (their interpolation and filter
//   state, and cursor 1 of their curves), the generator state, curBuffer and the
//   contents of the buffers. While playback runs, every change of curve
//   nodes must be made holding it (PlayEngine::renderLock).
// - positionLock guards baseTime, lastPos, queuedPos and the time anchors.
// - deviceLock guards every call on the device and the headers.
// The device callback only sets doneEvent. The device's reader pushes copies
// of what it fetches to the tap (SampleRing, lock-free), which only the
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

#include "synth/Noise.h"
#include "synth/SampleRing.h"
#include "synth/audio/WaveOut.h"

namespace quellora {

// An auto-reset event that a real-time thread may set: setting is one atomic
// store and a wake-up, never a lock. Setting an event that is already set
// leaves it set once.
class AutoResetEvent {
public:
  void set() noexcept {
    // Sequentially consistent, so that the store cannot pass the notifier's
    // look for a sleeping waiter, which would then sleep on.
    m_state.store(1, std::memory_order_seq_cst);
    m_state.notify_one();
  }
  // Returns once the event is set, and clears it.
  void wait() noexcept {
    while (m_state.exchange(0, std::memory_order_acquire) == 0)
      m_state.wait(0, std::memory_order_relaxed);
  }
  void clear() noexcept { m_state.store(0, std::memory_order_relaxed); }

private:
  std::atomic<int> m_state{0};
};

class ServiceThread;

// Frames of the cross-fade of a live update and of a loop's jump, and the
// count of frames to a jump that never comes.
inline constexpr int LoopFadeFrames = 257;
inline constexpr std::int64_t NoLoopJump = std::int64_t{1} << 60;

// Where the time a position plays is found after a loop change: from
// render frame From on, the time runs from Time for toJump frames, then
// repeats the loop (loopFrames frames from loopStart).
struct TimeAnchor {
  std::int64_t from = 0;
  double time = 0.0;
  std::int64_t toJump = NoLoopJump;
  std::int64_t loopFrames = 0;
  double loopStart = 0.0;
};

// The loop state at the start of a buffer: frames to the next jump, frames
// of a jump's fade already rendered, the time of its first frame, and the
// loop it renders (jumps go to jumpStart, then every loopFrames frames).
struct LoopMark {
  std::int64_t toJump = NoLoopJump;
  int jumpFaded = LoopFadeFrames;
  double time = 0.0;
  double jumpStart = 0.0;
  std::int64_t loopFrames = 0;
};

// The state one playback shares between the threads. The chains (plans,
// sections, gainPlan) are those of RenderChains.
struct PlayState : RenderChains {
  // Frames per buffer unless the caller asks for less latency
  // (PlayEngine::setBufferFrames), and the least it may ask for.
  static constexpr int BufferFrames = 8192;
  static constexpr int MinBufferFrames = 1024;
  static constexpr int BufferValues = BufferFrames * WaveOut::Channels; // values per buffer slot
  static constexpr std::uint32_t BufferBytes = BufferFrames * WaveOut::BytesPerFrame;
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

  explicit PlayState(std::unique_ptr<WaveOut> device);
  ~PlayState();

  // Set while playback runs, and after a thread that ended early until the
  // next stop sequence.
  std::unique_ptr<ServiceThread> playThread;

  // One block of page-aligned memory for the whole playback; the two buffers
  // are its first and second 32 KiB.
  struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
  };
  std::unique_ptr<std::int16_t, FreeMemory> bufferMemory;
  std::array<std::int16_t*, 2> buffers{};
  std::array<WaveHeader, 2> headers{};
  int curBuffer = 0; // the buffer rendered and queued last
  // Frames per buffer of this playback (MinBufferFrames..bufferFrames), and
  // its count of 16-bit values. Set before the thread starts.
  int frames = BufferFrames;
  int values() const { return frames * WaveOut::Channels; }
  // Where each buffer begins in the device's count of fetched frames (the
  // frames rendered before it since the start). Guarded by renderLock.
  std::array<std::int64_t, 2> bufferStart{};

  double baseTime = 0.0;       // document time at device position 0
  std::uint32_t lastPos = 0;   // last device position read, 27 bits
  std::uint32_t queuedPos = 0; // position read just before the last queueing

  // Wraps of the 27-bit position since the start, so that the frames heard
  // count on; guarded by positionLock.
  std::int64_t positionWraps = 0;
  std::int64_t heardFrames() const {
    return positionWraps * (std::int64_t{PositionMask} + 1) + lastPos;
  }
  // The time mapping of positions after loop changes, oldest first, and how
  // many there are; positions before the first play baseTime's linear time.
  // Guarded by positionLock.
  static constexpr int MaxAnchors = 4;
  std::array<TimeAnchor, MaxAnchors> anchors{};
  int anchorCount = 0;

  // The loop region asked for (loopOn: it is on), and whether the render
  // has yet to take it up (the audio thread then does at the next buffer).
  // Guarded by renderLock.
  bool loopOn = false;
  double loopStart = 0.0;
  double loopEnd = 0.0;
  bool loopPending = true;
  // The loop as rendered: where a jump goes and the loop's length (0: no
  // loop acts), the frames from the render point to the next jump (NoJump:
  // none), the frames of the last jump's fade rendered (FadeFrames: none
  // runs) with the continuation past the end that it fades out, and each
  // buffer's state at its start. Guarded by renderLock.
  double jumpStart = 0.0;
  std::int64_t loopFrames = 0;
  std::int64_t toJump = NoJump;
  int jumpFaded = FadeFrames;
  std::int16_t* continuation = nullptr;
  std::array<LoopMark, 2> marks{};

  std::unique_ptr<WaveOut> device;
  AutoResetEvent doneEvent;

  std::mutex renderLock;
  std::mutex positionLock;
  std::mutex deviceLock;

  // Set once the chains are complete and both buffers rendered (the second
  // is being queued), cleared before they are released. The engine's rate
  // is read from gainPlan when the chains are installed, so the position can
  // be turned into time without renderLock.
  std::atomic<bool> chainsReady{false};
  double sampleRate = WaveOut::SampleRate;

  // Frames of sound a playback renders before it turns to silence (the
  // command-line player ends a playback this way, so that its last frames
  // are heard before the device is reset); NoEnd: no end. renderedFrames
  // counts the frames the thread has rendered since the start. Both are
  // guarded by renderLock.
  static constexpr std::int64_t NoEnd = -1;
  std::int64_t soundFrames = NoEnd;
  std::int64_t renderedFrames = 0;

  // Frames after the play point at which a live update starts the new
  // sound: spliceLead, or the device's output latency plus SpliceMargin when
  // that is more. Set when the device opens; guarded by renderLock.
  int spliceLeadFrames = SpliceLead;
  // Live updates during which the device fetched frames they were changing;
  // SpliceMargin makes this never happen on a machine that keeps up.
  std::atomic<int> spliceOverruns{0};

  // The audio thread's diagnostic text, "<last system error> 0", handed to
  // the window after each pass; empty before the first.
  std::atomic<int> lastError{0};
  // Set by the thread when it ends because the device would not open or the
  // buffers could not be had.
  std::atomic<bool> openFailed{false};
  std::atomic<bool> hasDiagnostic{false};

  // Reads the device position into lastPos (27 bits), moving baseTime on by
  // 2^27 frames when the counter has wrapped. The caller holds positionLock
  // and not deviceLock.
  void readPosition();
  // lastPos / sampleRate + baseTime. The caller holds positionLock.
  double positionTime() const { return lastPos / sampleRate + baseTime; }
  // Frames of the playing buffer already heard: lastPos - queuedPos, taken
  // modulo 2^27 so that a wrap between the two reads does not turn it
  // negative. The caller holds positionLock.
  int playedFrames() const { return static_cast<int>((lastPos - queuedPos) & PositionMask); }

  // Renders the next buffer of the thread fresh into Buffers[Index] (silent
  // past soundFrames), taking up a loop change first. The caller holds
  // renderLock.
  void renderNext(int index);

  // Frames [From, To) of Buffer through the chains, jumping back at the
  // loop's end. Count is renderNoise's count for frame From (frames kept,
  // then a fade of the old content); returns the count for frame To. A jump
  // among the kept frames that was rendered before (keptJumps) leaves its
  // fade to go on with the continuation kept from then; one in frames that
  // hold the sound of another loop leaves none. The caller holds renderLock.
  int renderLooped(std::int16_t* buffer, int from, int to, int count, bool keptJumps = true);
  // The jump back to the loop's start at the render point: the continuation
  // past the end is rendered first unless the jump's frames are kept.
  void jump(bool skipping, bool keptJumps);
  // The render point's loop state, and the state taken from a mark.
  LoopMark markNow(double time) const;
  void takeMark(const LoopMark& m);
  // Renders the loop asked for from now on: jumpStart and loopFrames. The
  // caller holds renderLock.
  void takeUpLoop();
  // Frames from time T to the next jump (NoJump: T is at or past the end,
  // or no loop acts). The caller holds renderLock.
  std::int64_t framesToLoopEnd(double t) const;
  // The time of frame V counted from the start of the buffer marked M,
  // whose first frame plays at T0. The caller holds renderLock.
  double markedTime(const LoopMark& m, double t0, std::int64_t v) const;
  // Splice, moved beyond any jump's fade that would meet the fade starting
  // there, for the buffer marked M. The caller holds renderLock.
  std::int64_t avoidJumpFades(std::int64_t splice, const LoopMark& m) const;
  // Beyond both buffers a splice changes nothing.
  std::int64_t clampedSplice(std::int64_t splice) const {
    return std::clamp<std::int64_t>(splice, 0, 2 * std::int64_t{frames});
  }

  // The time render frame Heard plays: baseTime's linear time before any
  // anchor applies. The caller holds positionLock.
  double heardTime(std::int64_t heard) const;
  // Adds an anchor (the oldest goes when all are taken), or drops them all.
  // The caller holds positionLock.
  void addAnchor(const TimeAnchor& a);
  void resetAnchors() { anchorCount = 0; }

  // The first frame of the playing buffer that a live update may change,
  // counted from the playing buffer's start (beyond it: into the queued
  // one), when Played of its frames have been heard: spliceLeadFrames after
  // them, and SpliceMargin beyond what the device has fetched. The caller
  // holds renderLock.
  int spliceStart(int played) const;
  // Hands the changed buffers to the device after a live update that began
  // at Splice, and counts an overrun when the device fetched into them
  // meanwhile. The caller holds renderLock and not deviceLock.
  void publishSplice(int splice);
  // Frames of the playing buffer the device has fetched (beyond its length:
  // it has gone on into the queued one). The caller holds renderLock.
  std::int64_t fetchedOfPlaying() const;

  bool allocateBuffers();
  void releaseBuffers();
};

// The audio thread. It takes the copies of the document's filters made when
// playback was started, opens the device, and renders and queues buffers
// until termination is requested.
class ServiceThread {
public:
  // Starts running at once.
  ServiceThread(PlayState& state, RenderChains copies);
  // Waits for the thread to end.
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  void terminate() noexcept { m_terminated.store(true); }
  bool terminated() const noexcept { return m_terminated.load(); }
  // True once Execute has returned.
  bool finished() const noexcept { return m_finished.load(); }
  void waitFor();
  // The generator state the playback ended with (the one it was given when
  // it rendered nothing). Read after waitFor.
  std::uint32_t endNoise() const noexcept { return m_endNoise; }

private:
  void execute();
  void run() noexcept;
  void releaseChains();

  PlayState& m_state;
  RenderChains m_copies;
  std::uint32_t m_endNoise;
  std::atomic<bool> m_terminated{false};
  std::atomic<bool> m_finished{false};
  std::thread m_thread; // last, so that it starts after everything above
};

// What the window and the command-line player use. Every call is made on one
// thread (the window's), except those that say otherwise.
class PlayEngine {
public:
  explicit PlayEngine(std::unique_ptr<WaveOut> device);
  // Runs the stop sequence when playback is running.
  ~PlayEngine();
  PlayEngine(const PlayEngine&) = delete;
  PlayEngine& operator=(const PlayEngine&) = delete;

  // Whether an output device exists; asked before Start.
  bool deviceExists();

  // Starts playback at baseTime (the caller snaps it): copies Filters (any
  // range of pointers or unique_ptrs to Filter, in list order; one copy per
  // channel) and ampFilter, and starts the audio thread. Curve edits reach
  // the sound through curveChanged, changes of the filter list through
  // filtersChanged. The filters must outlive the playback, or their copies be
  // replaced through filtersChanged before they go. With an empty list the
  // thread ends at once and nothing plays. A playback still running is
  // stopped first. The copies run at the rate the device opens with (the
  // device may offer another rate than 44100 Hz when allowDeviceRate is set).
  // soundFrames, when given, ends the sound after that many frames: the
  // thread renders silence from then on (live updates do not). The noise
  // generator starts at Noise; Stop hands back where it ended, so that a
  // caller can continue the sequence with the next playback. Source colours
  // and widens the noise; sourceChanged changes it while playing.
  template <class FilterList>
  void start(double baseTime, const FilterList& filters, const Filter& ampFilter,
             std::int64_t soundFrames = PlayState::NoEnd, std::uint32_t noise = NoiseStartState,
             const NoiseSource& source = {}) {
    startWith(baseTime, RenderChains::make(filters, ampFilter, noise, source), soundFrames);
  }
  void startWith(double baseTime, RenderChains copies, std::int64_t soundFrames = PlayState::NoEnd);

  // The stop sequence: asks the thread to terminate, resets the device
  // (which returns both queued buffers), waits for the thread to end and
  // releases it. Also ends a playback whose thread ended early. Returns the
  // generator state the playback stopped at (when nothing was playing: that
  // of the playback stopped last, or NoiseStartState).
  std::uint32_t stop();

  // playThread is set: playing, or a thread that ended early awaits Stop.
  bool playing() const { return m_state.playThread != nullptr; }
  // The thread has ended on its own (empty list, device that would not
  // open) and playThread is still set.
  bool endedEarly() const;
  // Playing and the chains are complete and non-empty: the timer and the
  // live updates act only then.
  bool ready() const;

  // The document time now playing (reads the device position; inside a
  // loop once it jumped back), or nothing when not Ready.
  std::optional<double> playingTime();
  // Seconds of sound heard since the start (reads the device position),
  // however the time jumped; 0 when not Ready.
  double playedSeconds();

  // Live update after a curve edit: re-renders the playing and the queued
  // buffer from the splice start (PlayState::spliceStart; spliceLead frames
  // after the play point on a device of ordinary latency) on. Call it after
  // the change, without holding renderLock. Does nothing when not Ready.
  void curveChanged();
  // Live update after a change of the filter list (a filter added, deleted,
  // retyped or moved): the chains take fresh copies of Filters (made here,
  // on the caller's thread), sought to the start of the playing buffer, and
  // both buffers are re-rendered from the splice start as after a curve
  // edit. Once it returns the audio thread reads no filter that is not in
  // Filters, so a filter taken out of the list may be destroyed. Returns
  // false, changing nothing, when not Ready: the caller then starts again.
  template <class FilterList> bool filtersChanged(const FilterList& filters) {
    RenderChains copies;
    for (const auto& filter : filters)
      copies.addFilter(*filter);
    return replaceFilters(std::move(copies));
  }
  // filtersChanged with the copies made: takes their chains (the gain copy
  // and the generator stay).
  bool replaceFilters(RenderChains copies);
  // Live update after a change of the source's colour or width: the
  // generators and filters carry on with the new source, and both buffers
  // are re-rendered from the splice start as after a curve edit. Returns
  // false, changing nothing, when not Ready: the caller then starts again.
  // Throws std::invalid_argument for a width outside 0..1.
  bool sourceChanged(const NoiseSource& source);
  // Live update after the user moved the time cursor to T: the time display
  // reads T at the current position at once, and the sound continues from T
  // at the splice start. Does nothing when not Ready or when T is the gain
  // copy's block start time.
  void timeChanged(double t);
  // Seeks every copy to T (the time at the start of the playing buffer; to
  // the loop's start at the last jump before the splice start when the
  // loop jumped back in between) and re-renders both buffers from the
  // splice start for Played frames heard on, cross-fading over 257 frames
  // (a splice start that a jump's fade would meet moves beyond that fade),
  // then publishes the change to the device. The caller holds renderLock.
  void resplice(double t, int played);

  // The loop region from Start to End (document times; a region shorter
  // than PlayState::MinLoopFrames does not act), and no loop. Either may be
  // called while playing or not; while playing the queued sound changes
  // from the splice start on, as after an edit.
  void setLoop(double start, double end);
  void clearLoop();

  // Taken around every change of curve nodes while Playing().
  std::mutex& renderLock() { return m_state.renderLock; }

  // The audio thread's diagnostic text for the status bar; empty until the
  // first buffer has been waited for.
  std::string diagnosticText() const;
  // The device's output latency in seconds while it is open, else 0.
  double outputLatency();
  // Why the device would not open, or why its stream ended while playing,
  // in the host's words; empty when neither happened.
  std::string failureText();
  // The device's frame rate while it is open, else 0.
  double deviceRate();
  // The rate the playback renders at (that of the device), once Ready.
  double playbackRate() const { return m_state.sampleRate; }

  // The device Open opens from the next start on ("" for the default one),
  // and whether it may open at its own rate when it refuses 44100 Hz.
  void selectDevice(const std::string& name);
  void allowDeviceRate(bool allow);
  // The output devices there are (none when the back end cannot tell).
  std::vector<WaveDevice> devices();
  // Frames per buffer from the next start on, kept within
  // MinBufferFrames..bufferFrames: the sound reacts to edits within one to
  // two buffers.
  void setBufferFrames(int frames);
  int bufferFrames() const { return m_bufferFrames; }
  // The thread ended early because the device would not open (or no memory
  // was to be had for the buffers); failureText may tell why.
  bool openFailed() const { return endedEarly() && m_state.openFailed.load(); }

  // The tap: from the next Start on, the device's reader pushes a copy of
  // every frame it fetches to a ring made here (once, with room for
  // capacityFrames frames, a power of two) that one thread, the window's,
  // reads through Tap(). Does nothing while Playing(). The frames are what is
  // heard, in order, each block stamped with its index in the device's count
  // of fetched frames.
  void enableTap(std::uint32_t capacityFrames = SampleRing::DefaultFrames);
  // The ring, or null before enableTap.
  SampleRing* tap() { return m_tap.get(); }
  // The document time frame Frame of the device's count of fetched frames
  // was rendered for, as the playing buffer's start time and the frames
  // since it tell (for frames before it: as if no live update had moved the
  // time); nothing when not Ready.
  std::optional<double> fetchedFrameTime(std::uint64_t frame);

  // For tests and benchmarks; hold the matching lock when reading.
  PlayState& state() { return m_state; }
  const PlayState& state() const { return m_state; }

private:
  // The time at the start of the playing buffer. The caller holds
  // renderLock, and the engine is Ready.
  double playingBufferTime() const;
  // The playing buffer's first frame's time as its mark tells.
  double markedPlayingTime() const;
  // Re-renders both buffers from Splice (counted from the playing buffer's
  // start), the chains sought to T at frame Ref with the loop state Mark
  // there, and publishes the change. The caller holds renderLock.
  void respliceFrom(double t, std::int64_t ref, const LoopMark& mark, std::int64_t splice,
                    bool keptJumps);
  // The live update of a new loop region (already stored). The caller holds
  // renderLock, and the engine is Ready.
  void respliceLoop();
  // Reads the position and returns the playing buffer's frames heard. The
  // caller holds renderLock.
  int readPlayed();

  // Before the state, whose device pushes to it until it is destroyed.
  std::unique_ptr<SampleRing> m_tap;
  PlayState m_state;
  std::uint32_t m_stoppedNoise = NoiseStartState;
  int m_bufferFrames = PlayState::BufferFrames;
};

} // namespace quellora
